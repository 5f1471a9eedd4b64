# Helpers shared by the end-to-end scripts (sourced, not run). The sourcing script sets
#   case_name    the case being run
#   app          the quillhorn1 binary
#   x11_client   the x11_client helper binary
#   artefacts    the directory for this case's logs and screenshots (made empty here)
# and may set stamp_lines (the stamp_lines helper) to get a time-stamped copy of the app's log.
#
# Every process started here is stopped when the script exits: the app, the processes added
# with track_process, then Xvfb.

rm -rf "$artefacts"
mkdir -p "$artefacts"
app_log=$artefacts/app.log
app_timed_log=$artefacts/app.stamped.log
app_err=$artefacts/app.stderr

xvfb_pid=""
app_pid=""
# Other processes, each "pid:signal:seconds", stopped in reverse order before Xvfb.
tracked_processes=()

# stop_process <pid> [signal] [seconds]: sends the signal (TERM), waits up to the given seconds
# (2) for the process to end, then kills it.
stop_process()
{
    local pid=$1 signal=${2:-TERM} seconds=${3:-2}
    kill -0 "$pid" 2>/dev/null || { wait "$pid" 2>/dev/null; return 0; }
    kill -"$signal" "$pid" 2>/dev/null
    local tries=$((seconds * 10))
    while [ "$tries" -gt 0 ] && kill -0 "$pid" 2>/dev/null; do
        sleep 0.1
        tries=$((tries - 1))
    done
    kill -9 "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    return 0
}

# track_process <pid> [signal] [seconds]: stops the process at exit, as stop_process does.
track_process() { tracked_processes+=("$1:${2:-TERM}:${3:-2}"); }

# Runs at exit after the app is stopped and before the tracked processes (a sourcing script
# may define it).
before_stopping_processes() { :; }

