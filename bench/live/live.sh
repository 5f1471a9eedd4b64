#!/usr/bin/env bash
# The live benchmark: quillhorn1 (the real binary) and jack-keyboard in the same run, on one
# Xvfb display of its own and one JACK server of its own (dummy driver, 64 frames at 48 kHz, no
# real-time scheduling). Their keys are played one program after the other; then both idle
# side by side. For each program:
#   - start-up time: from launch to its visible window (polled every 10 ms);
#   - key down to note-on: keylat presses a key through XTest WARMUP (3, not counted) and then
#     PRESSES times, and takes the time
#     to the start of the JACK cycle that brings the note-on to its input port; median, p90, p99,
#     and the overhead over the designed delay (quillhorn1: a first note sounds two latencies,
#     2 x 30 ms, after its key; jack-keyboard: none);
#   - idle CPU: utime + stime from /proc/PID/stat over IDLE_SECONDS (10), starting 3 s after the
#     last key of the two and over the same period for both programs, as % of one core
#     (resolution: one clock tick, 10 ms); the same from every thread's scheduler run time
#     (/proc/PID/task/*/schedstat), to the nanosecond;
#   - resident memory after the idle period: VmRSS, and the private part from smaps_rollup;
#   - playing, with the key auto-repeat on: a held key, then a fast phrase, each program in turn,
#     as the run time of every thread but the JACK process thread; then quillhorn1 once more as
#     its desktop entry starts it (--quiet), holding the same chord.
#
#   live.sh <quillhorn1> <keylat> <x11_client> <artefact dir>
#
# Prints a Markdown table on standard output; the raw numbers and every log stay in the
# artefact dir. Exit status 77 with a message when a tool is missing, 1 when a step fails.

set -u

app=$1
keylat=$2
x11_client=$3
artefacts=$4
presses=${BENCH_PRESSES:-100}
warmup=${BENCH_WARMUP:-3}
idle_seconds=${BENCH_IDLE_SECONDS:-10}

tag=live
# shellcheck source=bench/live/common.sh
. "$(dirname "$0")/common.sh"

require_tools jackd jack_lsp jack_connect Xvfb xdotool jack-keyboard timeout awk
require_built "$app" "$keylat" "$x11_client"

#==============================================================================
# The display and the JACK server

start_display_and_jack quill-bench

#==============================================================================
# Measuring a running program

# Run time of every thread in nanoseconds, from the scheduler's statistics.
cpu_ns() { cat /proc/"$1"/task/*/schedstat 2>/dev/null | awk '{ sum += $1 } END { printf "%.0f\n", sum }'; }

# Each thread's id, run time in nanoseconds and name.
thread_ns()
{
    local task
    for task in /proc/"$1"/task/*; do
        printf '%s %s %s\n' "${task##*/}" "$(cut -d' ' -f1 "$task/schedstat" 2>/dev/null)" "$(tr ' ' _ < "$task/comm" 2>/dev/null)"
    done
}

kb_of() { awk -v key="$2" '$1 == key":" { print $2 }' "/proc/$1/${3:-status}"; }

# Launches a program (in the background, its output in $artefacts/<label>.log) and waits for its
# visible window; sets started_pid, window_id and startup_s.
launch()
{
    local label=$1 name=$2; shift 2
    local start; start=$(now_ns)
    "$@" >"$artefacts/$label.log" 2>&1 &
    started_pid=$!
    track "$started_pid"
    window_id=""
    local tries=3000
    while [ "$tries" -gt 0 ]; do
        window_id=$(xdotool search --onlyvisible --name "$name" 2>/dev/null | head -n1)
        [ -n "$window_id" ] && break
        kill -0 "$started_pid" 2>/dev/null || fail "$label exited during start-up (see $artefacts/$label.log)"
        sleep 0.01
        tries=$((tries - 1))
    done
    [ -n "$window_id" ] || fail "no visible window of $label after 30 s"
    startup_s=$(awk -v a="$start" -v b="$(now_ns)" 'BEGIN { printf "%.3f", (b - a) / 1e9 }')
    log "$label: window $window_id after $startup_s s"
}

