#!/usr/bin/env bash
# Runs the benchmarks and writes their table to docs/performance.md:
#   - the instrument core on the virtual clock (bench/core, quill_core_bench);
#   - the real binary and jack-keyboard side by side through a JACK server under Xvfb
#     (bench/live/live.sh, with the keylat probe), after the machine's own wake-up noise,
#     measured alone (bench/live/timerwake.c);
#   - the built-in voice beside a standalone FluidSynth, and its key-to-sound time
#     (bench/live/voice.sh, with the soundlat probe);
#   - breath play: breath controller onset to note-on and release to note-off on a held
#     fingering (bench/live/breath.sh, with the breathlat probe), and to the sound of each
#     built-in voice on its JACK ports (bench/live/breathvoice.sh, with soundlat as the breath);
#   - a breath long tone: what the program's own threads spend on it, from a breath controller
#     at 1,000 values a second and into the microphone (bench/live/longtone.sh, with the
#     breathtone probe);
#   - the two built-in voices, sampled and modelled, rendered offline side by side
#     (bench/synth, quill_voice_bench): their cost and breath onset, and a swell, a legato
#     figure and staccato from each as WAV files with a spectrogram, in build/bench/voices/.
# Installs what it needs (scripts/setup.sh --tests, plus jack-keyboard and the XTest headers), then
# builds only the app, the core benchmark and the helpers, in build/ (QUILLHORN_BUILD_DIR).
#
#   bench/run.sh [--core-only | --live-only]
#
# Settings from the environment: BENCH_EVENTS (player events per core run, 100000),
# BENCH_RUNS (core runs, 5), BENCH_PRESSES (key presses per program, 100), BENCH_WARMUP (3),
# BENCH_IDLE_SECONDS (10), BENCH_PLAY_SECONDS (a held key and a phrase per program, 11), BENCH_VOICE_SECONDS (10), BENCH_VOICE_PRESSES (20), BENCH_BREATHS (200), BENCH_TONE_SECONDS (a long tone's measured seconds, 10), BENCH_TONE_RATE (the controller's values a second, 1000), BENCH_OUTPUT (docs/performance.md), QUILLHORN_JOBS (build jobs, nproc).
# Raw figures and logs stay in build/bench/.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${QUILLHORN_BUILD_DIR:-$root/build}
jobs=${QUILLHORN_JOBS:-$(nproc)}
output=${BENCH_OUTPUT:-$root/docs/performance.md}
work=$build_dir/bench

run_core=1
run_live=1
case "${1:-}" in
    "") ;;
    --core-only) run_live=0 ;;
    --live-only) run_core=0 ;;
    *) echo "usage: bench/run.sh [--core-only | --live-only]" >&2; exit 2 ;;
esac

"$root/scripts/setup.sh" --tests jack-keyboard libxtst-dev

cmake -S "$root" -B "$build_dir" -DCMAKE_BUILD_TYPE=Release -DQUILLHORN_BUILD_TESTS=ON >/dev/null
targets=(quill_core_bench quill_voice_bench)
[ "$run_live" -eq 0 ] || targets+=(quillhorn1 quill_x11_client)
cmake --build "$build_dir" -j "$jobs" --target "${targets[@]}"

mkdir -p "$work"
# Other work on the machine shows in every figure; the load before the run goes into the table.
load_before=$(cut -d' ' -f1-3 /proc/loadavg)
app=$build_dir/src/shell/quillhorn1_artefacts/Release/quillhorn1
keylat=$work/keylat
x11_client=$(find "$build_dir/tests/e2e" -maxdepth 1 -name quill_x11_client -type f 2>/dev/null | head -n1)

core_table="(not run: --live-only)"
if [ "$run_core" -eq 1 ]; then
    echo "bench: core on the virtual clock"
    core_table=$("$build_dir/bench/quill_core_bench" "${BENCH_EVENTS:-100000}" "${BENCH_RUNS:-5}")
    echo "$core_table" | tee "$work/core.md"
fi

