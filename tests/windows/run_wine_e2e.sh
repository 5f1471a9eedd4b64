#!/usr/bin/env bash
# End-to-end test of the Windows build (quillhorn1.exe) under Wine on its own Xvfb display,
# with the Linux end-to-end helpers (tests/e2e/e2e_lib.sh).
#
#   run_wine_e2e.sh <case> <quillhorn1.exe> <wine prefix> <artefact dir> [<end_session.exe>]
#
# Cases:
#   version             --version prints the version and exits with 0 (the command line is read
#                       before the window opens, as on Linux)
#   startup-and-close   start-up log, a 600x400 window, the "no MIDI devices" lines (Wine's MIDI
#                       goes through the ALSA sequencer, which this machine lacks), the keyboard
#                       focus taken without a click, then a close request (WM_DELETE_WINDOW, what
#                       a window manager's close button sends): exit status 0 and the destructor
#                       line
#   play-chord          hold a s d f: note 68 is queued and played; w e r t plays 80
#   key-poll            hold ; 4 a [: the held-key set is exactly those four keys (the system's
#                       key state named by the layout's unshifted characters)
#   dialogs-give-keys-back  the I/O dialog opened with its button and closed by Cancel, Escape
#                       and its close request, the fingering chart opened and closed with F1:
#                       after each, a s d f plays without a click
#   end-session-message while a s d f holds note 68, the program's session watch is told the
#                       session ends (WM_ENDSESSION alone, as when Windows ends the session before
#                       the quit request has come round): the note is released at once, with
#                       the keys still held, and a close request afterwards still quits cleanly
#   session-end         while a s d f holds note 68, the session ends (wineboot --end-session, as
#                       a log-off): note 68 is released with the keys still held, and the
#                       program ends
#
# The X helper that sends the close request is the Linux end-to-end one, compiled here with the
# machine's own compiler (the Windows build tree has no Linux programs). Logs and screenshots
# are kept in <artefact dir>/<case>/.

set -u

case_name=$1
app=$2
wine_prefix=$3
artefacts=$4/$case_name
end_session=${5:-}

here=$(cd "$(dirname "$0")" && pwd)
e2e_dir=$here/../e2e

x11_client=$4/x11_client
if [ ! -x "$x11_client" ] || [ "$x11_client" -ot "$e2e_dir/x11_client.cpp" ]; then
    mkdir -p "$4"
    c++ -std=c++20 -O1 -o "$x11_client.tmp.$$" "$e2e_dir/x11_client.cpp" -lX11 \
        && mv "$x11_client.tmp.$$" "$x11_client" \
        || { echo "could not compile the X helper"; exit 1; }
fi

source "$e2e_dir/e2e_lib.sh"

app_prefix=("$here/run_under_wine.sh" "$wine_prefix")

# As e2e_lib.sh's start_app, with the log's Windows line ends (CR LF) made plain on the way, so
# that its line checks hold as they are. sed -u passes each line on as it comes.
start_app()
{
    "${app_prefix[@]}" "$app" "${app_args[@]}" > >(sed -u 's/\r$//' > "$app_log") 2>"$app_err" &
    app_pid=$!

    wait_for 30 'window_id=$(xdotool search --onlyvisible --name "^quillhorn1\$" 2>/dev/null | head -n1); [ -n "$window_id" ]' \
        || fail "no visible window titled quillhorn1 appeared"
    note "window $window_id"
}

# Wine's server and its desktop process outlive a program by a few seconds and keep the display
# they started on; a case starts with none left from a display that is gone, and ends them
# before its own display goes. Wine makes its prefix on first use, which can take a while on a
# loaded machine; the cases start with it made.
stop_wine() { WINEPREFIX=$wine_prefix wineserver -k >/dev/null 2>&1; WINEPREFIX=$wine_prefix wineserver -w >/dev/null 2>&1; return 0; }
before_stopping_processes() { stop_wine; }

stop_wine
"$here/run_under_wine.sh" "$wine_prefix" >"$artefacts/wineboot.log" 2>&1 \
    || fail "Wine could not make its prefix (see $artefacts/wineboot.log)"
stop_wine

note_on() { echo "Fixed-latency note on (commit-once-queued): $1 (velocity: 70)"; }