# Starts keylat on the given key; it waits for the go file.
start_keylat()
{
    local label=$1 key=$2 count=$3
    rm -f "$artefacts/go"
    KEYLAT_GO=$artefacts/go KEYLAT_WARMUP=$warmup "$keylat" "$key" "$count" >"$artefacts/keylat.$label.txt" 2>"$artefacts/keylat.$label.stderr" &
    keylat_pid=$!
    track "$keylat_pid"
    wait_for 20 'grep -q -x ready "$artefacts/keylat.$label.txt"' || fail "keylat did not start (see $artefacts/keylat.$label.stderr)"
}

# Lets keylat play and waits for it to finish.
run_keylat()
{
    local label=$1 count=$2
    touch "$artefacts/go"
    local limit=$(((count + warmup) * 2 + 30))
    wait_for "$limit" '! kill -0 "$keylat_pid" 2>/dev/null' || fail "keylat did not finish within $limit s"
    wait "$keylat_pid"
    keylat_status=$?
}

# Idle CPU and memory of both programs, measured over one and the same period, so that the
# machine's other work weighs on both alike: sleeps 3 s after the last key, then IDLE_SECONDS.
# Sets result[<label>.idle], .idle_ns, .idle_main, .idle_busiest, .idle_rest, .rss, .private
# and writes each program's thread split to <label>.threads.txt.
measure_idle_together()
{
    local labels=("$1" "$3") pids=("$2" "$4") i
    sleep 3
    for i in 0 1; do
        kill -0 "${pids[i]}" 2>/dev/null || fail "${labels[i]} has exited"
    done
    local hz t0 t1
    local -a ticks0 ticks1 ns0 ns1
    hz=$(getconf CLK_TCK)
    for i in 0 1; do
        thread_ns "${pids[i]}" > "$artefacts/${labels[i]}.threads.before"
        ticks0[i]=$(cpu_ticks "${pids[i]}"); ns0[i]=$(cpu_ns "${pids[i]}")
    done
    t0=$(now_ns)
    sleep "$idle_seconds"
    t1=$(now_ns)
    for i in 0 1; do
        ticks1[i]=$(cpu_ticks "${pids[i]}"); ns1[i]=$(cpu_ns "${pids[i]}")
        thread_ns "${pids[i]}" > "$artefacts/${labels[i]}.threads.after"
    done
    for i in 0 1; do
        local label=${labels[i]} pid=${pids[i]} threads=$artefacts/${labels[i]}.threads.txt
        # Where the idle time goes, thread by thread (% of a core), for the artefacts.
        awk -v t=$((t1 - t0)) 'NR == FNR { before[$1] = $2; next }
            { printf "%-8s %.3f %s\n", $1, 100 * ($2 - before[$1]) / t, $3 }' \
            "$artefacts/$label.threads.before" "$artefacts/$label.threads.after" > "$threads"
        result[$label.idle]=$(awk -v d=$((ticks1[i] - ticks0[i])) -v hz="$hz" -v t=$((t1 - t0)) 'BEGIN { printf "%.2f", 100 * d / hz / (t / 1e9) }')
        result[$label.idle_ns]=$(awk -v d=$((ns1[i] - ns0[i])) -v t=$((t1 - t0)) 'BEGIN { printf "%.3f", 100 * d / t }')
        # The same run time split by thread: the main thread (its id is the process id), the
        # busiest other thread (for a JACK client idling, its process thread, woken every
        # period), the rest.
        result[$label.idle_main]=$(awk -v pid="$pid" '$1 == pid { printf "%.3f", $2 }' "$threads")
        result[$label.idle_busiest]=$(awk -v pid="$pid" '$1 != pid && $2 > max { max = $2 } END { printf "%.3f", max }' "$threads")
        result[$label.idle_rest]=$(awk -v pid="$pid" '$1 != pid { sum += $2; if ($2 > max) max = $2 } END { printf "%.3f", sum - max }' "$threads")
        result[$label.rss]=$(awk -v k="$(kb_of "$pid" VmRSS)" 'BEGIN { printf "%.1f", k / 1024 }')
        local private_kb=$(( $(kb_of "$pid" Private_Clean smaps_rollup) + $(kb_of "$pid" Private_Dirty smaps_rollup) ))
        result[$label.private]=$(awk -v k="$private_kb" 'BEGIN { printf "%.1f", k / 1024 }')
    done
}

