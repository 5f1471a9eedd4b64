#!/usr/bin/env bash
# End-to-end test of the real quillhorn1 binary on its own Xvfb display.
#
#   run_e2e.sh <case> <quillhorn1 binary> <x11_client binary> <artefact dir>
#
# Cases:
#   startup-and-close   start-up log, window title and size, MIDI "no devices" path, close
#                       request through WM_DELETE_WINDOW, exit status 0 and the destructor line
#   close-before-focus  a close request before the delayed focus call is due must not crash
#   play-chord          click into the window, hold a s d f: note 68 is queued and played; with
#                       no output open the panel's output line and the note display say so
#   key-poll            hold ; 4 a [: the held-key set holds exactly those four keys
#   quit-key            Ctrl-Q (Command-Q) quits cleanly
#   fingering-chart     F1 opens the chart beside the main window, which keeps the keys: holding
#                       a s d f plays 68 and lights exactly those four keys in the chart; F1
#                       closes it
#   key-poll-layout     layouts "us,de" with German on: the key that types z polls as z (not as
#                       the y of the US layout, an octave key), and the chart draws it there
#   dialogs-give-keys-back      the I/O dialog closed by Cancel, Save, Escape and its close
#                       button, and the fingering chart closed by F1 and by its close button:
#                       after each, a s d f plays without a click (bare Xvfb)
#   dialogs-give-keys-back-wm   the same under openbox (skipped without it)
#   chart-small-screen  at 1280x800 the chart opens where it covers none of the main window
#                       (which moves over to make room) and the keys still play
#   map-tin-whistle     --map tin-whistle: the six holes closed play 74, g with the octave key
#                       (space) 91, and the panel's line names the map
#   hidpi-scale-2       Xft.dpi 192: the 600x400 window is 1200x800 pixels (screenshot kept)
#   quiet-desktop-start the desktop entry's command (--quiet): holding a s d f for 3 s writes at
#                       most a few lines, where a terminal start writes hundreds
#   keys-position-fr    French (AZERTY) layout, --keys position: the keys at the places of US
#                       a s d f (they type q s d f) play 68, the chart lights those places, and
#                       the key at US q (it types a) is the Q key
#   keys-character-fr   the same keys by character (the default): q is the Q key and s d f
#                       plays 67
#   keys-position-de    German (QWERTZ) layout, --keys position: a s d f plays 68, and the key
#                       that types z sits where US keyboards have y, an octave key
#   keys-character-de   the same by character: a s d f plays 68 and the German z is z
#   keys-position-dvorak  Dvorak, --keys position: a o e u, at the places of US a s d f, play 68
#   keys-dialog-fr      French layout, started by character: the I/O dialog's Keys list switches
#                       to position, and after Save q s d f plays 68 where it played 67
#
# The app's standard output, standard error and screenshots are kept in <artefact dir>/<case>/.

set -u

case_name=$1
app=$2
x11_client=$3
artefacts=$4/$case_name

source "$(dirname "$0")/e2e_lib.sh"

# No JACK server by that name runs, and none may be started: the app sees the JACK library but
# no server, and must behave as if JACK were not there.
export JACK_DEFAULT_SERVER="quill-e2e-none-$$"
export JACK_NO_START_SERVER=1

# Pixel checks of the chart's live keyboard. The view draws it 560 pixels wide from its window's
# top left: key units of 40 pixels from (30, 52), rows staggered by 0, 0.5, 0.75 and 1.25 units,
# each key inset by 3 pixels (FingeringChartView). A key's fill is read 5 pixels inside its corner.
chart_rows=("1 2 3 4 5 6 7 8 9 0 - =" "q w e r t y u i o p [ ]" "a s d f g h j k l ; '" "z x c v b n m , . /")
chart_offsets=(0 20 30 50)   # the row staggers in pixels

# chart_key_point <chart x> <chart y> <row> <column>: the screen point sampled for a key.
chart_key_point()
{
    echo "$(( $1 + 30 + ${chart_offsets[$3]} + $4 * 40 + 3 + 5 )) $(( $2 + 52 + $3 * 40 + 3 + 5 ))"
}

