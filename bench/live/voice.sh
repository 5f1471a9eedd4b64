#!/usr/bin/env bash
# The built-in voice's benchmark: quillhorn1 (the real binary) playing through its built-in
# FluidSynth voice, beside a standalone FluidSynth (fluidsynth -a jack -m jack -is) with the same
# sound font, on one Xvfb display of its own and one JACK server of its own (dummy driver, 64
# frames at 48 kHz, no real-time scheduling). With no other MIDI destination, quillhorn1 opens
# its built-in voice at start-up; its JACK MIDI output (which carries every message it plays)
# feeds the standalone FluidSynth while the key goes down, so both play the same note from
# the same key. Both send their sound to the playback ports (FluidSynth with
# audio.jack.autoconnect=1, as quillhorn1 connects its own).
#   - CPU: both idle, then both holding "d" (note 72) for SECONDS (10), each measured over the
#     same seconds for both programs: utime + stime from /proc/PID/stat (% of one core,
#     resolution one clock tick) and every thread's run time from /proc/PID/task/*/schedstat,
#     split into the JACK process thread (the thread woken about once per period) and all the
#     program's other threads;
#   - key-to-sound: soundlat presses "d" through XTest WARMUP (3, not counted) and then PRESSES
#     (20) times, and takes the time to the first sample that is not zero and to the first one
#     above -40 dBFS on quillhorn1's JACK audio ports; median, p90, max.
#
#   voice.sh <quillhorn1> <soundlat> <x11_client> <artefact dir>
#
# BENCH_VOICE=modelled runs quillhorn1 with --voice modelled: the same figures for the
# modelled saxophone (the standalone FluidSynth still plays the sound font beside it).
#
# Prints a Markdown table on standard output; the raw numbers and every log stay in the
# artefact dir. Exit status 77 with a message when a tool is missing, 1 when a step fails.

set -u

app=$1
soundlat=$2
x11_client=$3
artefacts=$4
presses=${BENCH_VOICE_PRESSES:-20}
warmup=${BENCH_WARMUP:-3}
seconds=${BENCH_VOICE_SECONDS:-10}
voice=${BENCH_VOICE:-sampled}
case "$voice" in
    sampled) app_args=(); shown="" ;;
    modelled) app_args=(--voice modelled); shown=" (modelled)" ;;
    *) echo "voice.sh: BENCH_VOICE is sampled or modelled, not $voice" >&2; exit 1 ;;
esac

tag=voice
# shellcheck source=bench/live/common.sh
. "$(dirname "$0")/common.sh"

require_tools jackd jack_lsp jack_connect jack_disconnect Xvfb xdotool fluidsynth timeout awk
require_built "$app" "$soundlat" "$x11_client"

#==============================================================================
# The display and the JACK server

key_down=0
before_cleanup() { [ "$key_down" -eq 0 ] || xdotool keyup d 2>/dev/null; }

start_display_and_jack quill-voice

has_port() { timeout 5 jack_lsp 2>/dev/null | grep -q -x -F "$1"; }
#==============================================================================
# Measuring running programs

# Each thread's id, run time in nanoseconds and times it was scheduled in.
thread_stats()
{
    local task
    for task in /proc/"$1"/task/*; do
        printf '%s %s\n' "${task##*/}" "$(cut -d' ' -f1,3 "$task/schedstat" 2>/dev/null)"
    done
}

declare -A result