cleanup()
{
    if [ -n "$app_pid" ] && kill -0 "$app_pid" 2>/dev/null; then
        kill "$app_pid" 2>/dev/null
        sleep 0.5
        kill -9 "$app_pid" 2>/dev/null
    fi
    before_stopping_processes
    local i fields
    for ((i = ${#tracked_processes[@]} - 1; i >= 0; i--)); do
        IFS=: read -r -a fields <<< "${tracked_processes[i]}"
        stop_process "${fields[@]}"
    done
    if [ -n "$xvfb_pid" ]; then
        kill "$xvfb_pid" 2>/dev/null
        wait "$xvfb_pid" 2>/dev/null
    fi
}
trap cleanup EXIT

# Extra output shown by fail (a function the sourcing script may define).
describe_failure() { :; }

fail()
{
    echo "FAIL [$case_name]: $*" >&2
    if [ -f "$app_log" ]; then
        echo "---- last lines of the app's output ($app_log) ----" >&2
        tail -n 40 "$app_log" >&2
    fi
    if [ -s "$app_err" ]; then
        echo "---- the app's standard error ----" >&2
        tail -n 20 "$app_err" >&2
    fi
    describe_failure >&2
    exit 1
}

note() { echo "[$case_name] $*"; }

# Polls a condition (a shell command) every 100 ms for up to the given seconds.
wait_for()
{
    local seconds=$1; shift
    local tries=$((seconds * 10))
    while [ "$tries" -gt 0 ]; do
        if eval "$@"; then return 0; fi
        sleep 0.1
        tries=$((tries - 1))
    done
    return 1
}

has_line() { grep -q -x -F -- "$1" "$app_log"; }

# Every given line occurs as a whole line of the log, in the given order.
assert_lines_in_order()
{
    local after=0 line found
    for line in "$@"; do
        found=$(tail -n +"$((after + 1))" "$app_log" | grep -n -x -F -m1 -- "$line" | cut -d: -f1)
        [ -n "$found" ] || fail "line missing or out of order: \"$line\""
        after=$((after + found))
    done
}

app_running() { kill -0 "$app_pid" 2>/dev/null; }

screenshot()
{
    import -window root "$artefacts/$1.png" 2>/dev/null || xwd -root -silent -out "$artefacts/$1.xwd" 2>/dev/null || true
}

# The screen is 1024x768 unless the sourcing script sets xvfb_screen (WIDTHxHEIGHTxDEPTH) first.
start_display()
{
    local fd_file=$artefacts/display.number
    : > "$fd_file"
    # -displayfd picks a free display number and writes it once the server is ready.
    Xvfb -displayfd 3 -screen 0 "${xvfb_screen:-1024x768x24}" -noreset -nolisten tcp 3>"$fd_file" 2>"$artefacts/xvfb.log" &
    xvfb_pid=$!
    wait_for 20 '[ -s "$fd_file" ]' || fail "Xvfb did not start (see $artefacts/xvfb.log)"
    export DISPLAY=":$(head -n1 "$fd_file" | tr -d '[:space:]')"
    note "Xvfb on $DISPLAY"

    # JUCE only looks the window-manager atoms up; intern them first so the close protocol works.
    "$x11_client" intern-atoms || fail "could not intern the window-manager atoms"
}

# Starts openbox on the display, a real window manager from Debian, so that the focus and
# placement a player meets on a desktop are what is tested. Exits with status 77 (skipped) when
# it is not installed.
start_window_manager()
{
    command -v openbox >/dev/null 2>&1 || { echo "SKIP [$case_name]: openbox is not installed (scripts/setup.sh installs it)"; exit 77; }
    openbox --sm-disable >"$artefacts/openbox.log" 2>&1 &
    track_process $! TERM 2
    wait_for 20 'xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"' \
        || fail "openbox did not start (see $artefacts/openbox.log)"
    note "openbox manages the display"
}

window_id=""

# A command the app is started through (it must end by executing the app in its own process).
app_prefix=()
app_args=()   # the app's own arguments

start_app()
{
    if [ -n "${stamp_lines:-}" ]; then
        # The plain log for the line checks, and a copy with each line's arrival time.
        "${app_prefix[@]}" "$app" "${app_args[@]}" > >(tee "$app_log" | "$stamp_lines" > "$app_timed_log") 2>"$app_err" &
    else
        "${app_prefix[@]}" "$app" "${app_args[@]}" >"$app_log" 2>"$app_err" &
    fi
    app_pid=$!

    wait_for 30 'window_id=$(xdotool search --onlyvisible --name "^quillhorn1\$" 2>/dev/null | head -n1); [ -n "$window_id" ]' \
        || fail "no visible window titled quillhorn1 appeared"
    note "window $window_id"
}

# Sends WM_DELETE_WINDOW and expects a clean exit with the destructor's line.
close_and_expect_clean_exit()
{
    "$x11_client" close "$window_id" || fail "could not send WM_DELETE_WINDOW"
    expect_clean_exit
}

expect_clean_exit()
{
    wait_for 20 '! app_running' || fail "the app did not quit"
    wait "$app_pid"
    local status=$?
    app_pid=""
    [ "$status" -eq 0 ] || fail "exit status $status, expected 0"
    # The log may pass through a pipe that is still draining.
    wait_for 5 'has_line "~MainComponent: Performed full MIDI cleanup on destruction"' \
        || fail "the destructor's cleanup line is missing"
    grep -q "JUCE Assertion failure" "$app_err" "$app_log" && fail "a JUCE assertion fired"
    return 0
}

# Clicks into an empty part of the window (left of the note display, away from every control)
# and waits for the keyboard focus.
focus_window()
{
    local x y
    eval "$(xdotool getwindowgeometry --shell "$window_id")"
    x=$((X + 100)); y=$((Y + 150))
    xdotool mousemove --sync "$x" "$y" click 1
    wait_for 10 'has_line "Keyboard focus gained! App is ready to play."' \
        || fail "the main component never got the keyboard focus"
}

dialog_window() { xdotool search --onlyvisible --name "^I/O: MIDI devices\$" 2>/dev/null | head -n1; }
chart_window() { xdotool search --onlyvisible --name "^quillhorn1 fingering chart\$" 2>/dev/null | head -n1; }

# click_in <window> <x> <y>: a click at a point of the given window. Its position comes from
# xwininfo: under a window manager, xdotool counts the frame's offset twice.
click_in()
{
    local info x y
    info=$(xwininfo -id "$1") || fail "window $1 is gone"
    x=$(awk '/Absolute upper-left X:/ { print $NF }' <<< "$info")
    y=$(awk '/Absolute upper-left Y:/ { print $NF }' <<< "$info")
    xdotool mousemove --sync $((x + $2)) $((y + $3))
    sleep 0.2
    xdotool click 1
}