# keylat's summary line: "median M p90 P p99 Q max X n N".
summary_field() { awk -v key="$2" '$1 == "median" { for (i = 1; i < NF; i += 2) if ($i == key) print $(i + 1) }' "$1"; }

declare -A result

# The key-down to note-on figures of one program, after its keys.
record_delays()
{
    local label=$1 designed=$2 file=$artefacts/keylat.$1.txt
    result[$label.startup]=$startup_s
    result[$label.designed]=$designed
    local key
    for key in median p90 p99 max n; do
        result[$label.$key]=$(summary_field "$file" "$key")
    done
    result[$label.timeouts]=$(grep -c -x timeout "$file")
    printf '%s:' "$label" >> "$artefacts/raw.txt"
    awk '$2 == "note" { printf " %s", $1 }' "$file" >> "$artefacts/raw.txt"
    echo >> "$artefacts/raw.txt"
}

#==============================================================================
# quillhorn1: "d" alone plays note 72. Started after keylat, so that start-up finds keylat:in
# as the first JACK output and connects to it.

start_keylat quillhorn1 d "$presses"
launch quillhorn1 '^quillhorn1$' "$app"
app_pid=$started_pid
wait_for 20 'grep -q -F "MIDI Output Device Opened: JACK: keylat:in" "$artefacts/quillhorn1.log"' \
    || log "quillhorn1 did not open keylat:in at start-up; connecting its port by hand"
wait_for 10 'timeout 5 jack_lsp 2>/dev/null | grep -q -x quillhorn1:midi_out' || fail "quillhorn1:midi_out is missing"
is_connected quillhorn1:midi_out keylat:in || timeout 5 jack_connect quillhorn1:midi_out keylat:in \
    || fail "could not connect quillhorn1:midi_out to keylat:in"
eval "$(xdotool getwindowgeometry --shell "$window_id")"
xdotool mousemove --sync $((X + 100)) $((Y + 150)) click 1
wait_for 10 'grep -q -x -F "Keyboard focus gained! App is ready to play." "$artefacts/quillhorn1.log"' \
    || fail "quillhorn1 never got the keyboard focus"
sleep 1
log "quillhorn1: $presses presses of d"
run_keylat quillhorn1 "$presses"
[ "$keylat_status" -eq 0 ] || log "quillhorn1: some presses gave no note-on (see $artefacts/keylat.quillhorn1.txt)"
record_delays quillhorn1 60
stop_process "$keylat_pid"

#==============================================================================
# jack-keyboard: in its QWERTY layout "z" is the lowest key of the lower row. It takes the
# keys of the window under the pointer (the display has no window manager to give it focus).
# quillhorn1 stays running, idle, without the keyboard focus.

start_keylat jack-keyboard z "$presses"
launch jack-keyboard '^jack-keyboard' jack-keyboard
kb_pid=$started_pid
wait_for 10 'timeout 5 jack_lsp 2>/dev/null | grep -q -x jack-keyboard:midi_out' || fail "jack-keyboard:midi_out is missing"
is_connected jack-keyboard:midi_out keylat:in || timeout 5 jack_connect jack-keyboard:midi_out keylat:in \
    || fail "could not connect jack-keyboard:midi_out to keylat:in"
eval "$(xdotool getwindowgeometry --shell "$window_id")"
xdotool mousemove --sync $((X + WIDTH / 2)) $((Y + 10))
xdotool windowfocus --sync "$window_id" 2>/dev/null || true
sleep 1
log "jack-keyboard: $presses presses of z"
run_keylat jack-keyboard "$presses"
[ "$keylat_status" -eq 0 ] || log "jack-keyboard: some presses gave no note-on (see $artefacts/keylat.jack-keyboard.txt)"
record_delays jack-keyboard 0
stop_process "$keylat_pid"

log "both programs idle for $idle_seconds s, measured together"
measure_idle_together quillhorn1 "$app_pid" jack-keyboard "$kb_pid"

#==============================================================================
# Playing: each program in turn holds a key with the server's auto-repeat on, as on a player's
# desktop, then plays a fast phrase; the other program idles meanwhile.

"$x11_client" autorepeat-on || fail "could not switch the key auto-repeat on"