# Measures the given programs over the same SECONDS; for each label sets result[<label>.<what>.cpu]
# (utime + stime), .ns (all threads' run time), .jack (the JACK process thread), .others (all
# the other threads), each in % of a core, and writes the thread split to <label>.<what>.threads.
measure_together()
{
    local what=$1; shift
    local -a labels pids ticks0 ticks1
    local i t0 t1 hz
    hz=$(getconf CLK_TCK)
    while [ $# -gt 0 ]; do labels+=("$1"); pids+=("$2"); shift 2; done
    for i in "${!pids[@]}"; do
        kill -0 "${pids[i]}" 2>/dev/null || fail "${labels[i]} has exited"
        thread_stats "${pids[i]}" > "$artefacts/${labels[i]}.$what.before"
        ticks0[i]=$(cpu_ticks "${pids[i]}")
    done
    t0=$(now_ns)
    sleep "$seconds"
    t1=$(now_ns)
    for i in "${!pids[@]}"; do
        ticks1[i]=$(cpu_ticks "${pids[i]}")
        thread_stats "${pids[i]}" > "$artefacts/${labels[i]}.$what.after"
    done
    for i in "${!pids[@]}"; do
        local label=${labels[i]} threads=$artefacts/${labels[i]}.$what.threads
        # Thread id, % of a core, wake-ups a second. The JACK process thread is the one whose
        # wake-ups come closest to the JACK cycles (rate / period a second).
        awk -v t=$((t1 - t0)) 'NR == FNR { ns[$1] = $2; runs[$1] = $3; next }
            { printf "%s %.3f %.0f\n", $1, 100 * ($2 - ns[$1]) / t, ($3 - runs[$1]) / (t / 1e9) }' \
            "$artefacts/$label.$what.before" "$artefacts/$label.$what.after" > "$threads"
        local jack_tid
        jack_tid=$(awk -v cycles=$((sample_rate / period)) \
            '{ d = $3 - cycles; if (d < 0) d = -d; if (best == "" || d < best) { best = d; tid = $1 } } END { print tid }' "$threads")
        result[$label.$what.cpu]=$(awk -v d=$((ticks1[i] - ticks0[i])) -v hz="$hz" -v t=$((t1 - t0)) 'BEGIN { printf "%.2f", 100 * d / hz / (t / 1e9) }')
        result[$label.$what.ns]=$(awk '{ sum += $2 } END { printf "%.2f", sum }' "$threads")
        result[$label.$what.jack]=$(awk -v tid="$jack_tid" '$1 == tid { printf "%.2f", $2 }' "$threads")
        result[$label.$what.others]=$(awk -v tid="$jack_tid" '$1 != tid { sum += $2 } END { printf "%.2f", sum }' "$threads")
    done
}

#==============================================================================
# quillhorn1 with its built-in voice, recorded by soundlat. soundlat has audio inputs only, so
# start-up finds no MIDI destination and opens the built-in voice.

rm -f "$artefacts/go"
SOUNDLAT_GO=$artefacts/go SOUNDLAT_WARMUP=$warmup "$soundlat" d "$presses" >"$artefacts/soundlat.txt" 2>"$artefacts/soundlat.stderr" &
soundlat_pid=$!
track "$soundlat_pid"
wait_for 20 'grep -q -x ready "$artefacts/soundlat.txt"' || fail "soundlat did not start (see $artefacts/soundlat.stderr)"

"$app" "${app_args[@]}" >"$artefacts/quillhorn1.log" 2>&1 &
app_pid=$!
track "$app_pid"
app_log=$artefacts/quillhorn1.log
wait_for 30 'grep -q -F "MIDI Output Device Opened: Built-in Synth" "$app_log"' \
    || fail "quillhorn1 did not open its built-in voice (see $app_log)"
grep -q "^Built-in Synth: \(modelled saxophone \)\?playing through JACK" "$app_log" || fail "the built-in voice does not play through JACK (see $app_log)"
font=$(sed -n 's/^Built-in Synth: sound font \(.*\) loaded in .*$/\1/p' "$app_log" | head -n1)
# The modelled voice loads no sound font: the standalone FluidSynth plays the default one.
[ -n "$font" ] || [ "$voice" != modelled ] || font=/usr/share/sounds/sf2/TimGM6mb.sf2
[ -f "$font" ] || fail "no sound font line in $app_log"
wait_for 10 'has_port quillhorn1:out_left && has_port quillhorn1:out_right' || fail "quillhorn1's audio ports are missing"

focus_app "$app_log"
log "quillhorn1 plays through its built-in voice ($voice; the standalone FluidSynth plays $font)"

#==============================================================================
# The standalone FluidSynth, started once quillhorn1 has chosen its voice. It plays the
# saxophone the built-in voice plays at the start-up transposition (concert pitch): the alto,
# program 65, which the built-in voice selects itself. Its note comes from quillhorn1's MIDI
# output, connected only while the key goes down: a JACK client wakes every client it feeds
# in every cycle, so while measuring, each program feeds only the playback ports, and both
# sit alike in the JACK graph (soundlat joins for the key-to-sound presses, afterwards).

program=65
printf 'select 0 1 0 %s\n' "$program" > "$artefacts/fluidsynth.commands"
fluidsynth -a jack -m jack -is -o shell.port=$((20000 + $$ % 20000)) -o audio.jack.autoconnect=1 \
    -f "$artefacts/fluidsynth.commands" "$font" >"$artefacts/fluidsynth.log" 2>&1 &
fluid_pid=$!
track "$fluid_pid"
fluid_midi=""
wait_for 20 'fluid_midi=$(timeout 5 jack_lsp -t 2>/dev/null | awk '"'"'$0 !~ /^\t/ { port = $0 } /^\t.*midi/ && port ~ /^fluidsynth/ { print port; exit }'"'"'); [ -n "$fluid_midi" ]' \
    || fail "the standalone FluidSynth has no JACK MIDI input (see $artefacts/fluidsynth.log)"
sleep 2
still_on_voice() { grep "^MIDI Output Device Opened: " "$app_log" | tail -n1 | grep -q -F "Built-in Synth"; }
still_on_voice || fail "quillhorn1 left its built-in voice (see $app_log)"
log "standalone FluidSynth on $fluid_midi, program $program"

log "both idle for $seconds s"
measure_together idle quillhorn1 "$app_pid" fluidsynth "$fluid_pid"

log "both holding d (note 72) for $seconds s"
connect quillhorn1:midi_out "$fluid_midi"
xdotool keydown d
key_down=1
sleep 1
timeout 5 jack_disconnect quillhorn1:midi_out "$fluid_midi" || fail "could not disconnect quillhorn1:midi_out from $fluid_midi"
measure_together hold quillhorn1 "$app_pid" fluidsynth "$fluid_pid"
xdotool keyup d
key_down=0
stop_process "$fluid_pid"
still_on_voice || fail "quillhorn1 left its built-in voice (see $app_log)"
grep -q "^Fixed-latency note on.*: 72 " "$app_log" || fail "quillhorn1 did not play note 72 (see $app_log)"
sleep 1

#==============================================================================
# Key-to-sound on the built-in voice

connect quillhorn1:out_left soundlat:in_1
connect quillhorn1:out_right soundlat:in_2
log "key-to-sound: $presses presses of d"
touch "$artefacts/go"
limit=$(((presses + warmup) * 5 + 30))
wait_for "$limit" '! kill -0 "$soundlat_pid" 2>/dev/null' || fail "soundlat did not finish within $limit s"
wait "$soundlat_pid"
[ $? -eq 0 ] || log "some presses gave no sound (see $artefacts/soundlat.txt)"
stop_process "$app_pid" TERM 50

summary() { awk -v name="$2" -v key="$3" '$1 == name { for (i = 2; i < NF; i += 2) if ($i == key) print $(i + 1) }' "$1"; }
for what in nonzero loud; do
    for key in median p90 max n; do
        result[sound.$what.$key]=$(summary "$artefacts/soundlat.txt" "$what" "$key")
    done
done
result[sound.timeouts]=$(grep -c -x timeout "$artefacts/soundlat.txt")

#==============================================================================
# The table

value() { local v=${result[$1]:-}; echo "${v:-n/a}"; }
above() { awk -v a="$(value "$1")" -v b="$(value "$2")" 'BEGIN { if (a == "n/a" || b == "n/a") print "n/a"; else printf "%+.2f", a - b }'; }

echo "| Built-in voice (JACK dummy driver, $period frames at $sample_rate Hz; $(basename "$font")) | quillhorn1, built-in voice$shown | standalone FluidSynth | difference |"
echo "|---|---|---|---|"
for what in hold idle; do
    case "$what" in
        hold) text="holding note 72 for $seconds s" ;;
        idle) text="idle for $seconds s" ;;
    esac
    echo "| $text, utime+stime (% of a core) | $(value quillhorn1.$what.cpu) | $(value fluidsynth.$what.cpu) | $(above quillhorn1.$what.cpu fluidsynth.$what.cpu) |"
    echo "| $text, threads' run time (% of a core) | $(value quillhorn1.$what.ns) | $(value fluidsynth.$what.ns) | $(above quillhorn1.$what.ns fluidsynth.$what.ns) |"
    echo "| of which the JACK process thread (% of a core) | $(value quillhorn1.$what.jack) | $(value fluidsynth.$what.jack) | $(above quillhorn1.$what.jack fluidsynth.$what.jack) |"
    echo "| of which all other threads (% of a core) | $(value quillhorn1.$what.others) | $(value fluidsynth.$what.others) | $(above quillhorn1.$what.others fluidsynth.$what.others) |"
done
echo
echo "| Built-in voice$shown, key down to sound on its JACK ports ($presses presses after $warmup not counted) | median (ms) | p90 (ms) | max (ms) | presses measured / without sound |"
echo "|---|---|---|---|---|"
echo "| first sample that is not zero | $(value sound.nonzero.median) | $(value sound.nonzero.p90) | $(value sound.nonzero.max) | $(value sound.nonzero.n) / $(value sound.timeouts) |"
echo "| first sample above -40 dBFS | $(value sound.loud.median) | $(value sound.loud.p90) | $(value sound.loud.max) | $(value sound.loud.n) / $(value sound.timeouts) |"