# lit_chart_keys <screenshot> <chart x> <chart y>: the keys drawn lit (white), blank-separated.
lit_chart_keys()
{
    local image=$1 x=$2 y=$3 row column key point lit=()
    for row in 0 1 2 3; do
        column=0
        for key in ${chart_rows[$row]}; do
            point=$(chart_key_point "$x" "$y" "$row" "$column")
            if convert "$image" -crop "1x1+${point% *}+${point#* }" -depth 8 txt:- | grep -q '#FFFFFF'; then
                lit+=("$key")
            fi
            column=$((column + 1))
        done
    done
    echo "${lit[*]}"
}

#==============================================================================
case "$case_name" in
    # Room for the chart beside the centred main window.
    fingering-chart|key-poll-layout|keys-position-fr) xvfb_screen=1920x1080x24 ;;
    chart-small-screen) xvfb_screen=1280x800x24 ;;
    hidpi-scale-2) xvfb_screen=2560x1600x24 ;;
esac

start_display

#==============================================================================
# Dialogs and the keys

note_on_68="Fixed-latency note on (commit-once-queued): 68 (velocity: 70)"

# expect_keys_play <when>: a s d f plays 68 with no click first, then the keys go up.
expect_keys_play()
{
    local before; before=$(grep -c -x -F "$note_on_68" "$app_log")
    xdotool keydown --delay 15 a s d f
    wait_for 5 '[ "$(grep -c -x -F "$note_on_68" "$app_log")" -gt "$before" ]' \
        || { screenshot "keys-dead"; xdotool keyup f d s a; fail "$1: a s d f did not play without a click"; }
    xdotool keyup --delay 15 f d s a
    sleep 0.4
    note "$1: the keys play"
}

# close_dialog_by <how>: opens the I/O dialog with its button and closes it the given way.
close_dialog_by()
{
    local how=$1 dialog
    click_in "$window_id" 575 375 # the I/O button
    wait_for 10 'dialog=$(dialog_window); [ -n "$dialog" ]' || { screenshot no-dialog; fail "the I/O button did not open the dialog"; }
    sleep 0.5
    # Cancel and Save share the 30 pixel strip 12 pixels above the content's bottom, the title
    # sits on top. The content is 350x250 unless a window manager kept it taller.
    local info width height
    info=$(xwininfo -id "$dialog")
    width=$(awk '/^ *Width:/ { print $NF }' <<< "$info")
    height=$(awk '/^ *Height:/ { print $NF }' <<< "$info")
    case "$how" in
        Cancel)       click_in "$dialog" $((12 + (width - 24) / 4)) $((height - 27)) ;;
        Save)         click_in "$dialog" $((12 + 3 * (width - 24) / 4)) $((height - 27)) ;;
        Escape)       click_in "$dialog" 175 27; sleep 0.3; xdotool key Escape ;;
        close-button) "$x11_client" close "$dialog" || fail "could not send WM_DELETE_WINDOW to the dialog" ;;
    esac
    wait_for 10 '[ -z "$(dialog_window)" ]' || { screenshot dialog-stuck; fail "$how did not close the dialog"; }
    sleep 0.5
}

dialogs_give_keys_back()
{
    start_app
    focus_window
    sleep 0.5
    expect_keys_play "before any dialog"

    for how in Cancel Save Escape close-button; do
        close_dialog_by "$how"
        expect_keys_play "after the dialog's $how"
    done

    xdotool key F1
    wait_for 10 'chart_id=$(chart_window); [ -n "$chart_id" ]' || fail "F1 did not open the fingering chart"
    sleep 0.5
    expect_keys_play "with the chart open"
    xdotool key F1
    wait_for 5 '[ -z "$(chart_window)" ]' || fail "F1 did not close the fingering chart"
    sleep 0.5
    expect_keys_play "after F1 closed the chart"

    xdotool key F1
    wait_for 10 'chart_id=$(chart_window); [ -n "$chart_id" ]' || fail "F1 did not open the fingering chart again"
    sleep 0.5
    "$x11_client" close "$chart_id" || fail "could not send WM_DELETE_WINDOW to the chart"
    wait_for 5 '[ -z "$(chart_window)" ]' || fail "the chart's close button did not close it"
    sleep 0.5
    expect_keys_play "after the chart's close button"

    app_running || fail "the app stopped"
    close_and_expect_clean_exit
}