# Holds the keys, waits for the note's line, lets go.
expect_chord_plays()
{
    local note=$1; shift
    local line; line=$(note_on "$note")
    local before; before=$(grep -c -x -F "$line" "$app_log")
    xdotool keydown --delay 15 "$@"
    wait_for 10 '[ "$(grep -c -x -F "$line" "$app_log")" -gt "$before" ]' \
        || { xdotool keyup "$@"; fail "holding $* did not play note $note"; }
    local reversed=() key
    for key in "$@"; do reversed=("$key" "${reversed[@]}"); done
    xdotool keyup --delay 15 "${reversed[@]}"
    sleep 0.5
    note "$* plays $note"
}

# close_dialog_by <how>: opens the I/O dialog with its button and closes it the given way (as
# the Linux case does: Cancel sits in the strip 12 pixels above the content's bottom).
close_dialog_by()
{
    local how=$1 dialog info width height
    click_in "$window_id" 575 375 # the I/O button
    wait_for 10 'dialog=$(dialog_window); [ -n "$dialog" ]' || { screenshot no-dialog; fail "the I/O button did not open the dialog"; }
    sleep 0.5
    screenshot "dialog-$how"
    info=$(xwininfo -id "$dialog")
    width=$(awk '/^ *Width:/ { print $NF }' <<< "$info")
    height=$(awk '/^ *Height:/ { print $NF }' <<< "$info")
    case "$how" in
        Cancel)       click_in "$dialog" $((12 + (width - 24) / 4)) $((height - 27)) ;;
        Escape)       click_in "$dialog" 175 27; sleep 0.3; xdotool key Escape ;;
        close-button) "$x11_client" close "$dialog" || fail "could not send WM_DELETE_WINDOW to the dialog" ;;
    esac
    wait_for 10 '[ -z "$(dialog_window)" ]' || { screenshot dialog-stuck; fail "$how did not close the dialog"; }
    sleep 0.5
}

