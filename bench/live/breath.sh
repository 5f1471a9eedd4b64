#!/usr/bin/env bash
# The breath benchmark: quillhorn1 (the real binary) started with --breath midi, on one Xvfb
# display of its own and one JACK server of its own (dummy driver, 64 frames at 48 kHz, no
# real-time scheduling), played by breathlat. breathlat's MIDI output (breathlat:out) is the
# only MIDI source and its second client's MIDI input (breathlat-in:in) the only MIDI
# destination on the server, so start-up takes the one as the breath controller's input and
# connects its output to the other. breathlat holds "d" (note 72 alone) through XTest, lets the
# fingering settle, then breathes BREATHS (200) times after WARMUP (3, not counted): controller
# 2 from 0 to 100, and back to 0 some 100 to 300 ms later, 150 to 450 ms apart. For each breath
# it takes the JACK frame time from the controller's cycle to the note-on (onset) and from the
# release's controller to the note-off (release); the same by the clock from cycle start to
# cycle start; median, p90, p99, max. A breath onset on a
# settled fingering is designed to start its note at once: the goal is 5 ms plus one JACK
# period (6.33 ms here) from the controller to the note-on.
#
#   breath.sh <quillhorn1> <breathlat> <x11_client> <artefact dir>
#
# Prints a Markdown table on standard output; the raw numbers and every log stay in the
# artefact dir. Exit status 77 with a message when a tool is missing, 1 when a step fails.

set -u

app=$1
breathlat=$2
x11_client=$3
artefacts=$4
breaths=${BENCH_BREATHS:-200}
warmup=${BENCH_WARMUP:-3}
goal_ms=5

tag=breath
# shellcheck source=bench/live/common.sh
. "$(dirname "$0")/common.sh"

require_tools jackd jack_lsp jack_connect Xvfb xdotool timeout awk
require_built "$app" "$breathlat" "$x11_client"

#==============================================================================
# The display and the JACK server

# breathlat lets its key go when it ends; should it be stopped before, the key goes up here.
before_cleanup() { xdotool keyup d 2>/dev/null; }

start_display_and_jack quill-breath

#==============================================================================
# breathlat first, so that quillhorn1's start-up finds its ports: breathlat-in:in as the first
# JACK MIDI destination, breathlat:out as the first MIDI source.

rm -f "$artefacts/go"
BREATHLAT_GO=$artefacts/go BREATHLAT_WARMUP=$warmup "$breathlat" d "$breaths" \
    >"$artefacts/breathlat.txt" 2>"$artefacts/breathlat.stderr" &
breathlat_pid=$!
track "$breathlat_pid"
wait_for 20 'grep -q -x ready "$artefacts/breathlat.txt"' || fail "breathlat did not start (see $artefacts/breathlat.stderr)"

app_log=$artefacts/quillhorn1.log
"$app" --breath midi >"$app_log" 2>&1 &
app_pid=$!
track "$app_pid"
wait_for 30 'grep -q -F "MIDI Input initialized: JACK: breathlat:out" "$app_log"' \
    || fail "quillhorn1 did not take breathlat:out as its MIDI input at start-up (see $app_log)"
grep -q -x -F "Breath source: midi" "$app_log" || fail "quillhorn1 did not choose the breath controller (see $app_log)"
grep -q -F "MIDI Output Device Opened: JACK: breathlat-in:in" "$app_log" \
    || log "quillhorn1 did not open breathlat-in:in at start-up; connecting its port by hand"
wait_for 10 'timeout 5 jack_lsp 2>/dev/null | grep -q -x quillhorn1:midi_out' || fail "quillhorn1:midi_out is missing"
is_connected quillhorn1:midi_out breathlat-in:in || timeout 5 jack_connect quillhorn1:midi_out breathlat-in:in \
    || fail "could not connect quillhorn1:midi_out to breathlat-in:in"
is_connected breathlat:out quillhorn1:midi_in || fail "breathlat:out is not connected to quillhorn1:midi_in"

focus_app "$app_log"
sleep 1

log "d held, $breaths breaths after $warmup not counted"
touch "$artefacts/go"
limit=$(((breaths + warmup) * 3 + 30))
wait_for "$limit" '! kill -0 "$breathlat_pid" 2>/dev/null' || fail "breathlat did not finish within $limit s"
wait "$breathlat_pid"
[ $? -eq 0 ] || log "some breaths gave no note-on or note-off (see $artefacts/breathlat.txt)"
stop_process "$app_pid" TERM 50

