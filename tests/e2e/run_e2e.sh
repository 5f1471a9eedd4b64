#!/usr/bin/env bash
# End-to-end test of the real quillhorn1 binary on its own Xvfb display.
#
#   run_e2e.sh <case> <quillhorn1 binary> <x11_client binary> <artefact dir>
#
# Cases:
#   startup-and-close   start-up log, window title and size, MIDI "no devices" path, close
#                       request through WM_DELETE_WINDOW, exit status 0 and the destructor line
#   close-before-focus  a close request before the delayed focus call is due must not crash
#   play-chord          click into the window, hold a s d f: note 68 is queued and played
#   key-poll            hold ; 4 a [: the held-key set holds exactly those four keys
#   quit-key            Ctrl-Q (Command-Q) quits cleanly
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

#==============================================================================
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

    *)
        fail "unknown case"
        ;;
esac

note "passed"
exit 0