case "$case_name" in
    version)
        start_display
        "${app_prefix[@]}" "$app" --version 2>"$app_err" | sed 's/\r$//' >"$app_log"
        status=${PIPESTATUS[0]}
        [ "$status" -eq 0 ] || fail "--version exited with $status"
        grep -q "^quillhorn1 [0-9]" "$app_log" || fail "--version printed: $(head -c 200 "$app_log")"
        note "$(head -n 1 "$app_log")"
        ;;

    startup-and-close)
        start_display
        start_app
        wait_for 30 'has_line "STARTUP CHECK: wert mapped to note 80"' || fail "start-up did not finish"
        assert_lines_in_order \
            "Registering fonts at application startup..." \
            "- Orbitron Regular font registered at startup" \
            "STARTUP CHECK: asdf mapped to note 68" \
            "STARTUP CHECK: wert mapped to note 80"

        info=$(xwininfo -id "$window_id")
        echo "$info" > "$artefacts/xwininfo.txt"
        echo "$info" | grep -q 'Width: 600$' || fail "window width is not 600 ($(echo "$info" | grep Width))"
        echo "$info" | grep -q 'Height: 400$' || fail "window height is not 400 ($(echo "$info" | grep Height))"

        wait_for 10 'has_line "WARNING: No MIDI output devices found!"' || fail "no warning about missing MIDI outputs"
        has_line "No MIDI input devices found" || fail "no line about missing MIDI inputs"
        wait_for 10 'has_line "Keyboard focus gained! App is ready to play."' \
            || fail "the main component did not take the keyboard focus by itself"
        sleep 1
        app_running || fail "the app stopped by itself"
        screenshot window
        close_and_expect_clean_exit
        ;;

    play-chord)
        start_display
        start_app
        wait_for 15 'has_line "Keyboard focus gained! App is ready to play."' || fail "no keyboard focus"
        sleep 0.5
        expect_chord_plays 68 a s d f
        expect_chord_plays 80 w e r t
        assert_lines_in_order "Queuing new note 68 to play in 30ms" "$(note_on 68)"
        wait_for 5 'has_line "Output line: No MIDI output: choose one with I/O"' \
            || fail "the panel's output line does not say there is no output"
        screenshot played
        app_running || fail "the app stopped while playing"
        close_and_expect_clean_exit
        ;;

    key-poll)
        start_display
        start_app
        wait_for 15 'has_line "Keyboard focus gained! App is ready to play."' || fail "no keyboard focus"
        sleep 0.5
        # ; [ and 4 type other characters with Shift (: { $), which must not enter the chord.
        xdotool keydown --delay 15 semicolon 4 a bracketleft
        sleep 0.3
        xdotool keyup bracketleft
        sleep 0.2
        xdotool keyup --delay 15 a 4 semicolon
        wait_for 5 'has_line "Key State Changed. Active Keys: 4 ; [ a "' \
            || fail "the held-key set was not exactly 4 ; [ a: $(grep "Key State Changed" "$app_log" | sort | uniq -c | sort -rn | head -n 3 | tr '\n' '|')"
        close_and_expect_clean_exit
        ;;

    dialogs-give-keys-back)
        start_display
        start_app
        wait_for 15 'has_line "Keyboard focus gained! App is ready to play."' || fail "no keyboard focus"
        sleep 0.5
        expect_chord_plays 68 a s d f
        for how in Cancel Escape close-button; do
            close_dialog_by "$how"
            expect_chord_plays 68 a s d f
            note "after the dialog's $how"
        done
        xdotool key F1
        wait_for 10 'chart_id=$(chart_window); [ -n "$chart_id" ]' || fail "F1 did not open the fingering chart"
        sleep 0.5
        screenshot chart
        expect_chord_plays 68 a s d f
        xdotool key F1
        wait_for 5 '[ -z "$(chart_window)" ]' || fail "F1 did not close the fingering chart"
        sleep 0.5
        expect_chord_plays 68 a s d f
        close_and_expect_clean_exit
        ;;

    end-session-message)
        [ -n "$end_session" ] || fail "no end_session helper given"
        start_display
        start_app
        wait_for 15 'has_line "Keyboard focus gained! App is ready to play."' || fail "no keyboard focus"
        sleep 0.5
        xdotool keydown --delay 15 a s d f
        wait_for 10 'has_line "$(note_on 68)"' || { xdotool keyup f d s a; fail "holding a s d f did not play note 68"; }
        "${app_prefix[@]}" "$end_session" "quillhorn1 session watch" >"$artefacts/end_session.log" 2>&1 \
            || { xdotool keyup f d s a; fail "the session watch did not answer (see $artefacts/end_session.log)"; }
        wait_for 5 'has_line "Session ending: releasing every note"' \
            || { xdotool keyup f d s a; fail "WM_ENDSESSION did not release the notes"; }
        assert_lines_in_order "$(note_on 68)" "Session ending: releasing every note" "MIDI Cleanup: Releasing tracked note: 68"
        xdotool keyup f d s a
        sleep 0.5
        app_running || fail "the app ended by itself (Windows ends it, not the program)"
        close_and_expect_clean_exit
        ;;

    session-end)
        start_display
        start_app
        wait_for 15 'has_line "Keyboard focus gained! App is ready to play."' || fail "no keyboard focus"
        sleep 0.5
        xdotool keydown --delay 15 a s d f
        wait_for 10 'has_line "$(note_on 68)"' || fail "holding a s d f did not play note 68"
        # Wine's own way to end a session: WM_QUERYENDSESSION, then WM_ENDSESSION, to every
        # window, as a log-off does. The keys are still held.
        "$here/run_under_wine.sh" "$wine_prefix" wineboot --end-session >"$artefacts/wineboot-end.log" 2>&1
        # The quit request JUCE makes of WM_QUERYENDSESSION usually ends the program through
        # its normal cleanup first; should the session end before that has come round, the
        # watch for WM_ENDSESSION releases the notes (its line). Either way note 68 is released
        # while the keys are still held, and the program ends.
        wait_for 20 '! app_running' || { xdotool keyup f d s a; fail "the app did not end with the session"; }
        xdotool keyup f d s a
        app_pid=""
        wait_for 5 'has_line "~MainComponent: Performed full MIDI cleanup on destruction" || has_line "Session ending: releasing every note"' \
            || fail "the session's end did not run the cleanup"
        has_line "MIDI Cleanup: Releasing tracked note: 68" || fail "note 68 was not released"
        note "$(grep -x -F -e "Session ending: releasing every note" -e "~MainComponent: Performed full MIDI cleanup on destruction" "$app_log" | head -n 1)"
        ;;

    *)
        fail "unknown case $case_name"
        ;;
esac

note "passed"
exit 0
