#!/usr/bin/env bash
# The breath long-tone benchmark: what the real binary spends on a long tone of breath, on one
# Xvfb display of its own and one JACK server of its own (dummy driver, 64 frames at 48 kHz, no
# real-time scheduling), played by breathtone (bench/live/breathtone.c), which holds "d" (note
# 72) through XTest and breathes a long tone (a swell, then a vibrato with jitter):
#   - from a breath controller: quillhorn1 --breath midi, controller 2 at RATE (1000) values a
#     second from breathtone:out, the only MIDI source, which start-up takes as its input;
#   - into the microphone: quillhorn1 --breath mic, its breath input fed by breathtone:audio
#     (noise shaped by the breath) instead of the server's silent capture port;
#   - for comparison, the fingering held without breath: --breath midi, the controller silent.
# Its MIDI output goes to breathtone:in, the only MIDI destination. Each tone lasts
# SECONDS + 2 s (BENCH_TONE_SECONDS, 10); from 1 s into it every thread's run time is taken over
# SECONDS from /proc/PID/task/*/schedstat: the JACK process thread (the thread woken about once
# per period) and the program's own threads, all the others, with the main (message) thread
# apart.
#
#   longtone.sh <quillhorn1> <breathtone> <x11_client> <artefact dir>
#
# Prints a Markdown table on standard output; the raw numbers and every log stay in the
# artefact dir. Exit status 77 with a message when a tool is missing, 1 when a step fails.

set -u

app=$1
breathtone=$2
x11_client=$3
artefacts=$4
seconds=${BENCH_TONE_SECONDS:-10}
rate=${BENCH_TONE_RATE:-1000}
goal=1

tag=longtone
# shellcheck source=bench/live/common.sh
. "$(dirname "$0")/common.sh"

require_tools jackd jack_lsp jack_connect jack_disconnect Xvfb xdotool timeout awk
require_built "$app" "$breathtone" "$x11_client"

# breathtone lets its key go when it ends; should it be stopped before, the key goes up here.
before_cleanup() { xdotool keyup d 2>/dev/null; }

start_display_and_jack quill-tone

# Each thread's id, run time in nanoseconds, times it was scheduled in, and name.
thread_stats()
{
    local task
    for task in /proc/"$1"/task/*; do
        printf '%s %s %s\n' "${task##*/}" "$(cut -d' ' -f1,3 "$task/schedstat" 2>/dev/null)" "$(tr ' ' _ < "$task/comm" 2>/dev/null)"
    done
}

declare -A result