# Gives a program the keyboard: quillhorn1 by a click into its window, jack-keyboard by the
# pointer over its window and the input focus.
focus_program()
{
    local window=$1
    eval "$(xdotool getwindowgeometry --shell "$window")"
    xdotool mousemove --sync $((X + 100)) $((Y + 150)) click 1
    xdotool windowfocus --sync "$window" 2>/dev/null || true
    sleep 1
}

hold_keys() { xdotool keydown "$@"; sleep "$play_seconds"; xdotool keyup "$@"; }

# Fingerings held some 120 ms each, eight notes a second, for play_seconds.
play_phrase()
{
    local end=$(( $(date +%s) + play_seconds )) chord
    while [ "$(date +%s)" -lt "$end" ]; do
        for chord in "$@"; do
            # shellcheck disable=SC2086
            xdotool keydown $chord; sleep 0.1; xdotool keyup $chord
        done
    done
}

# Runs an action for play_seconds while measuring the program's threads over it. Sets
# result[<label>.<what>_own] (every thread but the JACK process thread, % of a core) and
# result[<label>.<what>_jack].
measure_playing()
{
    local label=$1 pid=$2 what=$3; shift 3
    kill -0 "$pid" 2>/dev/null || fail "$label has exited"
    local before=$artefacts/$label.$what.before after=$artefacts/$label.$what.after
    "$@" &
    local action=$!
    sleep 0.5
    thread_ns "$pid" > "$before"
    local t0; t0=$(now_ns)
    sleep $((play_seconds - 1))
    local t1; t1=$(now_ns)
    thread_ns "$pid" > "$after"
    wait "$action"
    local threads=$artefacts/$label.$what.threads.txt
    awk -v t=$((t1 - t0)) 'NR == FNR { before[$1] = $2; next }
        { printf "%-8s %.3f %s\n", $1, 100 * ($2 - before[$1]) / t, $3 }' "$before" "$after" > "$threads"
    # The JACK process thread is the busiest thread other than the main one.
    result[$label.${what}_jack]=$(awk -v pid="$pid" '$1 != pid && $2 > max { max = $2 } END { printf "%.3f", max }' "$threads")
    result[$label.${what}_own]=$(awk -v pid="$pid" '{ sum += $2 } $1 != pid && $2 > max { max = $2 } END { printf "%.3f", sum - max }' "$threads")
    result[$label.${what}_main]=$(awk -v pid="$pid" '$1 == pid { printf "%.3f", $2 }' "$threads")
    sleep 1
}

play_seconds=${BENCH_PLAY_SECONDS:-11}
app_window=$(xdotool search --onlyvisible --name '^quillhorn1$' | head -n1)
kb_window=$(xdotool search --onlyvisible --name '^jack-keyboard' | head -n1)

log "quillhorn1: a s d f held, then a fast phrase"
focus_program "$app_window"
measure_playing quillhorn1 "$app_pid" held hold_keys a s d f
measure_playing quillhorn1 "$app_pid" phrase play_phrase "a s d" "a s" "a" "s d" "d" "a s d f" "j k l" "a s d j"

log "jack-keyboard: z held, then a fast phrase"
focus_program "$kb_window"
measure_playing jack-keyboard "$kb_pid" held hold_keys z
measure_playing jack-keyboard "$kb_pid" phrase play_phrase z x c v b n m comma

stop_process "$kb_pid"
stop_process "$app_pid" TERM 50

# quillhorn1 again, as its desktop entry starts it (--quiet: the log keeps start-up, devices,
# warnings and errors, and the instrument builds no per-event line), holding the same chord. With
# no MIDI destination left it starts on its built-in synthesizer, which plays in the JACK process
# thread.
log "quillhorn1 --quiet (the desktop start): a s d f held"
launch quillhorn1-quiet '^quillhorn1$' "$app" --quiet
quiet_pid=$started_pid
focus_program "$window_id"
measure_playing quillhorn1 "$quiet_pid" held_quiet hold_keys a s d f
stop_process "$quiet_pid" TERM 50

#==============================================================================
# The table