voices_table="(not run: --live-only)"
if [ "$run_core" -eq 1 ]; then
    echo "bench: the built-in voices rendered offline (WAV files and spectrograms in $work/voices)"
    mkdir -p "$work/voices"
    voices_table=$("$build_dir/bench/quill_voice_bench" "$work/voices" "${BENCH_VOICE_SECONDS:-10}")
    echo "$voices_table" | tee "$work/voices.md"
    # The spectrograms as PNG where ImageMagick is installed (scripts/setup.sh --tests installs it).
    if command -v convert >/dev/null 2>&1; then
        for picture in "$work"/voices/*.pgm; do
            convert "$picture" "${picture%.pgm}.png" && rm -f "$picture"
        done
    fi
fi

live_table="(not run: --core-only)"
wake_table="(not run: --core-only)"
if [ "$run_live" -eq 1 ]; then
    # The machine's own wake-up noise, measured alone before the live run (some 10 s).
    echo "bench: how late this machine wakes a sleeping thread"
    cc -O2 -Wall -Wextra -o "$work/timerwake" "$root/bench/live/timerwake.c"
    wake_table=$(printf '%s\n%s\n%s\n' \
        "| 2 ms timer, alone (timerwake) | wake-ups | median (ms) | p90 (ms) | p99 (ms) | max (ms) | later than 1 ms |" \
        "|---|---|---|---|---|---|---|" \
        "| late by | $("$work/timerwake" 5000 | sed 's/^| //')")
    echo "$wake_table"

    echo "bench: live, quillhorn1 and jack-keyboard through JACK under Xvfb (a few minutes)"
    cc -O2 -Wall -Wextra -o "$keylat" "$root/bench/live/keylat.c" -lX11 -lXtst -ljack -lm
    status=0
    live_table=$("$root/bench/live/live.sh" "$app" "$keylat" "$x11_client" "$work/live") || status=$?
    case "$status" in
        0) echo "$live_table" | tee "$work/live.md" ;;
        77) live_table="(skipped: a tool is missing; see the message above)" ;;
        *) echo "bench: the live benchmark failed (logs in $work/live)" >&2; exit 1 ;;
    esac
fi

# live_probe_step <step> <probe> [<name>]: builds bench/live/<probe>.c, runs bench/live/<step>.sh
# with it and prints the table it gives (a note instead when a tool is missing; the run ends when
# it fails). Its logs and table go by the name (the step's own unless given).
live_probe_step()
{
    local step=$1 probe=$2 name=${3:-$1} status=0 table
    cc -O2 -Wall -Wextra -o "$work/$probe" "$root/bench/live/$probe.c" -lX11 -lXtst -ljack -lm
    table=$("$root/bench/live/$step.sh" "$app" "$work/$probe" "$x11_client" "$work/$name") || status=$?
    case "$status" in
        0) echo "$table" | tee "$work/$name.md" >&2; echo "$table" ;;
        77) echo "(skipped: a tool is missing; see the message above)" ;;
        *) echo "bench: the $name benchmark failed (logs in $work/$name)" >&2; exit 1 ;;
    esac
}

# The built-in voice beside a standalone FluidSynth, and its key-to-sound time (bench/live/voice.sh);
# breath play: breath controller onset to note-on on a held fingering (bench/live/breath.sh).
voice_table="(not run: --core-only)"
voice_modelled_table="(not run: --core-only)"
breath_table="(not run: --core-only)"
breathvoice_table="(not run: --core-only)"
tone_table="(not run: --core-only)"
if [ "$run_live" -eq 1 ]; then
    echo "bench: the built-in voice beside a standalone FluidSynth through JACK under Xvfb (about a minute)"
    voice_table=$(live_probe_step voice soundlat) || exit 1
    echo "bench: the modelled built-in voice, the same way (about a minute)"
    voice_modelled_table=$(BENCH_VOICE=modelled live_probe_step voice soundlat voice-modelled) || exit 1
    echo "bench: breath onset to note-on through JACK under Xvfb (a few minutes)"
    breath_table=$(live_probe_step breath breathlat) || exit 1
    echo "bench: breath onset to sound, sampled and modelled voice, through JACK under Xvfb (about a minute)"
    breathvoice_table=$(live_probe_step breathvoice soundlat) || exit 1
    echo "bench: a breath long tone's cost, controller and microphone, through JACK under Xvfb (about a minute)"
    tone_table=$(live_probe_step longtone breathtone) || exit 1
fi

cpu_model=$(awk -F': ' '/^model name/ { print $2; exit }' /proc/cpuinfo)
commit=$(git -C "$root" rev-parse --short HEAD 2>/dev/null || echo "unknown")
dirty=$(git -C "$root" status --porcelain --untracked-files=no 2>/dev/null | grep -q . && echo " (with local changes)" || true)

mkdir -p "$(dirname "$output")"
cat > "$output" <<EOF
# Performance

Written by \`bench/run.sh\` (see the README's "Benchmark" section); run it again to refresh.

- Date: $(date -u '+%Y-%m-%d %H:%M UTC')
- Commit: $commit$dirty
- Machine: ${cpu_model:-unknown CPU}, $(nproc) cores (nproc), kernel $(uname -r)
- Load average (1, 5, 15 min) before the run: $load_before; after: $(cut -d' ' -f1-3 /proc/loadavg)

## The instrument core, on the virtual clock

A seeded player plays phrases as the soak tests do (table fingerings, legato and staccato,
auto-repeat, octave keys, Q, holds, the controls between phrases) with no checks. Key events and
scheduler ticks are timed one by one (a clock read costs some 20 ns of each figure); the soak
figure times the whole run, the player included.

$core_table

## The built-in voices, rendered offline in the same run

\`quill_voice_bench\` (bench/synth/VoiceBench.cpp) renders each built-in voice at 48 kHz in
64-frame blocks, as the JACK callback would, with its breath response on (breath play):
holding note 72 at breath 100, and a fast legato phrase (a note every 120 ms) under a breath
that swells and falls in the controller's 4 ms steps, each for ${BENCH_VOICE_SECONDS:-10} s. "render" is
the time spent inside the render calls (the audio callback's share); "process CPU" is the
process's CPU time over the same run, every thread counted (FluidSynth's library keeps threads
of its own busy at times). Breath onset: controller 2 jumps from 0 to 100 with the note-on, to
the first sample above -40 dBFS. The sampled voice is FluidSynth with TimGM6mb's alto
saxophone; the modelled one is the reed waveguide. A swell, a legato figure and staccato
tonguing from each are kept as WAV files with a spectrogram (0 to 6 kHz, -100 to 0 dBFS) in
\`build/bench/voices/\`.

$voices_table

## Live: the real binary beside jack-keyboard, in the same run

One Xvfb display and one JACK server (dummy driver) for both. The keys are played to one
program after the other; then both idle side by side and are measured over the same seconds,
so that whatever else the machine does weighs on both alike.
\`keylat\` (bench/live/keylat.c) presses a key through XTest (quillhorn1: \`d\`, note 72 alone;
jack-keyboard: \`z\`), after three warm-up presses that are not counted, and takes the time to
the start of the JACK cycle that brings the note-on to its input port: whole paths, with a
resolution of one period (1.33 ms).
quillhorn1 is designed to sound a first note two latencies (2 x 30 ms) after its key; the
overhead is what comes on top. A press without a note-on within a second counts as a press
without one and is left out of the delays. Idle CPU is measured over ${BENCH_IDLE_SECONDS:-10} s starting 3 s after the
last key of the two programs.
The idle time is also split by thread. A JACK client's process thread is woken every period
(750 times a second here) whether or not it has anything to do: that wake-up, mostly the
kernel's futex wait and wake of the JACK cycle, is the floor of every JACK client, and nearly
all of jack-keyboard's idle figure. The rest is what the program itself spends while idle.
quillhorn1's JACK audio ports exist only while its built-in voice plays through them (here
it plays to \`keylat\`), so its client has its two MIDI ports, as jack-keyboard has.
Resident memory counts the JACK server's shared segments that each client maps; the private
part is the program's own.
Playing: after the idle period each program in turn, with the server's key auto-repeat switched
on as on a player's desktop, holds a key (quillhorn1: \`a s d f\`, the G# fingering;
jack-keyboard: \`z\`) and then plays a fast phrase (a fingering or key every 120 ms, some eight
notes a second), each for ${BENCH_PLAY_SECONDS:-11} s of which the middle $(( ${BENCH_PLAY_SECONDS:-11} - 1 )) s are measured. The
program's own threads are all but its JACK process thread (told apart as the busiest thread
other than the main one), whose per-period wake-up every JACK client pays. This quillhorn1 writes
its full log to a file, as when started from a terminal with its output redirected; last, it is
started once more as its menu entry starts it (\`--quiet\`: the log keeps start-up, devices,
warnings and errors) and holds the same chord, playing its built-in synthesizer since no MIDI
destination is left.

$live_table

### The machine's own wake-up noise

A key's way to its note-on wakes several threads one after the other: the X server, the
program's message thread (for the key, and again when the note falls due), the JACK server's
driver, the program's JACK thread and the probe's. When the machine wakes any of them late,
that note is late by as much, whatever the program does. \`timerwake\` (bench/live/timerwake.c)
measures that noise alone, before the live run: a thread that sleeps 2 ms at a time on a
timer, as the instrument's scheduler does, and how late each wake-up comes.

$wake_table

## The built-in voice beside a standalone FluidSynth, in the same run

\`bench/live/voice.sh\`: one Xvfb display and one JACK server (dummy driver, 64 frames at
48 kHz). quillhorn1 finds no other MIDI destination and plays through its built-in voice; its
JACK MIDI output, which carries every message it plays, feeds \`fluidsynth -a jack -m jack -is\`
with the same sound font and the same saxophone while the key goes down, so one key plays the
same note on both. Both idle, then both hold \`d\` (note 72), each over the same
${BENCH_VOICE_SECONDS:-10} s for both programs. While they are measured, each feeds only the
playback ports: a JACK client wakes every client it feeds in every cycle, so a probe or a
second synthesizer fed by one program alone would weigh on that program's figure.
A JACK client's process thread (told apart as the thread woken about once per period) pays
the JACK cycle's wake-up every period, sound or not; it also renders the sound. The
program's other threads do the rest: for quillhorn1 holding a key, the main thread's work on
the held chord. The standalone FluidSynth runs its default reverb and chorus, which the
built-in voice leaves off.
Key-to-sound: \`soundlat\` (bench/live/soundlat.c) records quillhorn1's JACK audio ports,
presses \`d\` through XTest once the ports have been silent for 100 ms, and takes the time to
the first sample that is not zero and to the first above -40 dBFS (a sample's time: the start
of the JACK cycle that carries it plus its place in the block). quillhorn1 is designed to
sound a first note two latencies (2 x 30 ms) after its key; the rest of the way to -40 dBFS
is the sound font's attack.

$voice_table

The same with \`--voice modelled\`: quillhorn1 plays its modelled saxophone (velocity 70 from
the keys blows the reed); the standalone FluidSynth still plays the sound font beside it.

$voice_modelled_table

## Breath play: breath onset to note-on

\`bench/live/breath.sh\`: one Xvfb display and one JACK server (dummy driver, 64 frames at
48 kHz). quillhorn1 runs with \`--breath midi\`. \`breathlat\` (bench/live/breathlat.c) holds
the only MIDI source on the server (\`breathlat:out\`) and, in a second JACK client, the only MIDI
destination (\`breathlat-in:in\`), so quillhorn1's start-up takes the one as the breath
controller's input and connects its own output to the other; with two clients the graph runs
from the probe through quillhorn1 to the probe in every cycle (one client with both ports would
close a loop, and JACK delays one connection of a loop by a cycle). breathlat holds \`d\` (note 72
alone) through XTest and lets the fingering settle (300 ms, ten times the 30 ms latency); then,
${BENCH_BREATHS:-200} times after three breaths not counted, it sends controller 2 jumping from 0
to 100 at the start of a JACK cycle, waits for the note-on, breathes 100 to 300 ms, sends
controller 2 back to 0 and waits for the note-off; the next breath follows 150 to 450 ms later.
A message's time is its JACK frame time (the frame time of the cycle that carries it plus its
place in the block). quillhorn1 reads the controller in the cycle that carries it and writes its
answer at the start of a later cycle, so one period (1.33 ms) is the least this can show, and
the resolution is one period. The same delays by the clock, from the start of the sending cycle
to the start of the receiving one, also count cycles that started late.
A breath onset on a settled fingering is designed to start its note at once: the goal is 5 ms
plus one JACK period from the controller to the note-on.

$breath_table

## Breath onset to sound, each built-in voice in the same run

\`bench/live/breathvoice.sh\`: one Xvfb display and one JACK server (dummy driver, 64 frames at
48 kHz); quillhorn1 runs with \`--breath midi\`, first with its default voice (sampled), then
with \`--voice modelled\`. \`soundlat\` (bench/live/soundlat.c) in its breath mode is the breath
controller (its MIDI output is the only MIDI source and it has no MIDI input, so start-up plays
the built-in voice) and records quillhorn1's JACK audio ports: \`d\` held (note 72), controller
2 jumps from 0 to 100 at the start of a JACK cycle, 300 ms, back to 0; the time from that
cycle's start to the first sample that is not zero and to the first above -40 dBFS. The probe
feeds quillhorn1 and is fed by it, a loop in which JACK delays one connection by a cycle: one
period (1.33 ms) of every figure, for both voices alike.

$breathvoice_table

## Breath play: what a long tone costs

\`bench/live/longtone.sh\`: one Xvfb display and one JACK server (dummy driver, 64 frames at
48 kHz). \`breathtone\` (bench/live/breathtone.c) holds \`d\` (note 72) through XTest and
breathes a long tone: a swell over 200 ms, then a vibrato of +-6 at 5 Hz with +-1 of jitter
around 90. From a breath controller, quillhorn1 runs with \`--breath midi\` and the probe
sends controller 2 ${BENCH_TONE_RATE:-1000} times a second, each value at its own frame; into
the microphone, with \`--breath mic\`, its breath input is fed the probe's noise shaped by the
same breath instead of the server's silent capture port (the noise floor measured on the
probe's hiss first). For comparison, the fingering held without breath. quillhorn1's MIDI
output goes to the probe, which counts what arrives. From 1 s into each tone, every thread's
run time over ${BENCH_TONE_SECONDS:-10} s: the JACK process thread (the thread woken about once
per period), whose per-period wake-up every JACK client pays, and the program's own threads,
all the others. quillhorn1 writes its full log to a file. The goal is at most 1 % of a core for
the program's own threads.

$tone_table
EOF
echo "bench: table written to $output"