# tone <label> <source> <quillhorn1's --breath>: one long tone, measured; sets result[<label>.own],
# .main, .jack, .wakes (the own threads' wake-ups a second), .notes, .breath (controller 2
# messages on quillhorn1's output a second).
tone()
{
    local label=$1 source=$2 breath=$3
    local probe_out=$artefacts/breathtone.$label.txt app_log=$artefacts/quillhorn1.$label.log

    rm -f "$artefacts/go"
    BREATHTONE_GO=$artefacts/go BREATHTONE_RATE=$rate "$breathtone" "$source" d $((seconds + 2)) \
        >"$probe_out" 2>"$artefacts/breathtone.$label.stderr" &
    local probe_pid=$!
    track "$probe_pid"
    wait_for 20 'grep -q -x ready "$probe_out"' || fail "breathtone did not start (see $artefacts/breathtone.$label.stderr)"

    "$app" --breath "$breath" >"$app_log" 2>&1 &
    local app_pid=$!
    track "$app_pid"
    wait_for 30 'grep -q -x -F "Breath source: $breath" "$app_log"' || fail "quillhorn1 did not choose its breath source (see $app_log)"
    wait_for 10 'timeout 5 jack_lsp 2>/dev/null | grep -q -x quillhorn1:midi_out' || fail "quillhorn1:midi_out is missing"
    connect quillhorn1:midi_out breathtone:in
    if [ "$source" != microphone ]; then
        connect breathtone:out quillhorn1:midi_in
    else
        wait_for 10 'timeout 5 jack_lsp 2>/dev/null | grep -q -x quillhorn1:breath_in' || fail "quillhorn1:breath_in is missing"
        local capture
        for capture in $(timeout 5 jack_lsp -c quillhorn1:breath_in 2>/dev/null | awk '/^ / { print $1 }'); do
            timeout 5 jack_disconnect "$capture" quillhorn1:breath_in
        done
        connect breathtone:audio quillhorn1:breath_in
        # The noise floor is measured on the new source's hiss.
        sleep 1
    fi

    focus_app "$app_log"
    sleep 1

    log "$label: d held, a long tone of $((seconds + 2)) s"
    touch "$artefacts/go"
    wait_for 5 'grep -q -x tone "$probe_out"' || fail "breathtone did not start its tone"
    sleep 1
    thread_stats "$app_pid" > "$artefacts/$label.before"
    local t0; t0=$(now_ns)
    sleep "$seconds"
    local t1; t1=$(now_ns)
    thread_stats "$app_pid" > "$artefacts/$label.after"
    wait_for 10 '! kill -0 "$probe_pid" 2>/dev/null' || fail "breathtone did not finish"
    wait "$probe_pid" || fail "breathtone failed (see $artefacts/breathtone.$label.stderr)"
    stop_process "$app_pid" TERM 50

    local threads=$artefacts/$label.threads
    # Thread id, % of a core, wake-ups a second, name. The JACK process thread is the one whose
    # wake-ups come closest to the JACK cycles (rate / period a second).
    awk -v t=$((t1 - t0)) 'NR == FNR { ns[$1] = $2; runs[$1] = $3; next }
        { printf "%s %.3f %.0f %s\n", $1, 100 * ($2 - ns[$1]) / t, ($3 - runs[$1]) / (t / 1e9), $4 }' \
        "$artefacts/$label.before" "$artefacts/$label.after" > "$threads"
    local jack_tid
    jack_tid=$(awk -v cycles=$((sample_rate / period)) \
        '{ d = $3 - cycles; if (d < 0) d = -d; if (best == "" || d < best) { best = d; tid = $1 } } END { print tid }' "$threads")
    result[$label.jack]=$(awk -v tid="$jack_tid" '$1 == tid { printf "%.2f", $2 }' "$threads")
    result[$label.own]=$(awk -v tid="$jack_tid" '$1 != tid { sum += $2 } END { printf "%.2f", sum }' "$threads")
    result[$label.main]=$(awk -v pid="$app_pid" '$1 == pid { printf "%.2f", $2 }' "$threads")
    result[$label.others]=$(awk -v tid="$jack_tid" -v pid="$app_pid" '$1 != tid && $1 != pid { sum += $2 } END { printf "%.2f", sum }' "$threads")
    result[$label.wakes]=$(awk -v tid="$jack_tid" '$1 != tid { sum += $3 } END { printf "%.0f", sum }' "$threads")
    local heard
    heard=$(grep "^heard " "$probe_out")
    result[$label.notes]=$(awk '{ print $4 }' <<<"$heard")
    result[$label.breath]=$(awk -v s=$((seconds + 2)) '{ printf "%.0f", $6 / s }' <<<"$heard")
}

tone controller controller midi
tone microphone microphone mic
tone silent silent midi

value() { local v=${result[$1]:-}; echo "${v:-n/a}"; }
verdict()
{
    local v=${result[$1.own]:-}
    [ -n "$v" ] || { echo "not measured"; return; }
    awk -v v="$v" -v g="$goal" 'BEGIN { print (v <= g ? "met" : "not met") }'
}

echo "| Breath long tone (JACK dummy driver, $period frames at $sample_rate Hz; \`d\` held, $seconds s measured) | controller, $rate values a second | microphone | no breath (\`d\` held alone) |"
echo "|---|---|---|---|"
row() { echo "| $1 | $(value "controller.$2") | $(value "microphone.$2") | $(value "silent.$2") |"; }
row "the program's own threads, all but the JACK process thread (% of a core)" own
row "of which the main (message) thread (% of a core)" main
row "of which all other threads (% of a core)" others
row "the own threads' wake-ups a second" wakes
row "the JACK process thread (% of a core)" jack
echo "| on the wire: note-ons / controller 2 messages a second | $(value controller.notes) / $(value controller.breath) | $(value microphone.notes) / $(value microphone.breath) | $(value silent.notes) / $(value silent.breath) |"
echo
echo "Goal: a breath long tone costs the program's own threads at most $goal % of a core: controller $(verdict controller), microphone $(verdict microphone)."