value() { local v=${result[$1]:-}; echo "${v:-n/a}"; }
overhead()
{
    local v=${result[$1.$2]:-}
    [ -n "$v" ] || { echo "n/a"; return; }
    awk -v v="$v" -v d="${result[$1.designed]}" 'BEGIN { printf "%.2f", v - d }'
}

echo "| Live figure (JACK dummy driver, $period frames at $sample_rate Hz; $presses presses each after $warmup not counted) | quillhorn1 | jack-keyboard |"
echo "|---|---|---|"
echo "| key down to note-on, median (ms) | $(value quillhorn1.median) | $(value jack-keyboard.median) |"
echo "| key down to note-on, p90 (ms) | $(value quillhorn1.p90) | $(value jack-keyboard.p90) |"
echo "| key down to note-on, p99 (ms) | $(value quillhorn1.p99) | $(value jack-keyboard.p99) |"
echo "| key down to note-on, max (ms) | $(value quillhorn1.max) | $(value jack-keyboard.max) |"
echo "| designed delay (ms) | $(value quillhorn1.designed) (first note, 2 x 30 ms) | $(value jack-keyboard.designed) |"
echo "| overhead over the design, median (ms) | $(overhead quillhorn1 median) | $(overhead jack-keyboard median) |"
echo "| overhead over the design, p90 (ms) | $(overhead quillhorn1 p90) | $(overhead jack-keyboard p90) |"
echo "| overhead over the design, p99 (ms) | $(overhead quillhorn1 p99) | $(overhead jack-keyboard p99) |"
echo "| note-ons received / presses without one | $(value quillhorn1.n) / $(value quillhorn1.timeouts) | $(value jack-keyboard.n) / $(value jack-keyboard.timeouts) |"
echo "| idle CPU, ${idle_seconds} s from 3 s after the last key, utime+stime (% of a core) | $(value quillhorn1.idle) | $(value jack-keyboard.idle) |"
echo "| idle CPU, same period, threads' run time (% of a core) | $(value quillhorn1.idle_ns) | $(value jack-keyboard.idle_ns) |"
echo "| of which the main thread (% of a core) | $(value quillhorn1.idle_main) | $(value jack-keyboard.idle_main) |"
echo "| of which the busiest other thread: the JACK process thread, woken every period (% of a core) | $(value quillhorn1.idle_busiest) | $(value jack-keyboard.idle_busiest) |"
echo "| of which all other threads (% of a core) | $(value quillhorn1.idle_rest) | $(value jack-keyboard.idle_rest) |"
echo "| holding a key ($((play_seconds - 1)) s, auto-repeat on; quillhorn1 a s d f, jack-keyboard z): the program's own threads, all but the JACK process thread (% of a core) | $(value quillhorn1.held_own) | $(value jack-keyboard.held_own) |"
echo "| of which the main thread (% of a core) | $(value quillhorn1.held_main) | $(value jack-keyboard.held_main) |"
echo "| holding a key: the JACK process thread (% of a core) | $(value quillhorn1.held_jack) | $(value jack-keyboard.held_jack) |"
echo "| holding a key, quillhorn1 as its desktop entry starts it (--quiet log; no MIDI destination left, so its built-in synthesizer plays in the JACK process thread): its own threads, all but the JACK process thread (% of a core) | $(value quillhorn1.held_quiet_own) | (jack-keyboard above: $(value jack-keyboard.held_own)) |"
echo "| of which the main thread (% of a core) | $(value quillhorn1.held_quiet_main) | |"
echo "| a fast phrase (eight notes a second): the program's own threads (% of a core) | $(value quillhorn1.phrase_own) | $(value jack-keyboard.phrase_own) |"
echo "| a fast phrase: the JACK process thread (% of a core) | $(value quillhorn1.phrase_jack) | $(value jack-keyboard.phrase_jack) |"
echo "| start-up to visible window (s) | $(value quillhorn1.startup) | $(value jack-keyboard.startup) |"
echo "| resident memory, VmRSS (MB) | $(value quillhorn1.rss) | $(value jack-keyboard.rss) |"
echo "| private memory, smaps_rollup (MB) | $(value quillhorn1.private) | $(value jack-keyboard.private) |"
echo
echo "Raw key-down to note-on delays (ms), in the order played:"
echo
sed 's/^/    /' "$artefacts/raw.txt"