# The app's own account: every onset on the settled fingering should have started note 72 at
# once, none should have waited for the fingering.
onsets_logged=$(grep -c "^Breath onset: note on 72 " "$app_log")
settling=$(grep -c -x -F "Breath onset: fingering still settling" "$app_log")
[ "$settling" -eq 0 ] || log "quillhorn1 found the fingering still settling at $settling onsets (see $app_log)"
other_notes=$(awk '$1 == "onset" && $2 != "timeout" && $2 != "median" && $6 != 72' "$artefacts/breathlat.txt" | wc -l)
[ "$other_notes" -eq 0 ] || fail "$other_notes breaths played another note than 72 (see $artefacts/breathlat.txt)"

#==============================================================================
# The table

declare -A result
summary() { awk -v name="$2" -v key="$3" '$1 == name && $2 == "median" { for (i = 2; i < NF; i += 2) if ($i == key) print $(i + 1) }' "$1"; }
for what in onset release onset-clock release-clock; do
    for key in median p90 p99 max n; do
        result[$what.$key]=$(summary "$artefacts/breathlat.txt" "$what" "$key")
    done
done
result[onset.timeouts]=$(grep -c "^onset timeout" "$artefacts/breathlat.txt")
result[release.timeouts]=$(grep -c "^onset .* release timeout" "$artefacts/breathlat.txt")
value() { local v=${result[$1]:-}; echo "${v:-n/a}"; }

# Per breath, in the order played: "onset A release B note N velocity V clock C D".
raw() { awk -v field="$1" '$1 == "onset" && $2 != "median" && $(field) != "timeout" { printf " %s", $(field) }' "$artefacts/breathlat.txt"; }

limit_ms=$(awk -v g="$goal_ms" -v p="$period" -v r="$sample_rate" 'BEGIN { printf "%.2f", g + 1000 * p / r }')
within=$(awk -v l="$limit_ms" '$1 == "onset" && $2 != "median" { n++; if ($2 != "timeout" && $2 <= l) k++ } END { printf "%d of %d", k, n }' "$artefacts/breathlat.txt")
max=$(value onset.max)
if [ "$max" = "n/a" ]; then
    verdict="not measured"
elif awk -v m="$max" -v l="$limit_ms" -v t="${result[onset.timeouts]}" 'BEGIN { exit !(m <= l && t == 0) }'; then
    verdict="met: every breath ($within) within $limit_ms ms"
else
    verdict="not met: $within breaths within $limit_ms ms"
    [ "${result[onset.timeouts]}" -eq 0 ] || verdict+=", ${result[onset.timeouts]} without a note-on"
    verdict+="; median $(value onset.median) ms, p90 $(value onset.p90) ms, max $max ms"
fi

echo "| Breath to note (JACK dummy driver, $period frames at $sample_rate Hz; \`d\` held, $breaths breaths after $warmup not counted) | median (ms) | p90 (ms) | p99 (ms) | max (ms) | breaths measured / without an answer |"
echo "|---|---|---|---|---|---|"
echo "| onset (controller 2, 0 to 100) to note-on, JACK frame time | $(value onset.median) | $(value onset.p90) | $(value onset.p99) | $(value onset.max) | $(value onset.n) / $(value onset.timeouts) |"
echo "| release (controller 2 to 0) to note-off, JACK frame time | $(value release.median) | $(value release.p90) | $(value release.p99) | $(value release.max) | $(value release.n) / $(value release.timeouts) |"
echo "| onset to note-on, by the clock (cycle start to cycle start) | $(value onset-clock.median) | $(value onset-clock.p90) | $(value onset-clock.p99) | $(value onset-clock.max) | $(value onset-clock.n) / $(value onset.timeouts) |"
echo "| release to note-off, by the clock | $(value release-clock.median) | $(value release-clock.p90) | $(value release-clock.p99) | $(value release-clock.max) | $(value release-clock.n) / $(value release.timeouts) |"
echo
echo "Goal: a breath onset on a settled fingering reaches its note-on within $goal_ms ms + one JACK period ($limit_ms ms), by JACK frame time: $verdict."
echo "quillhorn1's log: $onsets_logged breath onsets (warm-up included) started note 72, $settling found the fingering still settling."
echo
echo "Raw delays (ms, JACK frame time), in the order played:"
echo
echo "    onset to note-on:$(raw 2)"
echo "    release to note-off:$(raw 4)"
