# Sourced by the live benchmarks (live.sh, voice.sh, breath.sh): at exit the JACK server, then their
# processes in reverse order, then Xvfb; waiting; and one Xvfb display and one JACK server of
# their own (dummy driver, no real-time scheduling).
#
# The sourcing script sets before it: tag (its log prefix), artefacts (emptied here) and
# x11_client; it may define before_cleanup, run first at exit. Every live benchmark runs its JACK
# server at the rate and period set here.

sample_rate=48000
period=64

log() { echo "[$tag] $*" >&2; }
fail() { echo "[$tag] FAIL: $*" >&2; exit 1; }
skip() { echo "[$tag] SKIP: $*" >&2; exit 77; }

rm -rf "$artefacts"
mkdir -p "$artefacts"

# require_tools <command>...: the benchmark is skipped when one is not installed.
require_tools()
{
    local tool
    for tool in "$@"; do
        command -v "$tool" >/dev/null 2>&1 || skip "$tool is not installed (bench/run.sh installs it through scripts/setup.sh)"
    done
}

# require_built <file>...: the benchmark is skipped when one of the programs it runs is missing.
require_built()
{
    local file
    for file in "$@"; do
        [ -x "$file" ] || skip "$file is missing (bench/run.sh builds it)"
    done
}

pids=()
track() { pids+=("$1"); }

stop_process()
{
    local pid=$1 signal=${2:-TERM} tries=${3:-20}
    kill -0 "$pid" 2>/dev/null || { wait "$pid" 2>/dev/null; return 0; }
    kill -"$signal" "$pid" 2>/dev/null
    while [ "$tries" -gt 0 ] && kill -0 "$pid" 2>/dev/null; do
        sleep 0.1
        tries=$((tries - 1))
    done
    kill -9 "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    return 0
}

jack_pid=""
xvfb_pid=""
# The server goes first, before its clients: then it leaves at once, and they are told it went.
# Stopped after them, it can be held up by a client leaving mid-cycle until it is killed, and a
# killed server keeps its entry in JACK's registry of servers, which has room for eight.
cleanup()
{
    local i
    ! declare -F before_cleanup >/dev/null || before_cleanup
    if [ -n "$jack_pid" ]; then
        stop_process "$jack_pid" TERM 150
        rm -f /dev/shm/jack_sem.*_"$JACK_DEFAULT_SERVER"_* 2>/dev/null
    fi
    for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
        stop_process "${pids[i]}"
    done
    [ -z "$xvfb_pid" ] || stop_process "$xvfb_pid"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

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

now_ns() { date +%s%N; }

# Starts the display (window-manager atoms interned, key auto-repeat off: one key-down per
# press, however long held) and the JACK server named after the given prefix.
start_display_and_jack()
{
    local server_prefix=$1
    local fd_file=$artefacts/display.number
    : > "$fd_file"
    Xvfb -displayfd 3 -screen 0 1024x768x24 -noreset -nolisten tcp 3>"$fd_file" 2>"$artefacts/xvfb.log" &
    xvfb_pid=$!
    wait_for 20 '[ -s "$fd_file" ]' || fail "Xvfb did not start (see $artefacts/xvfb.log)"
    export DISPLAY=":$(head -n1 "$fd_file" | tr -d '[:space:]')"
    # JUCE only looks the window-manager atoms up.
    "$x11_client" intern-atoms || fail "could not intern the window-manager atoms"
    "$x11_client" autorepeat-off || fail "could not switch the key auto-repeat off"
    log "Xvfb on $DISPLAY"

    export JACK_DEFAULT_SERVER="$server_prefix-$$"
    export JACK_NO_START_SERVER=1
    jackd --no-realtime --sync -n "$JACK_DEFAULT_SERVER" -d dummy -r "$sample_rate" -p "$period" >"$artefacts/jackd.log" 2>&1 &
    jack_pid=$!
    wait_for 20 'kill -0 "$jack_pid" 2>/dev/null && timeout 5 jack_lsp >/dev/null 2>&1' \
        || fail "jackd did not start (see $artefacts/jackd.log)"
    log "JACK server $JACK_DEFAULT_SERVER, $period frames at $sample_rate Hz"
}

# focus_app <log>: waits for quillhorn1's window, clicks into an empty part of it (left of the
# note display) and waits for the keyboard focus its log reports.
focus_app()
{
    local app_log=$1 window_id="" X Y
    wait_for 30 'window_id=$(xdotool search --onlyvisible --name "^quillhorn1$" 2>/dev/null | head -n1); [ -n "$window_id" ]' \
        || fail "no visible window of quillhorn1"
    eval "$(xdotool getwindowgeometry --shell "$window_id")"
    xdotool mousemove --sync $((X + 100)) $((Y + 150)) click 1
    wait_for 10 'grep -q -x -F "Keyboard focus gained! App is ready to play." "$app_log"' \
        || fail "quillhorn1 never got the keyboard focus"
}

# connect <from> <to>: the two ports connected, unless they are already.
connect() { is_connected "$1" "$2" || timeout 5 jack_connect "$1" "$2" || fail "could not connect $1 to $2"; }

is_connected()
{
    timeout 5 jack_lsp -c 2>/dev/null \
        | awk -v from="$1" -v to="   $2" '$0 !~ /^ / { port = $0 } port == from && $0 == to { found = 1 } END { exit ! found }'
}

# CPU time of the whole process in clock ticks: utime + stime (after the name, which may hold blanks).
cpu_ticks() { sed 's/^.*) //' "/proc/$1/stat" | awk '{ print $12 + $13 }'; }
