#!/usr/bin/env bash
# Breath onset to sound, for each built-in voice in the same run: quillhorn1 (the real binary)
# started with --breath midi, first as it starts by default (the sampled voice) and then with
# --voice modelled, on one Xvfb display of its own and one JACK server of its own (dummy driver,
# 64 frames at 48 kHz, no real-time scheduling). soundlat, in its breath mode, is the breath
# controller (soundlat:breath_out, the only MIDI source; it has no MIDI input, so start-up opens
# the built-in voice) and records quillhorn1's JACK audio ports: it holds "d" (note 72 alone),
# lets the fingering settle, and BREATHS times (20, after WARMUP, 3, not counted) sends
# controller 2 jumping from 0 to 100 at the start of a JACK cycle, holds 300 ms and sends it
# back to 0; the time from that cycle's start to the first sample that is not zero and to the
# first above -40 dBFS; median, p90, max. soundlat feeds quillhorn1 and quillhorn1 feeds it, a
# loop in which JACK delays one connection by a cycle: one period (1.33 ms) of every figure,
# the same for both voices.
#
#   breathvoice.sh <quillhorn1> <soundlat> <x11_client> <artefact dir>
#
# Prints a Markdown table on standard output; the raw numbers and every log stay in the
# artefact dir. Exit status 77 with a message when a tool is missing, 1 when a step fails.

set -u

app=$1
soundlat=$2
x11_client=$3
artefacts=$4
breaths=${BENCH_VOICE_PRESSES:-20}
warmup=${BENCH_WARMUP:-3}

tag=breathvoice
# shellcheck source=bench/live/common.sh
. "$(dirname "$0")/common.sh"

require_tools jackd jack_lsp jack_connect Xvfb xdotool timeout awk
require_built "$app" "$soundlat" "$x11_client"

# soundlat lets its key go when it ends; should it be stopped before, the key goes up here.
before_cleanup() { xdotool keyup d 2>/dev/null; }

start_display_and_jack quill-breathvoice

declare -A result

# measure <voice> [quillhorn1 options]: one run of soundlat against quillhorn1.
measure()
{
    local voice=$1; shift
    local dir=$artefacts/$voice
    mkdir -p "$dir"

    rm -f "$dir/go"
    SOUNDLAT_BREATH=1 SOUNDLAT_GO=$dir/go SOUNDLAT_WARMUP=$warmup "$soundlat" d "$breaths" \
        >"$dir/soundlat.txt" 2>"$dir/soundlat.stderr" &
    local soundlat_pid=$!
    track "$soundlat_pid"
    wait_for 20 'grep -q -x ready "$dir/soundlat.txt"' || fail "soundlat did not start (see $dir/soundlat.stderr)"

    local app_log=$dir/quillhorn1.log
    "$app" --breath midi "$@" >"$app_log" 2>&1 &
    local app_pid=$!
    track "$app_pid"
    wait_for 30 'grep -q -F "MIDI Input initialized: JACK: soundlat:breath_out" "$app_log"' \
        || fail "quillhorn1 did not take soundlat:breath_out as its breath controller (see $app_log)"
    grep -q -F "MIDI Output Device Opened: Built-in Synth" "$app_log" || fail "quillhorn1 did not open its built-in voice (see $app_log)"
    wait_for 10 'timeout 5 jack_lsp 2>/dev/null | grep -q -x quillhorn1:out_right' || fail "quillhorn1's audio ports are missing"
    connect quillhorn1:out_left soundlat:in_1
    connect quillhorn1:out_right soundlat:in_2

    focus_app "$app_log"
    sleep 1

    log "$voice voice: d held, $breaths breaths after $warmup not counted"
    touch "$dir/go"
    local limit=$(((breaths + warmup) * 5 + 30))
    wait_for "$limit" '! kill -0 "$soundlat_pid" 2>/dev/null' || fail "soundlat did not finish within $limit s"
    wait "$soundlat_pid" || log "some breaths gave no sound (see $dir/soundlat.txt)"
    grep -q "^Breath onset: note on 72 " "$app_log" || fail "no breath started note 72 (see $app_log)"
    stop_process "$app_pid" TERM 50

    local what key
    for what in nonzero loud; do
        for key in median p90 max n; do
            result[$voice.$what.$key]=$(awk -v name="$what" -v key="$key" \
                '$1 == name && $2 == "median" { for (i = 2; i < NF; i += 2) if ($i == key) print $(i + 1) }' "$dir/soundlat.txt")
        done
    done
    result[$voice.timeouts]=$(grep -c -x timeout "$dir/soundlat.txt")
}

measure sampled
measure modelled --voice modelled

value() { local v=${result[$1]:-}; echo "${v:-n/a}"; }

echo "| Breath onset (controller 2, 0 to 100) to sound on the voice's JACK ports (dummy driver, $period frames at $sample_rate Hz; \`d\` held, $breaths breaths after $warmup not counted) | median (ms) | p90 (ms) | max (ms) | breaths measured / without sound |"
echo "|---|---|---|---|---|"
for voice in sampled modelled; do
    echo "| $voice voice, first sample that is not zero | $(value $voice.nonzero.median) | $(value $voice.nonzero.p90) | $(value $voice.nonzero.max) | $(value $voice.nonzero.n) / $(value $voice.timeouts) |"
    echo "| $voice voice, first sample above -40 dBFS | $(value $voice.loud.median) | $(value $voice.loud.p90) | $(value $voice.loud.max) | $(value $voice.loud.n) / $(value $voice.timeouts) |"
done