case "$case_name" in
    startup-and-close)
        start_app
        wait_for 20 'has_line "STARTUP CHECK: wert mapped to note 80"' || fail "start-up did not finish"

        assert_lines_in_order \
            "Registering fonts at application startup..." \
            "- Orbitron Regular font registered at startup" \
            "STARTUP CHECK: asdf mapped to note 68" \
            "STARTUP CHECK: wert mapped to note 80"

        info=$(xwininfo -id "$window_id")
        echo "$info" > "$artefacts/xwininfo.txt"
        echo "$info" | grep -q 'Width: 600$' || fail "window width is not 600 ($(echo "$info" | grep Width))"
        echo "$info" | grep -q 'Height: 400$' || fail "window height is not 400 ($(echo "$info" | grep Height))"

        # Fixed size: the size hints pin the minimum and the maximum to 600 by 400.
        hints=$(xprop -id "$window_id" WM_NORMAL_HINTS)
        echo "$hints" > "$artefacts/wm_normal_hints.txt"
        echo "$hints" | grep -q 'minimum size: 600 by 400' || fail "no fixed minimum size: $hints"
        echo "$hints" | grep -q 'maximum size: 600 by 400' || fail "no fixed maximum size: $hints"

        # Without any MIDI service (no /dev/snd) the app says so and keeps running.
        if [ ! -e /dev/snd/seq ]; then
            has_line "WARNING: No MIDI output devices found!" || fail "no warning about missing MIDI outputs"
            has_line "No MIDI input devices found" || fail "no line about missing MIDI inputs"
        else
            note "this machine has a MIDI service; the no-devices lines are not checked"
        fi

        # The focus arrives by itself about 300 ms after the window shows, without a click.
        wait_for 10 'has_line "Keyboard focus gained! App is ready to play."' \
            || fail "the main component did not take the keyboard focus by itself"
        # The velocity slider reports its start value once.
        wait_for 5 'has_line "Velocity changed to: 70"' || fail "the velocity start value was not reported"
        [ "$(grep -c -x -F "Velocity changed to: 70" "$app_log")" -eq 1 ] || fail "the velocity start value was reported more than once"

        sleep 1
        app_running || fail "the app stopped by itself"
        screenshot window
        close_and_expect_clean_exit
        ;;

    close-before-focus)
        start_app
        # The close request goes out at once, well inside the 300 ms before the delayed focus call.
        close_and_expect_clean_exit
        ! has_line "Keyboard focus gained! App is ready to play." || note "focus arrived before the close request"
        ;;

    play-chord)
        start_app
        focus_window
        has_line "MIDI Active: OFF" && fail "the click into the window switched MIDI off"
        xdotool keydown --delay 15 a s d f
        wait_for 5 'has_line "Fixed-latency note on (commit-once-queued): 68 (velocity: 70)"'
        # With no output to play on, the panel says so instead of naming the note.
        if [ ! -e /dev/snd/seq ]; then
            wait_for 5 'has_line "Output line: No MIDI output: choose one with I/O"' || fail "the panel's output line does not say there is no output"
            wait_for 5 'has_line "Updated note display to: No MIDI output: choose one with I/O"' || fail "the key did not show the no-output message"
            has_line "Updated note display to: g#3" && fail "the note's name was shown with no output open"
        fi
        screenshot playing
        xdotool keyup --delay 15 f d s a
        assert_lines_in_order \
            "Queuing new note 68 to play in 30ms" \
            "Fixed-latency note on (commit-once-queued): 68 (velocity: 70)"
        sleep 0.5
        app_running || fail "the app stopped while playing"
        close_and_expect_clean_exit
        ;;

    key-poll)
        start_app
        focus_window
        # ; [ and 4 type other characters with Shift (: { $), which must not enter the chord.
        xdotool keydown --delay 15 semicolon 4 a bracketleft
        sleep 0.3
        xdotool keyup bracketleft
        sleep 0.2
        xdotool keyup --delay 15 a 4 semicolon
        # The line that reports the set from before the release of [ shows all four keys.
        wait_for 5 'has_line "Key State Changed. Active Keys: 4 ; [ a "' \
            || fail "the held-key set was not exactly 4 ; [ a"
        if grep '^Key State Changed. Active Keys: ' "$app_log" | sed 's/^Key State Changed. Active Keys: //' | grep -q '[:${]'; then
            fail "a shifted character entered the held-key set"
        fi
        close_and_expect_clean_exit
        ;;

    quit-key)
        start_app
        focus_window
        xdotool key ctrl+q
        expect_clean_exit
        ;;

    fingering-chart)
        start_app
        wait_for 20 'has_line "Press F1 for the fingering chart"' || fail "the start-up log does not mention F1"
        focus_window
        xdotool key F1
        wait_for 10 'chart_id=$(chart_window); [ -n "$chart_id" ]' || fail "F1 did not open the fingering chart"
        note "chart window $chart_id"

        eval "$(xdotool getwindowgeometry --shell "$window_id")"
        main_x=$X; main_y=$Y; main_w=$WIDTH
        eval "$(xdotool getwindowgeometry --shell "$chart_id")"
        chart_x=$X; chart_y=$Y; chart_w=$WIDTH
        note "main window at $main_x,$main_y width $main_w; chart at $chart_x,$chart_y width $chart_w"
        [ "$chart_x" -ge $((main_x + main_w)) ] || [ $((chart_x + chart_w)) -le "$main_x" ] \
            || fail "the chart does not sit beside the main window"

        # The main window keeps the keys: the chord plays, and the chart shows it.
        sleep 0.5
        has_line "Focus lost! Performing EMERGENCY MIDI cleanup to prevent stuck notes in other apps..." \
            && fail "opening the chart took the keyboard focus from the main window"
        xdotool keydown --delay 15 a s d f
        wait_for 5 'has_line "Fixed-latency note on (commit-once-queued): 68 (velocity: 70)"' \
            || fail "a s d f did not play 68 with the chart open"
        sleep 0.5
        screenshot chart-asdf
        lit=$(lit_chart_keys "$artefacts/chart-asdf.png" "$chart_x" "$chart_y")
        echo "$lit" > "$artefacts/lit-while-held.txt"
        [ "$lit" = "a s d f" ] || fail "the chart lit \"$lit\" instead of \"a s d f\""

        xdotool keyup --delay 15 f d s a
        sleep 0.8
        screenshot chart-released
        lit=$(lit_chart_keys "$artefacts/chart-released.png" "$chart_x" "$chart_y")
        [ -z "$lit" ] || fail "keys still lit after release: $lit"

        # A click into the chart's list hands the keys straight back to the main window: the
        # next keys play. (The focus event may wait in the X client's queue until the next event
        # arrives, which a key press is; so the keys decide, not the focus line.)
        gained="Keyboard focus gained! App is ready to play."
        focus_count=$(grep -c -x -F "$gained" "$app_log")
        xdotool mousemove --sync $((chart_x + 300)) $((chart_y + 500)) click 1
        wait_for 5 '[ "$(grep -c -x -F "$gained" "$app_log")" -gt "$focus_count" ]' \
            || note "no focus line yet after the click into the chart"
        sleep 0.3
        xdotool keydown --delay 15 j k l
        wait_for 5 'has_line "Fixed-latency note on (commit-once-queued): 62 (velocity: 70)"' \
            || fail "j k l did not play 62 after a click into the chart"
        xdotool keyup --delay 15 l k j
        sleep 0.3

        xdotool key F1
        wait_for 5 '[ -z "$(chart_window)" ]' || fail "F1 did not close the fingering chart"
        app_running || fail "the app stopped"
        close_and_expect_clean_exit
        ;;

    key-poll-layout)
        # Two layouts, the second (German) on. The key that types y on a US keyboard (X key code
        # 29) types z in German; the key of US z (52) types y.
        setxkbmap -layout us,de || fail "setxkbmap failed"
        "$x11_client" lock-group 1 || fail "could not switch to the German layout"
        start_app
        focus_window
        # xdotool types z with the first key that has it, key code 29 in group 1; it presses a
        # key in the group where it found the character.
        xdotool keydown z
        sleep 0.3
        xdotool key F1
        wait_for 10 'chart_id=$(chart_window); [ -n "$chart_id" ]' || fail "F1 did not open the fingering chart"
        sleep 0.5
        screenshot german-z
        # The chart draws the German z where the US layout has y (row 1, column 5).
        eval "$(xdotool getwindowgeometry --shell "$chart_id")"
        lit=$(lit_chart_keys "$artefacts/german-z.png" "$X" "$Y")
        [ "$lit" = "y" ] || fail "the chart lit the keys at US \"$lit\" instead of the one at US y"
        xdotool keyup z
        sleep 0.3
        wait_for 5 'has_line "Key State Changed. Active Keys: z "' || fail "the German z was not polled as z"
        has_line "Octave shift key detected: 'y' (ASCII: 121)" && fail "the German z was polled as y"
        grep -q "^Key Pressed: z " "$app_log" || fail "the key press did not name z"

        # A layout loaded while the program runs is read again once a key event has been
        # handled (the polls keep a copy of the key map): German alone, where the key of US z
        # (52) types y. Before the reload was read it would still poll as z.
        setxkbmap -layout de || fail "setxkbmap failed"
        sleep 1.2
        xdotool key a
        sleep 0.3
        y_lines=$(grep -c -x -F "Key State Changed. Active Keys: y " "$app_log")
        xdotool keydown y
        sleep 0.3
        xdotool keyup y
        wait_for 5 '[ "$(grep -c -x -F "Key State Changed. Active Keys: y " "$app_log")" -gt "$y_lines" ]' \
            || fail "after the reload the key of US z was not polled as the German y"
        close_and_expect_clean_exit
        ;;

    dialogs-give-keys-back)
        dialogs_give_keys_back
        ;;

    dialogs-give-keys-back-wm)
        start_window_manager
        dialogs_give_keys_back
        ;;

    chart-small-screen)
        start_app
        focus_window
        xdotool key F1
        wait_for 10 'chart_id=$(chart_window); [ -n "$chart_id" ]' || fail "F1 did not open the fingering chart"
        sleep 0.8
        screenshot chart-1280x800
        eval "$(xdotool getwindowgeometry --shell "$window_id")"
        main_x=$X; main_y=$Y; main_w=$WIDTH; main_h=$HEIGHT
        eval "$(xdotool getwindowgeometry --shell "$chart_id")"
        chart_x=$X; chart_y=$Y; chart_w=$WIDTH; chart_h=$HEIGHT
        note "main window $main_x,$main_y ${main_w}x$main_h; chart $chart_x,$chart_y ${chart_w}x$chart_h"
        [ "$main_x" -ge 0 ] && [ $((main_x + main_w)) -le 1280 ] && [ "$main_y" -ge 0 ] && [ $((main_y + main_h)) -le 800 ] \
            || fail "the main window left the screen"
        [ "$chart_x" -ge 0 ] && [ $((chart_x + chart_w)) -le 1280 ] || fail "the chart left the screen"
        [ "$chart_x" -ge $((main_x + main_w)) ] || [ $((chart_x + chart_w)) -le "$main_x" ] \
            || [ "$chart_y" -ge $((main_y + main_h)) ] || [ $((chart_y + chart_h)) -le "$main_y" ] \
            || fail "the chart covers the main window"
        expect_keys_play "with the chart beside the moved window"
        close_and_expect_clean_exit
        ;;

    hidpi-scale-2)
        command -v xrdb >/dev/null 2>&1 || fail "xrdb is not installed (scripts/setup.sh installs x11-xserver-utils)"
        echo "Xft.dpi: 192" | xrdb -nocpp -merge || fail "xrdb could not set Xft.dpi"
        start_app
        wait_for 20 'has_line "STARTUP CHECK: wert mapped to note 80"' || fail "start-up did not finish"
        has_line "Window scale: 2 (from Xft.dpi)" || fail "the scale line is missing"
        focus_window
        sleep 0.5
        info=$(xwininfo -id "$window_id")
        echo "$info" > "$artefacts/xwininfo.txt"
        screenshot hidpi-window
        echo "$info" | grep -q 'Width: 1200$' || fail "window width is not 1200 ($(echo "$info" | grep Width))"
        echo "$info" | grep -q 'Height: 800$' || fail "window height is not 800 ($(echo "$info" | grep Height))"
        hints=$(xprop -id "$window_id" WM_NORMAL_HINTS)
        echo "$hints" | grep -q 'maximum size: 1200 by 800' || fail "the fixed size is not 1200 by 800: $hints"
        expect_keys_play "at scale 2"
        # The chart is drawn at the same scale: its 560 units wide list is 1120 pixels.
        xdotool key F1
        wait_for 10 'chart_id=$(chart_window); [ -n "$chart_id" ]' || fail "F1 did not open the fingering chart"
        sleep 0.8
        screenshot hidpi-chart
        eval "$(xdotool getwindowgeometry --shell "$chart_id")"
        [ "$WIDTH" -eq 1120 ] || fail "the chart is $WIDTH pixels wide, expected 1120"
        close_and_expect_clean_exit
        ;;

    map-tin-whistle)
        # A shipped map named on the command line plays from the start, and the panel's line
        # names it; the same keys play the default map's note without it.
        app_args=(--map tin-whistle)
        start_app
        focus_window
        has_line "Fingering map: Tin whistle" || fail "no line says the tin whistle map plays"
        xdotool keydown --delay 15 f d s j k l
        wait_for 5 'has_line "Fixed-latency note on (commit-once-queued): 74 (velocity: 70)"' \
            || fail "the six holes closed did not play d (74)"
        wait_for 5 'grep -q "^Output line: .* · Tin whistle$" "$app_log"' || fail "the panel's line does not name the map"
        xdotool keyup --delay 15 l k j s d f
        sleep 0.3
        xdotool keydown --delay 15 space f d s
        wait_for 5 'has_line "Fixed-latency note on (commit-once-queued): 91 (velocity: 70)"' \
            || fail "g with the octave key (space) did not play 91"
        xdotool keyup --delay 15 s d f space
        sleep 0.3
        app_running || fail "the app stopped while playing"
        close_and_expect_clean_exit
        ;;

    quiet-desktop-start)
        # The same hold, started as from a terminal and then as the desktop entry starts it.
        desktop_args=$(sed -n 's/^Exec=quillhorn1 *//p' "$(dirname "$0")/../../packaging/linux/org.quillhorn1.quillhorn1.desktop")
        [ "$desktop_args" = "--quiet" ] || fail "the desktop entry starts the program with '$desktop_args', expected --quiet"

        for run in terminal desktop; do
            if [ "$run" = desktop ]; then
                read -r -a app_args <<< "$desktop_args"
                app_log=$artefacts/app-stdout-desktop.txt
            fi

            start_app
            focus_window
            before=$(wc -l < "$app_log")
            xdotool keydown --delay 15 a s d f
            sleep 3
            xdotool keyup --delay 15 f d s a
            sleep 0.5
            written=$(( $(wc -l < "$app_log") - before ))
            note "$run start: holding a s d f for 3 s wrote $written lines"
            "$x11_client" close "$window_id" || fail "could not send WM_DELETE_WINDOW"
            wait_for 20 '! app_running' || fail "the app did not quit"
            wait "$app_pid" || fail "the $run start exited with status $?"
            app_pid=""

            if [ "$run" = terminal ]; then
                [ "$written" -ge 100 ] || fail "a terminal start wrote only $written lines for the hold: did the keys play?"
            else
                [ "$written" -le 5 ] || fail "the desktop start wrote $written lines for a 3 s hold (at most 5 expected)"
                has_line "Press F1 for the fingering chart" || fail "the start-up summary is missing"
            fi
        done
        ;;

    keys-position-fr|keys-character-fr|keys-position-de|keys-character-de|keys-position-dvorak)
        mode=${case_name#keys-}; mode=${mode%-*}
        layout=${case_name##*-}
        case "$layout" in
            dvorak) setxkbmap -layout us -variant dvorak || fail "setxkbmap -layout us -variant dvorak failed" ;;
            *)      setxkbmap -layout "$layout" || fail "setxkbmap -layout $layout failed" ;;
        esac
        [ "$mode" = position ] && app_args=(--keys position)
        start_app
        focus_window
        if [ "$mode" = position ]; then
            has_line "Keys read by position (as on a US keyboard)" || fail "no line says the keys are read by position"
        else
            grep -q "^Keys read by" "$app_log" && fail "a start without --keys wrote how the keys are read"
        fi

        # xdotool presses the key that types each character in the layout: on AZERTY q s d f are
        # the keys at the places of US a s d f.
        case "$layout" in
            fr)     home_row="q s d f" ;;
            dvorak) home_row="a o e u" ;;
            *)      home_row="a s d f" ;;
        esac

        if [ "$layout-$mode" = fr-character ]; then
            expected_note=67 # the key of US a types q, the Q key: s d f remain
        else
            expected_note=68
        fi
        note_on="Fixed-latency note on (commit-once-queued): $expected_note (velocity: 70)"

        # shellcheck disable=SC2086 # the keys are words
        xdotool keydown --delay 15 $home_row
        wait_for 5 'has_line "$note_on"' || { screenshot "no-note"; xdotool keyup $home_row; fail "$home_row did not play $expected_note"; }
        [ "$expected_note" = 67 ] && has_line "$note_on_68" && fail "q s d f played 68 by character"

        case "$layout-$mode" in
            fr-position)
                # The chart draws the keys in their places: the four at US a s d f are lit.
                xdotool key F1
                wait_for 10 'chart_id=$(chart_window); [ -n "$chart_id" ]' || fail "F1 did not open the fingering chart"
                sleep 0.8
                screenshot chart-azerty-held
                eval "$(xdotool getwindowgeometry --shell "$chart_id")"
                lit=$(lit_chart_keys "$artefacts/chart-azerty-held.png" "$X" "$Y")
                echo "$lit" > "$artefacts/lit-while-held.txt"
                [ "$lit" = "a s d f" ] || fail "the chart lit the places of US \"$lit\" instead of a s d f"
                # The key at US q, which types a on AZERTY, is the Q key: it holds the note.
                xdotool key a
                wait_for 5 'has_line "Q KEY: Note hold activated for 68 (g#3)"' || fail "the key at US q did not hold the note"
                ;;
            fr-character)
                has_line "Q KEY: Note hold activated for 67 (g3)" && fail "the q key held a note that was not sounding yet"
                ;;
        esac

        xdotool keyup --delay 15 $home_row
        sleep 0.4

        # On QWERTZ the key that types z sits where US keyboards have y: by position it is the
        # octave-down key y, by character the German z.
        if [ "$layout" = de ]; then
            xdotool keydown z
            sleep 0.3
            xdotool keyup z
            if [ "$mode" = position ]; then
                wait_for 5 'has_line "Key State Changed. Active Keys: y "' || fail "the German z was not read as the key at US y"
                has_line "Octave shift key detected: 'y' (ASCII: 121)" || fail "the key at US y is not the octave key"
            else
                wait_for 5 'has_line "Key State Changed. Active Keys: z "' || fail "the German z was not read as z"
            fi
        fi
        close_and_expect_clean_exit
        ;;

    keys-dialog-fr)
        setxkbmap -layout fr || fail "setxkbmap -layout fr failed"
        start_app
        focus_window
        note_on_67="Fixed-latency note on (commit-once-queued): 67 (velocity: 70)"
        xdotool keydown --delay 15 q s d f
        wait_for 5 'has_line "$note_on_67"' || { xdotool keyup q s d f; fail "by character q s d f did not play 67"; }
        xdotool keyup --delay 15 f d s q
        sleep 0.4

        click_in "$window_id" 575 375 # the I/O button
        wait_for 10 'dialog=$(dialog_window); [ -n "$dialog" ]' || { screenshot no-dialog; fail "the I/O button did not open the dialog"; }
        sleep 0.5
        # The Keys list's right part (MidiDeviceDialog::layoutFor): open it, take the next item.
        click_in "$dialog" 215 312
        sleep 0.5
        screenshot keys-list-open
        xdotool key Down Return
        sleep 0.3
        screenshot keys-list-chosen
        height=$(xwininfo -id "$dialog" | awk '/^ *Height:/ { print $NF }')
        width=$(xwininfo -id "$dialog" | awk '/^ *Width:/ { print $NF }')
        click_in "$dialog" $((12 + 3 * (width - 24) / 4)) $((height - 27)) # Save
        wait_for 10 '[ -z "$(dialog_window)" ]' || { screenshot dialog-stuck; fail "Save did not close the dialog"; }
        wait_for 5 'has_line "Dialog: Keys read by position (as on a US keyboard)"' || fail "Save did not switch the keys to position"
        sleep 0.5

        xdotool keydown --delay 15 q s d f
        wait_for 5 'has_line "$note_on_68"' || { screenshot no-68; xdotool keyup q s d f; fail "after the switch q s d f did not play 68"; }
        xdotool keyup --delay 15 f d s q
        sleep 0.4
        close_and_expect_clean_exit
        ;;

    *)
        fail "unknown case"
        ;;
esac

note "passed"
exit 0
