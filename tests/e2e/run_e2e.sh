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

chart_window()
{
    xdotool search --onlyvisible --name "^quillhorn1 fingering chart\$" 2>/dev/null | head -n1
}

#==============================================================================
case "$case_name" in
    # Room for the chart beside the centred main window.
    fingering-chart|key-poll-layout) xvfb_screen=1920x1080x24 ;;
esac

start_display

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

    *)
        fail "unknown case"
        ;;
esac

note "passed"
exit 0
