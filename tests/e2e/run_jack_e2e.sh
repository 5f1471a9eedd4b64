#!/usr/bin/env bash
# End-to-end tests of the real quillhorn1 binary playing into real JACK clients, each case on
# its own Xvfb display with its own JACK server (dummy driver, no real-time scheduling, a name
# of its own, stopped afterwards).
#
#   run_jack_e2e.sh <case> <quillhorn1> <x11_client> <stamp_lines> <jack_send> <artefact dir> [<wav_level> [<jack_breath>]]
#
# Cases with jack_midi_dump as the destination (the app connects to it at start-up as the
# first listed output). Each one checks every byte the app sends, in order, from start-up to
# exit, and the times between key events and messages:
#   play-asdf              hold a s d f for 300 ms and let go
#   legato                 hold j k l, let go of l (legato change to j k), let go of j k
#   focus-loss             hold a s d f, another window takes the keyboard focus
#   close-while-playing    hold a s d f, close the window
#   sigterm-while-playing  hold a s d f, SIGTERM
#   sigint-while-playing   hold a s d f, SIGINT (Ctrl-C)
#   display-killed-while-playing   hold a s d f, the X server killed (SIGKILL): the app writes
#                          its one line, ends the note, closes its port and exits with status 1
#   display-ended-while-playing    the same with the X server told to end (SIGTERM)
#   no-jack-library        the JACK library hidden from the app (a private mount namespace) while
#                          a server runs: the app starts with no devices, plays and quits
#   monitor-restart        hold a s d f, the monitor quits and a new one starts under the same
#                          name: the note sounds again on it by itself; the panel's output line
#                          names the output, then shows the no-output message (and screenshots)
#   jack-restart           hold a s d f, the JACK server stops and starts again: the app reopens
#                          its client and the connection, and the note sounds again
#   pedal                  a JACK MIDI source (jack_send) is the expression pedal: its
#                          controller 11 moves the expression slider, which sends controller 11
#
# Cases with FluidSynth as the destination, its audio recorded with jack_rec: the fundamental
# of the recorded sound, measured with aubiopitch, is the note's frequency within a quarter tone:
#   pitch-low      , m n      -> 50 (d2 as the app names it, 146.8 Hz)
#   pitch-middle   j k l      -> 62 (d3, 293.7 Hz)
#   pitch-high     r          -> 84 (c5, 1046.5 Hz)
#   pitch-tenor    9, then j k l with the Bb tenor transposition (+10) -> 72 (c4, 523.3 Hz)
# The case with no MIDI destination at all, where the app plays its built-in synthesizer into its
# own JACK audio ports (quillhorn1:out_left and out_right), recorded with jack_rec:
#   builtin-synth  start-up picks "Built-in Synth"; a s d f sounds 68 (415.3 Hz) within a quarter
#                  tone while held, silence (below -60 dBFS, measured with wav_level) after the
#                  release, and closing the window while a s d f is held leaves silence
#   builtin-jack-restart   the app's own port quillhorn1:midi_out carries what the built-in synth
#                          plays; the server restarts while a s d f is held: the built-in synth's
#                          audio ports come back connected and the held note sounds through them
# A note's frequency is 440 Hz x 2^((note - 69) / 12). The fingerings are ones whose
# sound in this sound font has a clear fundamental: its piano sample for note 68 (a s d f)
# sounds an octave high, so that chord would test the sound font, not the app.
#
# Breath play (--breath midi or mic): the held fingering chooses the note and the breath starts
# and ends it; the breath level goes out as controller 2 on channel 1, changes only:
#   breath-midi    jack_send is the breath controller (controller 2 on channel 4), jack_midi_dump
#                  the destination; every byte is checked. d held: nothing before breath; a slow
#                  rise 0 5 10 20 strikes 72 at 20, right after its controller, with the velocity
#                  the rise's speed gives; 40 80 40 10 6 keep it; 3 ends it (velocity 64) with d
#                  held; 10 starts nothing; a jump to 60 strikes it with velocity 127; f added
#                  while blowing is a legato change to 69 (d f), its note-on before 72's note-off,
#                  at the breath's velocity; letting go of the keys ends 69 as
#                  it always does; breath 0 30 0 with no key held sends only the controller;
#                  d pressed while the breath blows (60) plays 72 at velocity 127 as the keys do
#   breath-midi-patchbay   the breath controller is jack_breath (output only), d held and
#                  breath 100 sounding 72: a patchbay (a jack_breath client that stays open)
#                  removes its connection to quillhorn1:midi_in: 72 ends and controller 2 goes back to 0 at once ("MIDI input
#                  connection removed: ...", "Breath source lost: ..."); an unrelated client
#                  appearing does not connect it again, and what it sends meanwhile plays nothing;
#                  the patchbay connects it again: breath 100 strikes 72 anew
#   breath-midi-connected-later   start-up finds no MIDI input; a breath controller connected
#                  to quillhorn1:midi_in afterwards (jack_connect) plays: breath 100 strikes 72
#   breath-midi-controller-quits   the breath controller's program quits while its breath 100
#                  sounds 72: a lost device as ever ("MIDI input lost: ...", one "Breath source
#                  lost: ..."), not a removed connection; 72 ends and controller 2 goes to 0
#   breath-midi-focus-loss, breath-midi-switched-off, breath-midi-quit   d held and breath 100
#                  (jack_breath) sounding 72, controller 2 at 100 (b0 02 64): another window
#                  taking the focus sends the 16-channel reset, then controller 2 at 0; the on
#                  switch clicked off ends 72 (velocity 64) and sends controllers 11 and 2 at 0;
#                  closing the window ends 72 and sends the channel-1 reset, then controller 2 at 0
#   breath-mic     jack_breath plays into quillhorn1:breath_in (start-up connects that port to
#                  system:capture_1, silent here, and says so in the log): the room's hiss at
#                  -80 dBFS, on which the noise floor is measured once the source is connected
#                  (digital silence is no floor). d held:
#                  three bursts of noise (300 ms at -20 dBFS) each strike 72, and their ends end
#                  it; controller 2 rises to 127 before the note-on and falls back to 0 after the
#                  note-off (the exact values vary); a burst with no key held moves only the
#                  controller
#   breath-mic-jack-restart   d held, a burst plays 72; the JACK server stops ("Breath
#                  microphone lost") and starts again: the microphone comes back connected to
#                  system:capture_1 ("Breath microphone back: ..."), measures its floor anew,
#                  nothing sounds by itself, and a burst plays 72 again
#   breath-mic-connected-later   the microphone listens to system:capture_1's silence for a
#                  second; then a source with the room's hiss at -55 dBFS is connected: d held,
#                  two seconds of the hiss send nothing; a breath over it (-10 dBFS) plays 72
#   breath-voice   no MIDI destination (the breath controller is jack_breath, which has no input
#                  port): the built-in synth plays a s d f (68), recorded with jack_rec: silent
#                  before any breath, at least 20 dB louder at breath 120 than at 20 (about 31 dB
#                  measured), silent once the breath is 0 with the keys still held
#   breath-voice-swell   as breath-voice: a s d f held, a slow swell from silence to full breath
#                  (struck softly, near velocity 40), then the breath stops and comes back in one
#                  reading (struck at 127): at full breath both sound equally loud (within 2 dB)
#   breath-voice-modelled   as breath-voice, with --voice modelled: start-up opens "Built-in Synth:
#                  saxophone (modelled)" (listed before "Built-in Synth"); a s d f (68) is
#                  silent before any breath, sounds 68 within 15 cents at breath 120 (aubiopitch),
#                  at least 15 dB louder than at breath 20, and leaves true silence (below
#                  -90 dBFS) half a second after the breath went to 0
#   breath-voice-modelled-mic   --voice modelled --breath mic: d (72) held, noise blown into the
#                  microphone sounds 72 on the modelled voice within 15 cents (aubiopitch); the
#                  silence after it ends the note and leaves true silence (below -90 dBFS)
#
# Exit status 77 (reported as skipped) when a tool is missing or an ALSA sequencer device
# would be listed before the JACK ports. Logs, the MIDI monitor's output, recordings and the
# measured delays (measured.txt) are kept in <artefact dir>/<case>/.

set -u

case_name=$1
app=$2
x11_client=$3
stamp_lines=$4
jack_send=$5
artefacts=$6/$case_name
wav_level=${7:-}
jack_breath=${8:-}

source "$(dirname "$0")/e2e_lib.sh"

skip() { echo "SKIP [$case_name]: $*"; exit 77; }

needed_tools=(jackd jack_lsp xdotool Xvfb)
case "$case_name" in
    pitch-*) needed_tools+=(fluidsynth jack_rec aubiopitch) ;;
    builtin-synth) needed_tools+=(jack_rec aubiopitch "$wav_level") ;;
    builtin-*) needed_tools+=(jack_rec "$wav_level" jack_midi_dump jack_connect stdbuf) ;;
    breath-mic*) needed_tools+=("$jack_breath" jack_connect jack_midi_dump stdbuf) ;;
    breath-voice|breath-voice-swell) needed_tools+=("$jack_breath" jack_rec "$wav_level") ;;
    breath-voice-modelled) needed_tools+=("$jack_breath" jack_rec aubiopitch "$wav_level") ;;
    breath-voice-modelled-mic) needed_tools+=("$jack_breath" jack_connect jack_rec aubiopitch "$wav_level") ;;
    *)       needed_tools+=(jack_midi_dump stdbuf) ;;
esac
for tool in "${needed_tools[@]}"; do
    command -v "$tool" >/dev/null 2>&1 || skip "$tool is not installed (scripts/setup.sh installs it)"
done

# JUCE lists the ALSA sequencer's ports before the JACK ports; with one present, the app
# would connect to it at start-up instead of the JACK client under test.
[ -e /dev/snd/seq ] && skip "this machine has an ALSA sequencer; start-up would not pick the JACK port"

measured=$artefacts/measured.txt
: > "$measured"

sample_rate=48000
period=256

#==============================================================================
# JACK

start_jack()
{
    export JACK_DEFAULT_SERVER="quill-e2e-$case_name-$$"
    export JACK_NO_START_SERVER=1
    jackd --no-realtime --sync -n "$JACK_DEFAULT_SERVER" -d dummy -r "$sample_rate" -p "$period" \
        >"$artefacts/jackd.log" 2>&1 &
    jack_server_pid=$!
    wait_for 20 'kill -0 "$jack_server_pid" 2>/dev/null && timeout 5 jack_lsp >/dev/null 2>&1' \
        || fail "jackd did not start (see $artefacts/jackd.log$(grep -q "Too many servers" "$artefacts/jackd.log" && echo "; JACK's registry is full of servers that were killed: with no jackd running, remove /dev/shm/jack-shm-registry"))"
    note "JACK server $JACK_DEFAULT_SERVER"
}

# The server goes first, before its clients: then it leaves at once, and they are told it
# went. (Stopped after them, it waits for each client that was stopped mid-cycle; and a
# server that is killed keeps its entry in JACK's registry of servers, which has room for
# eight.)
jack_server_pid=""
stop_jack()
{
    [ -n "$jack_server_pid" ] || return 0
    stop_process "$jack_server_pid" TERM 15
    jack_server_pid=""
    # Files the server's clients may leave behind, named after this server only; a server
    # started again under the same name must not find them.
    rm -f /dev/shm/jack_sem.*_"$JACK_DEFAULT_SERVER"_* 2>/dev/null
    return 0
}
before_stopping_processes() { stop_jack; }

# jack_lsp, bounded in time, tried again (for up to ten seconds) when it cannot reach the
# server, which happens now and then on a loaded machine; its complaints are kept.
list_ports()
{
    local tries=20
    while [ "$tries" -gt 0 ]; do
        timeout 5 jack_lsp "$@" 2>>"$artefacts/jack_lsp.stderr" && return 0
        sleep 0.5
        tries=$((tries - 1))
    done
    return 1
}

has_port() { list_ports | grep -q -x -F -- "$1"; }

# is_connected <output port> <input port>
is_connected() { list_ports -c | awk -v from="$1" -v to="   $2" '$0 !~ /^ / { port = $0 } port == from && $0 == to { found = 1 } END { exit ! found }'; }

#==============================================================================
# The MIDI monitor and what it received

dump_client=e2e_dump
dump_file=$artefacts/midi_dump.stamped.txt

start_dump()
{
    : > "$dump_file"
    # -a: each message with its frame time, counted from the monitor's start.
    stdbuf -oL jack_midi_dump -a "$dump_client" > >("$stamp_lines" > "$dump_file") 2>"$artefacts/midi_dump.stderr" &
    # On SIGTERM jack_midi_dump would leave without closing its client.
    dump_pid=$!
    track_process "$dump_pid" INT
    wait_for 20 'has_port "$dump_client:input"' || fail "jack_midi_dump's port did not appear"
}

# One line per received message: arrival time (microseconds), frame time, then the bytes in hex.
midi_messages()
{
    awk '$2 ~ /^[0-9]+:$/ {
            line = $1 " " substr ($2, 1, length ($2) - 1); count = 0
            for (i = 3; i <= NF && $i ~ /^[0-9a-f][0-9a-f]$/; i++) { line = line " " $i; count++ }
            if (count > 0) print line
         }' "$dump_file"
}

midi_count() { midi_messages | wc -l; }

# The bytes of every message so far, one message per line.
midi_bytes() { midi_messages | cut -d' ' -f3-; }

# Field 1 (arrival, microseconds) or 2 (frame time) of message n (from 1).
midi_field() { midi_messages | sed -n "$1p" | cut -d' ' -f"$2"; }

describe_failure()
{
    if [ -s "$dump_file" ]; then
        echo "---- every message received (arrival us, frame, bytes) ----"
        midi_messages
    fi
}

# expect_midi <seconds> <quiet seconds> <message>...
# Waits (at most the given seconds) until as many messages as expected have come, then for the
# quiet period, so that a message too many shows up too; then compares every byte of every
# message received so far with the expected list.
expect_midi()
{
    local seconds=$1 quiet=$2; shift 2
    local expected_count=$#
    wait_for "$seconds" '[ "$(midi_count)" -ge "$expected_count" ]'
    sleep "$quiet"

    local expected actual
    expected=$(printf '%s\n' "$@")
    actual=$(midi_bytes)
    if [ "$actual" != "$expected" ]; then
        echo "---- expected ----" >&2
        echo "$expected" >&2
        echo "---- received ----" >&2
        echo "$actual" >&2
        fail "the MIDI messages differ from the expected sequence (${expected_count} expected, $(midi_count) received)"
    fi
}

#==============================================================================
# Times

# Arrival time (microseconds) of the first log line at or after the given time that starts with
# the given text; empty when there is none.
log_time()
{
    local after=$1 prefix=$2
    awk -v after="$after" -v prefix="$prefix" '
        $1 >= after { text = substr ($0, length ($1) + 2); if (index (text, prefix) == 1) { print $1; exit } }' \
        "$app_timed_log"
}

wait_for_log_time()
{
    local after=$1 prefix=$2 found=""
    wait_for 10 'found=$(log_time "$after" "$prefix"); [ -n "$found" ]' || fail "no log line \"$prefix\""
    echo "$found"
}

now_us() { "$stamp_lines" --now; }

# When the app opened the fingering window of the first key that went down at or after the given
# time, in microseconds; empty when it has not. The time is the app's own reading from its
# "Starting dynamic fingering window at" line (milliseconds of the same monotonic clock, kept in
# 32 bits), not the line's arrival: the log reaches the stamping reader through a pipe and a tee,
# which under load may run tens of milliseconds late, and a late key line would make the keys
# look later than they went down. Windows opened before that time whose lines come late (the
# closings a held chord owes are written together) are passed over.
window_opened_us()
{
    awk -v after="$1" -v prefix="Starting dynamic fingering window at " '
        $1 >= after {
            text = substr ($0, length ($1) + 2)
            if (index (text, prefix) != 1) next
            arrived = int ($1 / 1000); behind = (arrived - $NF) % 4294967296
            if (behind < 0) behind += 4294967296
            opened = (arrived - behind) * 1000
            if (opened + 1000 > after) { printf "%.0f\n", opened; exit }
        }' "$app_timed_log"
}

wait_for_window_opened_us()
{
    local after=$1 found=""
    wait_for 10 'found=$(window_opened_us "$after"); [ -n "$found" ]' || fail "no fingering window opened"
    echo "$found"
}

# Milliseconds between two arrival times, and between the frame times of two messages.
ms_between() { echo $(( ($2 - $1) / 1000 )); }
frames_ms() { echo $(( ($(midi_field "$2" 2) - $(midi_field "$1" 2)) * 1000 / sample_rate )); }

# assert_within <what> <ms> <min> <max>: records the value and checks the bounds.
assert_within()
{
    local what=$1 value=$2 min=$3 max=$4
    echo "$what: $value ms" >> "$measured"
    note "$what: $value ms (expected $min to $max)"
    [ "$value" -ge "$min" ] && [ "$value" -le "$max" ] || fail "$what was $value ms, expected $min to $max ms"
}

#==============================================================================
# Playing

press() { xdotool keydown --delay 0 "$@"; }
release() { xdotool keyup --delay 0 "$@"; }

# MIDI messages the rules give, in jack_midi_dump's spelling.
note_on()  { printf '90 %02x %02x' "$1" "$2"; }
note_off() { printf '80 %02x %02x' "$1" "$2"; }
channel_reset() # controllers 123, 120, 123 on one channel (1 to 16)
{
    local status; status=$(printf 'b%x' $(( $1 - 1 )))
    echo "$status 7b 00"; echo "$status 78 00"; echo "$status 7b 00"
}

mapfile -t reset_channel_1 < <(channel_reset 1)
# A focus loss with an open output: all 16 channels, then the cleanup's channel-1 reset.
mapfile -t focus_loss_reset < <(for channel in $(seq 1 16); do channel_reset "$channel"; done; channel_reset 1)

# Every message the app is expected to have sent so far, in order. Each step appends what the
# rules give and checks the whole list against what the monitor received.
sent=()

# expect_sent <seconds> <quiet seconds>: expect_midi with the list above.
expect_sent() { expect_midi "$1" "$2" "${sent[@]}"; }

# Position (from 1) of the last message in sent.
last_sent() { echo "${#sent[@]}"; }

# Starts the app, checks that it connected to the given JACK port at start-up, and clicks into it.
start_app_connected_to()
{
    local port=$1
    start_app
    wait_for 20 'has_line "STARTUP CHECK: wert mapped to note 80"' || fail "start-up did not finish"
    wait_for 10 'has_line "MIDI Output Device Opened: JACK: $port"' \
        || fail "the app did not open JACK: $port at start-up"
    assert_lines_in_order \
        "Available MIDI Output Devices:" \
        "0: JACK: $port" \
        "Device 0: \"JACK: $port\" ID: jack:$port" \
        "Auto-selection result: FAILED" \
        "MIDI Output Device Opened: JACK: $port"
    wait_for 5 'has_port "quillhorn1:midi_out"' || fail "the app's JACK output port is missing"
    wait_for 5 'is_connected quillhorn1:midi_out "$port"' || fail "quillhorn1:midi_out is not connected to $port"
    focus_window
    # Past the delayed focus call too.
    sleep 0.5

    # Start-up and the click send nothing, except that without a window manager the X focus
    # may flicker once while the window and the delayed focus call settle; every focus loss
    # with the output open sends its reset.
    local losses
    losses=$(grep -c -x -F "Focus lost! Performing EMERGENCY MIDI cleanup to prevent stuck notes in other apps..." "$app_log")
    [ "$losses" -le 1 ] || fail "the focus went $losses times during start-up"
    [ "$losses" -eq 0 ] || note "the X focus flickered during start-up"
    local i
    for ((i = 0; i < losses; i++)); do sent+=("${focus_loss_reset[@]}"); done
    [ ! -f "$dump_file" ] || expect_sent 2 0.3
}

# press_chord <note> <last key> <keys...>: holds the keys until the note sounds as the first
# note (nothing sounded before); leaves them held. The chord is resolved once its window of one
# latency (30 ms) has passed, and its note is queued for one latency more: the guarded note-on
# releases the note (velocity 0) and strikes it (velocity 70) about two latencies after the
# last key went down.
press_chord()
{
    local note=$1 last_key=$2; shift 2
    local start; start=$(now_us)
    press "$@"
    sent+=("$(note_off "$note" 0)" "$(note_on "$note" 70)")
    expect_sent 5 0
    wait_for_log_time "$start" "Key Pressed: $last_key |" > /dev/null
    local pressed; pressed=$(wait_for_window_opened_us "$start")
    local on; on=$(last_sent)
    assert_within "keys down to note-on $note" "$(ms_between "$pressed" "$(midi_field "$on" 1)")" 40 400
    assert_within "note-off $note (velocity 0) to note-on $note" "$(frames_ms $((on - 1)) "$on")" 0 6
}

# let_go_of_all <note> <keys...>: lets go of every held key while the note sounds (nothing
# else held, no hold on) and checks the note-offs that follow, all with velocity 64:
#   - the key-state handler's release, once for each key-state change that finds no key held
#     while the note is still current. Keys let go together reach the handler as one change or
#     as several, depending on how fast the app reads the key state, so this is counted from
#     the handler's log line;
#   - the resolver's natural release in the scheduler's next tick outside the release buffer,
#     after which the note is no longer current;
#   - the stuck-note watch saw the note unprotected in the first tick after the keys went and
#     scheduled its missing note-off three latencies (90 ms) later: it goes out from the
#     scheduled record and again from the pending slot, unless a later key-state release
#     cancelled the pending one.
let_go_of_all()
{
    local note=$1; shift
    local start; start=$(now_us)
    release "$@"

    wait_for_log_time "$start" "Processing tracked note-off for note $note" > /dev/null
    sleep 0.1
    count_lines() { awk -v after="$start" -v line="$1" '$1 >= after && substr ($0, length ($1) + 2) == line' "$app_timed_log" | wc -l; }
    local direct natural tracked pending
    direct=$(count_lines "All keys released - releasing note: $note")
    natural=$(count_lines "Note Off with natural release: $note")
    tracked=$(count_lines "Processing tracked note-off for note $note")
    pending=$(count_lines "Fixed-latency note off: $note")
    note "releases of $note: $direct by the key-state handler, $natural natural, $tracked + $pending missing"
    [ "$direct" -ge 1 ] && [ "$direct" -le "$#" ] || fail "$direct key-state releases of $note for $# keys"
    [ "$natural" -eq 1 ] || fail "$natural natural releases of $note"
    [ "$tracked" -eq 1 ] && [ "$pending" -le 1 ] || fail "the missing note-off for $note went out $tracked + $pending times"

    local first=$(( $(last_sent) + 1 )) i
    for ((i = 0; i < direct + natural + tracked + pending; i++)); do sent+=("$(note_off "$note" 64)"); done
    expect_sent 5 0.6

    local last; last=$(last_sent)
    assert_within "keys up to first note-off $note" "$(ms_between "$start" "$(midi_field "$first" 1)")" 0 300
    local scheduled
    scheduled=$(wait_for_log_time "$start" "SAFETY CHECK: Scheduling missing note-off for note $note in 90ms")
    assert_within "missing note-off for $note scheduled to sent" "$(ms_between "$scheduled" "$(midi_field "$last" 1)")" 70 400
    if [ "$pending" -eq 1 ]; then
        assert_within "the missing note-off's two messages" "$(frames_ms $((last - 1)) "$last")" 0 6
    fi
}

# Quits the app through the given action while note 68 sounds from a s d f and checks what the
# destructor's cleanup sends before the output closes: note-off 68 velocity 0 (the current
# note), note-off 68 velocity 64 (the tracked note), then the channel-1 reset.
quit_while_playing()
{
    local how=$1
    start_app_connected_to "$dump_client:input"
    press_chord 68 f a s d f
    sleep 0.3

    local asked; asked=$(now_us)
    case "$how" in
        close)   "$x11_client" close "$window_id" || fail "could not send WM_DELETE_WINDOW" ;;
        SIGTERM) kill -TERM "$app_pid" ;;
        SIGINT)  kill -INT "$app_pid" ;;
    esac
    expect_clean_exit
    [ "$how" = close ] || has_line "Quit requested by $how" || fail "no line about the quit request by $how"
    assert_lines_in_order \
        "MIDI Cleanup: Releasing last played note: 68" \
        "MIDI Cleanup: Releasing tracked note: 68" \
        "MIDI Cleanup: Reset sequence completed" \
        "~MainComponent: Performed full MIDI cleanup on destruction"

    # Every message reached the monitor before the app's port went away.
    local first=$(( $(last_sent) + 1 ))
    sent+=("$(note_off 68 0)" "$(note_off 68 64)" "${reset_channel_1[@]}")
    expect_sent 5 0.3
    assert_within "quit request ($how) to note-off 68" "$(ms_between "$asked" "$(midi_field "$first" 1)")" 0 3000
    local ports; ports=$(list_ports) || fail "jack_lsp cannot reach the server"
    ! grep -q -x -F "quillhorn1:midi_out" <<< "$ports" || fail "the app's JACK port outlived the app"
}

# Ends the X server with the given signal while note 68 sounds from a s d f: the app cannot
# close its window any more, yet it ends the note through the destructor's cleanup, writes one
# line and exits with status 1.
display_lost_while_playing()
{
    local signal=$1 lost="Display connection lost: releasing every note and exiting"
    start_app_connected_to "$dump_client:input"
    press_chord 68 f a s d f
    sleep 0.3

    local display_number=${DISPLAY#:}
    local asked; asked=$(now_us)
    kill -"$signal" "$xvfb_pid"
    wait "$xvfb_pid" 2>/dev/null
    xvfb_pid=""
    # A killed server leaves its lock and socket behind.
    rm -f "/tmp/.X$display_number-lock" "/tmp/.X11-unix/X$display_number"

    wait_for 20 '! app_running' || fail "the app did not end after the X server went"
    wait "$app_pid"
    local status=$?
    app_pid=""
    [ "$status" -eq 1 ] || fail "exit status $status, expected 1"
    wait_for 5 'has_line "~MainComponent: Performed full MIDI cleanup on destruction"' || fail "the cleanup did not finish"
    [ "$(grep -c -x -F "$lost" "$app_log")" -eq 1 ] || fail "the line \"$lost\" is not there exactly once"
    assert_lines_in_order \
        "$lost" \
        "MIDI Cleanup: Releasing last played note: 68" \
        "MIDI Cleanup: Releasing tracked note: 68" \
        "MIDI Cleanup: Reset sequence completed" \
        "~MainComponent: Performed full MIDI cleanup on destruction"
    grep -q "JUCE Assertion failure" "$app_err" "$app_log" && fail "a JUCE assertion fired"

    # Every message reached the monitor before the app's port went away.
    local first=$(( $(last_sent) + 1 ))
    sent+=("$(note_off 68 0)" "$(note_off 68 64)" "${reset_channel_1[@]}")
    expect_sent 5 0.3
    assert_within "X server $signal to note-off 68" "$(ms_between "$asked" "$(midi_field "$first" 1)")" 0 3000
    wait_for 5 '! list_ports | grep -q -x -F "quillhorn1:midi_out"' || fail "the app's JACK port outlived the app"
}

#==============================================================================
# Pitch

synth_client=e2e_synth

start_synth()
{
    local soundfont=/usr/share/sounds/sf2/TimGM6mb.sf2
    [ -f "$soundfont" ] || skip "the TimGM6mb sound font is not installed (scripts/setup.sh installs it)"
    # Its shell reads commands from a FIFO held open here, so it stays up until told to quit.
    mkfifo "$artefacts/synth.commands"
    fluidsynth -a jack -m jack -r "$sample_rate" -g 1.0 \
        -o audio.jack.id="$synth_client" -o midi.jack.id="$synth_client" -o audio.jack.autoconnect=0 \
        -o synth.reverb.active=0 -o synth.chorus.active=0 \
        "$soundfont" <"$artefacts/synth.commands" >"$artefacts/fluidsynth.log" 2>&1 &
    synth_pid=$!
    track_process "$synth_pid" TERM 5
    exec 7>"$artefacts/synth.commands"
    wait_for 20 'has_port "$synth_client:midi_00"' || fail "FluidSynth's MIDI port did not appear"
    wait_for 10 'has_port "$synth_client:left"' || fail "FluidSynth's audio port did not appear"
}

# Lets the synth leave the JACK server by itself.
stop_synth()
{
    echo quit >&7
    wait_for 5 '! kill -0 "$synth_pid" 2>/dev/null' || note "FluidSynth did not quit by itself"
}

# 440 Hz at note 69, twelve equal steps per octave.
frequency_of() { awk -v n="$1" 'BEGIN { printf "%.2f\n", 440 * 2 ^ ((n - 69) / 12) }'; }

# median_pitch_of <wav> <from seconds>: aubiopitch prints "time frequency" per analysis frame;
# frames before the given time (the attack) and unvoiced ones are left out, and the median of
# the rest is the pitch (empty when none has one). The silence gate is low: the high notes of
# the sound font fade fast, and the recordings have no noise. The frames are kept beside the wav.
median_pitch_of()
{
    local frames=${1%.wav}.pitch.txt
    aubiopitch -i "$1" -p yinfft -u freq -s -100 > "$frames" 2>"$artefacts/aubiopitch.log" \
        || fail "aubiopitch failed on $1"
    awk -v from="$2" '$1 >= from && $2 > 20 { print $2 }' "$frames" | sort -n \
        | awk '{ values[NR] = $1 } END { if (NR > 0) print values[int ((NR + 1) / 2)] }'
}

# record <name>: a second of quillhorn1's own left audio port, to <artefact dir>/<name>.wav.
record() { jack_rec -f "$artefacts/$1.wav" -d 1 -b 16 quillhorn1:out_left >"$artefacts/jack_rec-$1.log" 2>&1 || fail "jack_rec failed (see $artefacts/jack_rec-$1.log)"; }

# How many frames of median_pitch_of's analysis had a pitch.
voiced_frames_of() { awk -v from="$2" '$1 >= from && $2 > 20' "${1%.wav}.pitch.txt" | wc -l; }

# cents_from_note <Hz> <note>: how far the frequency lies from the note, in whole cents.
cents_from_note() { awk -v m="$1" -v e="$(frequency_of "$2")" 'BEGIN { printf "%d\n", 1200 * log (m / e) / log (2) }'; }

# The port whose sound play_and_measure records.
record_port=$synth_client:left

# play_and_measure <note> <keys...>: holds the keys, records a second of the synth's sound while
# the note sounds, lets go, and checks the measured fundamental.
play_and_measure()
{
    local note=$1; shift
    local wav=$artefacts/note-$note.wav

    local start; start=$(now_us)
    press "$@"
    local on; on=$(wait_for_log_time "$start" "Fixed-latency note on (commit-once-queued): $note (velocity: 70)")
    # The synth's sound is not stamped on arrival: the note-on's time is its log line's.
    local pressed; pressed=$(wait_for_window_opened_us "$start")
    assert_within "keys down to note-on $note (app log)" "$(ms_between "$pressed" "$on")" 40 400
    jack_rec -f "$wav" -d 1 -b 16 "$record_port" >"$artefacts/jack_rec.log" 2>&1 \
        || fail "jack_rec failed (see $artefacts/jack_rec.log)"
    release "$@"

    # The attack (the first 50 ms) is left out of the pitch.
    local measured_hz expected_hz cents voiced
    measured_hz=$(median_pitch_of "$wav" 0.05)
    voiced=$(voiced_frames_of "$wav" 0.05)
    [ "$voiced" -ge 10 ] || fail "only $voiced analysis frames of the recording of note $note have a pitch"
    expected_hz=$(frequency_of "$note")
    cents=$(cents_from_note "$measured_hz" "$note")
    echo "note $note: expected $expected_hz Hz, measured $measured_hz Hz ($cents cents, median of $voiced frames)" >> "$measured"
    note "note $note: expected $expected_hz Hz, measured $measured_hz Hz ($cents cents, median of $voiced frames)"
    [ "${cents#-}" -le 50 ] || fail "note $note sounded at $measured_hz Hz, $cents cents from $expected_hz Hz"
}

pitch_case()
{
    local note=$1; shift
    start_jack
    start_synth
    start_app_connected_to "$synth_client:midi_00"
    play_and_measure "$note" "$@"
    close_and_expect_clean_exit
    stop_synth
}

# level_of <wav> [from] [to]: "peak <dB> rms <dB> seconds <s>" of the recording (wav_level).
level_of() { "$wav_level" "$@" || fail "wav_level cannot read $1"; }
peak_of() { level_of "$@" | awk '{ print $2 }'; }
rms_of() { level_of "$@" | awk '{ print $4 }'; }

# below_db <level> <dB>: true when the level is below the bound.
below_db() { awk -v level="$1" -v bound="$2" 'BEGIN { exit ! (level < bound) }'; }

#==============================================================================
# Sources: a MIDI controller and a microphone's sound

# start_midi_source <client name> [output-only]: another client's MIDI output port
# "<name>:midi_out", fed through a FIFO held open on descriptor 8 (one message per line, in
# hex). jack_send's client also has an input port, which start-up would take for the MIDI
# destination when it is listed first; jack_breath's (output-only) has none.
start_midi_source()
{
    midi_source=$1
    midi_source_log=$artefacts/$midi_source.log
    mkfifo "$artefacts/$midi_source.commands"
    if [ "${2:-}" = output-only ]; then
        "$jack_breath" "$midi_source" midi <"$artefacts/$midi_source.commands" >"$midi_source_log" 2>&1 &
        midi_source_says=done
    else
        "$jack_send" "$midi_source" <"$artefacts/$midi_source.commands" >"$midi_source_log" 2>&1 &
        midi_source_says=sent
    fi
    midi_source_pid=$!
    track_process "$midi_source_pid" TERM 5
    exec 8>"$artefacts/$midi_source.commands"
    wait_for 10 'has_port "$midi_source:midi_out"' || fail "the port $midi_source:midi_out did not appear"
}

# source_says <log> <word> <count>: waits until the source has printed the word that many times.
source_says()
{
    local said_log=$1 word=$2 count=$3
    wait_for 5 '[ "$(grep -c -x "$word" "$said_log")" -ge "$count" ]'
}

# send_midi <message>: the MIDI source sends one message and says so.
send_midi()
{
    local before; before=$(grep -c -x "$midi_source_says" "$midi_source_log")
    echo "$1" >&8
    source_says "$midi_source_log" "$midi_source_says" $((before + 1)) || fail "the MIDI source could not send $1"
}

# The sources leave before the server stops: a client leaving while the server shuts down holds
# it up until it is killed, and a killed server keeps its registry entry. jack_breath is told to
# quit: processes started after it (the app, a monitor) hold its FIFO open too, so closing it
# here does not end its input.
stop_midi_source()
{
    [ "$midi_source_says" = done ] && echo quit >&8
    exec 8>&-
    wait_for 5 '! kill -0 "$midi_source_pid" 2>/dev/null' || fail "the MIDI source $midi_source did not leave"
}

# start_sound_source <client name>: a microphone's sound, the output port "<name>:out" of
# jack_breath, playing silence until told otherwise through a FIFO held open on descriptor 9.
start_sound_source()
{
    sound_source=$1
    sound_source_log=$artefacts/$sound_source.log
    [ -p "$artefacts/$sound_source.commands" ] || mkfifo "$artefacts/$sound_source.commands"
    "$jack_breath" "$sound_source" audio <"$artefacts/$sound_source.commands" >"$sound_source_log" 2>&1 &
    sound_source_pid=$!
    track_process "$sound_source_pid" TERM 5
    exec 9>"$artefacts/$sound_source.commands"
    wait_for 10 'has_port "$sound_source:out"' || fail "the port $sound_source:out did not appear"
}

# play_sound <"noise <dBFS>" or "silence">: the sound source plays it from its next cycle on;
# returns once it does.
play_sound()
{
    local before; before=$(grep -c -x done "$sound_source_log")
    echo "$1" >&9
    source_says "$sound_source_log" done $((before + 1)) || fail "the sound source did not play \"$1\""
}

stop_sound_source()
{
    echo quit >&9
    exec 9>&-
    wait_for 5 '! kill -0 "$sound_source_pid" 2>/dev/null' || fail "the sound source $sound_source did not leave"
}

#==============================================================================
# Breath

# The breath controller value the app sent last on channel 1 (-1: none yet), and the pause
# after each value the breath controller sends, long enough for the app to read each one alone.
breath_sent=-1
breath_step=0.4

# breathe <value>...: the breath controller (controller 2, channel 4) sends each value in turn,
# a pause after each. Every change goes out as controller 2 on channel 1: it is added to sent.
breathe()
{
    local value
    for value in "$@"; do
        send_midi "$(printf 'b3 02 %02x' "$value")"
        if [ "$value" -ne "$breath_sent" ]; then
            sent+=("$(printf 'b0 02 %02x' "$value")")
            breath_sent=$value
        fi
        sleep "$breath_step"
    done
}

# The breath-voice phrase: a s d f (68) held without breath (recorded as no-breath), a soft
# breath (soft), a strong one (strong), and the breath ended with the keys still held (after).
# Sets quiet (peak without breath), soft and strong (their rms), gain (strong over soft, dB) and
# after (peak once the breath ended).
play_soft_and_strong_breath()
{
    press a s d f
    wait_for 5 'has_line "Breath: note 68 waits for breath"' || fail "a s d f did not choose 68"
    record no-breath
    breathe 20
    wait_for 5 'grep -q "^Breath onset: note on 68 " "$app_log"' || fail "breath 20 did not start 68"
    record soft
    breathe 120
    record strong
    # The note ends with the breath, the keys still held.
    breathe 0
    wait_for 5 'has_line "Breath released: note off 68"' || fail "no line \"Breath released: note off 68\""
    sleep 0.5
    record after
    release f d s a

    quiet=$(peak_of "$artefacts/no-breath.wav")
    soft=$(rms_of "$artefacts/soft.wav" 0.1 0.9)
    strong=$(rms_of "$artefacts/strong.wav" 0.1 0.9)
    after=$(peak_of "$artefacts/after.wav")
    gain=$(awk -v a="$soft" -v b="$strong" 'BEGIN { printf "%.1f\n", b - a }')
}

# onset_velocity <levels risen> <ms>: the velocity of a breath onset after that rise: 40 plus
# 30 for each level per millisecond, the rise timed from its first reading plus 1 ms, up to 127.
onset_velocity()
{
    awk -v risen="$1" -v ms="$2" 'BEGIN { v = 40 + int ((2 * risen * 30 + ms + 1) / (2 * (ms + 1))); print (v > 127 ? 127 : v) }'
}

# The velocity of the latest "Breath onset: note on <note>" line of the log.
logged_onset_velocity()
{
    grep "^Breath onset: note on $1 (velocity: [0-9]*)\$" "$app_log" | tail -n 1 | sed 's/.*velocity: \([0-9]*\))$/\1/'
}

# Position (from 1) in sent of the last breath controller message with the given value.
sent_position_of()
{
    local i
    for ((i = ${#sent[@]} - 1; i >= 0; i--)); do
        [ "${sent[i]}" = "$1" ] && { echo $((i + 1)); return 0; }
    done
    fail "\"$1\" was not sent"
}

# check_breath_burst <first message> <note>: what the app sent from the given message on, for
# one breath that rose and ended (from a microphone, so the exact levels vary), read in order:
#   - controller 2 on channel 1, changes only, rising to 127 and falling back to 0, its last
#     message;
#   - with a note (not -1): the guarded note-on (note-off velocity 0, then the note-on with a
#     velocity of at least 40) right after the first value of 12 or more, and the note-off
#     (velocity 64) right after the first value below 6 once it sounded;
#   - nothing else.
# Prints what is wrong, or nothing.
check_breath_burst()
{
    midi_bytes | tail -n +"$1" | awk -v note="$(printf '%02x' "$2")" -v with_note=$(( $2 >= 0 )) '
        function hex(text) { return index ("0123456789abcdef", substr (text, 1, 1)) * 16 + index ("0123456789abcdef", substr (text, 2, 1)) - 17 }
        function wrong(text) { if (problem == "") problem = "message " NR ": " text }
        BEGIN { previous = -1; peak = -1; state = "before" }
        {
            if ($1 == "b0" && $2 == "02") {
                value = hex($3)
                if (state == "strike" || state == "struck" || state == "release") wrong("controller 2 came between a value and its note message")
                if (value == previous) wrong("controller 2 sent " $3 " twice in a row")
                if (peak < 127 && value < previous) wrong("controller 2 fell to " value " before it reached 127")
                if (peak == 127 && value > previous) wrong("controller 2 rose to " value " after 127")
                if (value > peak) peak = value
                if (with_note && state == "before" && value >= 12) state = "strike"
                if (with_note && state == "sounding" && value < 6) state = "release"
                previous = value
                next
            }
            if (state == "strike" && $0 == "80 " note " 00") { state = "struck"; next }
            if (state == "struck" && $1 == "90" && $2 == note && hex($3) >= 40) { state = "sounding"; velocity = hex($3); next }
            if (state == "release" && $0 == "80 " note " 40") { state = "after"; next }
            wrong("unexpected \"" $0 "\" (" state ")")
        }
        END {
            if (NR == 0) wrong("nothing was sent")
            if (peak != 127) wrong("controller 2 rose only to " peak)
            if (previous != 0) wrong("controller 2 ended at " previous ", not 0")
            if (with_note && state != "after") wrong("the note did not start and end in order (" state " at the end)")
            print problem
        }'
}

# The app started with --breath mic, playing into the MIDI monitor, and the sound source
# connected to its microphone port next to the capture port start-up connected it to, playing
# the room's hiss.
start_app_listening()
{
    start_sound_source e2e_mic
    app_args=(--breath mic)
    start_app_connected_to "$dump_client:input"
    check_microphone_at_startup
    play_sound "$room_hiss"
    connect_sound_source
}

check_microphone_at_startup()
{
    has_line "Breath source: mic" || fail "no line \"Breath source: mic\""
    has_line "Breath microphone: JACK quillhorn1:breath_in <- system:capture_1" \
        || fail "the microphone is not the JACK port quillhorn1:breath_in connected to system:capture_1"
    wait_for 5 'is_connected system:capture_1 quillhorn1:breath_in' || fail "system:capture_1 is not connected to quillhorn1:breath_in"
}

# The room's hiss a microphone's source plays: the noise floor is measured on it (400 ms from
# the source's connection; digital silence is no floor), and the bursts end back in silence.
room_hiss="noise -80"

# connect_sound_source: the source is connected to the microphone port; returns once the new
# noise floor is measured.
connect_sound_source()
{
    timeout 5 jack_connect "$sound_source:out" quillhorn1:breath_in || fail "cannot connect $sound_source:out to quillhorn1:breath_in"
    wait_for 5 'is_connected "$sound_source:out" quillhorn1:breath_in' || fail "$sound_source:out is not connected to quillhorn1:breath_in"
    sleep 0.6
}

# breath_burst <label> <note or -1> [<sound> [<after>]]: 300 ms of noise (at -20 dBFS unless
# given) into the microphone, then silence (or the sound given after); checks what the app sent
# meanwhile (check_breath_burst) and, with a note, the delays from the noise to the note-on and
# from its end to the note-off, and one more line of each kind in the log.
breath_burst()
{
    local label=$1 note=$2 sound=${3:-noise -20} after=${4:-silence}
    local onsets releases first started ended problem
    onsets=$(grep -c "^Breath onset: note on $note (velocity: [0-9]*)\$" "$app_log")
    releases=$(grep -c -x -F "Breath released: note off $note" "$app_log")
    first=$(( $(midi_count) + 1 ))
    started=$(now_us)
    play_sound "$sound"
    sleep 0.3
    ended=$(now_us)
    play_sound "$after"
    wait_for 5 '[ "$(midi_count)" -gt "$first" ] && [ "$(midi_bytes | tail -n 1)" = "b0 02 00" ]' \
        || fail "$label: controller 2 did not come back to 0"
    sleep 0.5
    problem=$(check_breath_burst "$first" "$note")
    [ -z "$problem" ] || { midi_messages | tail -n +"$first" >&2; fail "$label: $problem"; }
    # What came is what was expected: the list of messages goes on from there.
    mapfile -t sent < <(midi_bytes)
    [ "$note" -ge 0 ] || return 0

    local hex on off
    hex=$(printf '%02x' "$note")
    on=$(midi_bytes | tail -n +"$first" | grep -n "^90 $hex " | cut -d: -f1)
    off=$(midi_bytes | tail -n +"$first" | grep -n "^80 $hex 40\$" | cut -d: -f1)
    assert_within "$label: noise to note-on $note" "$(ms_between "$started" "$(midi_field $((first + on - 1)) 1)")" 0 300
    assert_within "$label: silence to note-off $note" "$(ms_between "$ended" "$(midi_field $((first + off - 1)) 1)")" 0 400
    [ "$(grep -c "^Breath onset: note on $note (velocity: [0-9]*)\$" "$app_log")" -eq $((onsets + 1)) ] || fail "$label: not one more onset line"
    [ "$(grep -c -x -F "Breath released: note off $note" "$app_log")" -eq $((releases + 1)) ] || fail "$label: not one more release line"
}

# The app started with --breath midi, the breath controller jack_breath (output only): d held
# and breath 100 sound 72, controller 2 at 100 before its note-on.
start_breath_sounding_72()
{
    start_midi_source e2e_breath output-only
    app_args=(--breath midi)
    start_app_connected_to "$dump_client:input"
    has_line "MIDI Input initialized: JACK: e2e_breath:midi_out" || fail "start-up did not open the breath controller"
    wait_for 5 'is_connected e2e_breath:midi_out quillhorn1:midi_in' || fail "the breath controller is not connected to quillhorn1:midi_in"
    press d
    wait_for 5 'has_line "Breath: note 72 waits for breath"' || fail "d did not choose 72"
    sleep 0.3
    expect_sent 2 0.3
    breathe 100
    sent+=("$(note_off 72 0)" "$(note_on 72 127)")
    expect_sent 5 0.3
}

# Nothing more comes, and the close sends only the channel-1 reset.
end_breath_mic_case()
{
    expect_sent 2 0.3
    close_and_expect_clean_exit
    sent+=("${reset_channel_1[@]}")
    expect_sent 5 0.3
    stop_sound_source
}

#==============================================================================
start_display
# Keys held in these cases would otherwise repeat; the controls case plays with the repeat on,
# as a player's keyboard does.
if [ "$case_name" != controls-while-playing ] && [ "$case_name" != hold-with-repeat ]; then
    "$x11_client" autorepeat-off || fail "could not switch the key auto-repeat off"
fi

# click_at <x> <y>: a click at a point of the window (window coordinates).
click_at()
{
    local X Y WIDTH HEIGHT
    eval "$(xdotool getwindowgeometry --shell "$window_id")"
    xdotool mousemove --sync $((X + $1)) $((Y + $2)) click 1
}

case "$case_name" in
    play-asdf)
        start_jack
        start_dump
        start_app_connected_to "$dump_client:input"
        press_chord 68 f a s d f
        sleep 0.3
        let_go_of_all 68 f d s a

        # Nothing sounds any more; the destructor's cleanup sends only the channel-1 reset.
        close_and_expect_clean_exit
        sent+=("${reset_channel_1[@]}")
        expect_sent 5 0.3
        ;;

    hold-with-repeat)
        # A chord held for two seconds with the key auto-repeat on, as on a player's desktop. The
        # repeats and the fingering window's closings (which the program sleeps through once the
        # chord has settled) send nothing; every closing is still logged, and letting go ends
        # the note as at once as ever.
        "$x11_client" autorepeat-on || fail "could not switch the key auto-repeat on"
        start_jack
        start_dump
        start_app_connected_to "$dump_client:input"
        press_chord 68 f a s d f
        sleep 2
        expect_sent 5 0.3
        repeats=$(grep -c "^Key Pressed: f " "$app_log")
        closings=$(grep -c "^Holding same note: 68$" "$app_log")
        [ "$repeats" -ge 10 ] || fail "the held f repeated $repeats times in 2 s"
        [ "$closings" -ge 40 ] || fail "only $closings closings held 68 in 2 s"
        note "f repeated $repeats times; $closings closings held 68"
        let_go_of_all 68 f d s a
        close_and_expect_clean_exit
        sent+=("${reset_channel_1[@]}")
        expect_sent 5 0.3
        ;;

    legato)
        start_jack
        start_dump
        start_app_connected_to "$dump_client:input"
        press_chord 62 l j k l
        sleep 0.3

        # Letting go of l leaves j k (64): one latency later the change goes out at once as a
        # legato: the guarded note-on releases the old note (velocity 0) and the new one
        # (velocity 0) and strikes 64 with the fixed velocity 60; then the old note gets its
        # direct note-off (velocity 64). The same note is queued again for one latency later,
        # where the duplicate guard (60 ms at this latency) normally refuses it.
        start=$(now_us)
        release l
        sent+=("$(note_off 62 0)" "$(note_off 64 0)" "$(note_on 64 60)" "$(note_off 62 64)")
        expect_sent 5 0.3
        on=$(( $(last_sent) - 1 ))
        let_go=$(wait_for_log_time "$start" "Release buffer started. Waiting 30ms, checking every 2ms")
        assert_within "l up to note-on 64" "$(ms_between "$let_go" "$(midi_field "$on" 1)")" 20 300
        assert_within "note-on 64 to note-off 62" "$(frames_ms "$on" $((on + 1)))" 0 6
        # Only when the re-queued note-on fell due 60 ms or more after the legato note-on (a
        # stalled machine) does the guard let it through, and then it strikes 64 again.
        wait_for 5 'grep -q "^UNIVERSAL PROTECTION: Blocked duplicate note 64 " "$app_log" || has_line "Fixed-latency note on (commit-once-queued): 64 (velocity: 60)"' \
            || fail "the re-queued note-on for 64 was neither refused nor sent"
        if has_line "Fixed-latency note on (commit-once-queued): 64 (velocity: 60)"; then
            note "the re-queued note-on for 64 fell due after the guard time and was sent"
            sent+=("$(note_off 64 0)" "$(note_on 64 60)")
        fi
        expect_sent 5 0.3
        sleep 0.3

        # Letting go of j k ends 64 as letting go of a s d f ends 68.
        let_go_of_all 64 k j
        close_and_expect_clean_exit
        sent+=("${reset_channel_1[@]}")
        expect_sent 5 0.3
        ;;

    focus-loss)
        start_jack
        start_dump
        start_app_connected_to "$dump_client:input"
        press_chord 68 f a s d f
        sleep 0.2

        # Another window takes the focus while the keys are held: the reset of all 16
        # channels, then the channel-1 reset of the cleanup. The keys held then no longer
        # reach the app, so nothing is played again: no message follows.
        asked=$(now_us)
        "$x11_client" focus-other > "$artefacts/focus-window.txt" || fail "could not move the focus away"
        wait_for 5 'has_line "EMERGENCY MIDI CLEANUP COMPLETED"' || fail "the app did not clean up after the focus loss"
        first=$(( $(last_sent) + 1 ))
        sent+=("${focus_loss_reset[@]}")
        expect_sent 5 1.0
        assert_within "focus moved to first reset message" "$(ms_between "$asked" "$(midi_field "$first" 1)")" 0 2000
        assert_within "first to last of the 51 reset messages" "$(frames_ms "$first" "$(last_sent)")" 0 11

        # The keys are let go elsewhere; closing sends the destructor's channel-1 reset only.
        release f d s a
        sleep 0.3
        close_and_expect_clean_exit
        sent+=("${reset_channel_1[@]}")
        expect_sent 5 0.3
        ;;

    controls-while-playing)
        # The key auto-repeat is on. While a s d f sounds, the hold switch is clicked on and off,
        # the velocity value box once, and both lists are opened and closed: none of it is a
        # loss of the window's focus, so nothing is sent and the note goes on. The keys play at
        # once afterwards (a lifts: legato to 67). Only a real focus change to another window
        # sends the reset.
        start_jack
        start_dump
        start_app_connected_to "$dump_client:input"
        press_chord 68 f a s d f
        losses_before=$(grep -c -x -F "Focus lost! Performing EMERGENCY MIDI cleanup to prevent stuck notes in other apps..." "$app_log")

        for control in "hold 425 37" "hold 425 37" "velocity-value 456 384" "latency-list 137 382" "key-list 162 355"; do
            read -r name x y <<< "$control"
            note "clicking $name"
            click_at "$x" "$y"
            sleep 0.4
            case "$name" in *-list) xdotool key Escape; sleep 0.3 ;; esac
        done
        sleep 0.5
        screenshot "$artefacts/after-controls.png"
        losses=$(grep -c -x -F "Focus lost! Performing EMERGENCY MIDI cleanup to prevent stuck notes in other apps..." "$app_log")
        [ "$losses" -eq "$losses_before" ] || fail "clicking the controls was taken for a focus loss"
        expect_sent 2 0.5

        # The keys play straight away: a lifts, s d f plays 67 as a legato change.
        release a
        wait_for 5 'has_line "DIRECT LEGATO TRANSITION: From note 68 to note 67"' || fail "lifting a after the clicks did not play 67"
        sent+=("$(note_off 68 0)" "$(note_off 67 0)" "$(note_on 67 70)" "$(note_off 68 64)")
        expect_sent 5 0.5

        # Another window takes the focus while 67 sounds: the 16-channel reset.
        "$x11_client" focus-other > "$artefacts/focus-window.txt" || fail "could not move the focus away"
        wait_for 5 '[ "$(grep -c -x -F "EMERGENCY MIDI CLEANUP COMPLETED" "$app_log")" -gt "$losses" ]' || fail "the app did not clean up after the focus loss"
        sent+=("${focus_loss_reset[@]}")
        expect_sent 5 0.5
        release f d s
        close_and_expect_clean_exit
        sent+=("${reset_channel_1[@]}")
        expect_sent 5 0.3
        ;;

    close-while-playing)
        start_jack
        start_dump
        quit_while_playing close
        ;;

    sigterm-while-playing)
        start_jack
        start_dump
        quit_while_playing SIGTERM
        ;;

    sigint-while-playing)
        start_jack
        start_dump
        quit_while_playing SIGINT
        ;;

    display-killed-while-playing)
        start_jack
        start_dump
        display_lost_while_playing KILL
        ;;

    display-ended-while-playing)
        start_jack
        start_dump
        display_lost_while_playing TERM
        ;;

    no-jack-library)
        library=$(ldconfig -p | awk '$1 == "libjack.so.0" { print $NF; exit }')
        [ -n "$library" ] || skip "libjack.so.0 is not installed"
        library=$(readlink -f "$library")
        unshare -m sh -c 'mount --bind /dev/null "$1"' sh "$library" 2>/dev/null \
            || skip "no private mount namespace here to hide the JACK library in"
        start_jack
        start_dump
        # The library file reads as empty inside the app's own mount namespace.
        app_prefix=(unshare -m sh -c 'mount --bind /dev/null "$1" && exec "$2"' sh "$library")
        start_app
        wait_for 20 'has_line "STARTUP CHECK: wert mapped to note 80"' || fail "start-up did not finish"
        has_line "WARNING: No MIDI output devices found!" || fail "the app found an output without the JACK library"
        has_line "No MIDI input devices found" || fail "the app found an input without the JACK library"
        ports=$(list_ports) || fail "jack_lsp cannot reach the server"
        ! grep -q "^quillhorn1:" <<< "$ports" || fail "the app has a JACK client without the JACK library"
        focus_window
        press a s d f
        wait_for 5 'has_line "Fixed-latency note on (commit-once-queued): 68 (velocity: 70)"' || fail "a s d f did not play 68"
        release f d s a
        sleep 0.3
        close_and_expect_clean_exit
        expect_sent 2 0
        ;;

    pedal)
        start_jack
        start_dump
        # The pedal: another client's MIDI output port, the only input the app finds (its name
        # says "pedal", so the pedal search picks it).
        start_midi_source e2e_pedal

        start_app_connected_to "$dump_client:input"
        assert_lines_in_order \
            "Available MIDI Input Devices:" \
            "0: JACK: e2e_pedal:midi_out" \
            "Found likely expression pedal: JACK: e2e_pedal:midi_out" \
            "MIDI Input initialized: JACK: e2e_pedal:midi_out"
        wait_for 5 'is_connected e2e_pedal:midi_out quillhorn1:midi_in' || fail "the pedal is not connected to quillhorn1:midi_in"

        # Controller 7 and a note from the pedal do nothing; controller 11 on channel 5 moves
        # the expression slider, whose change sends controller 11 with that value on channel 1.
        send_midi "b4 07 40"
        send_midi "94 3c 40"
        sleep 0.3
        expect_sent 2 0
        ! grep -q "^Expression pedal value: " "$app_log" || fail "a message other than controller 11 moved the expression"

        asked=$(now_us)
        send_midi "b4 0b 63"
        wait_for 5 'has_line "Expression pedal value: 99"' || fail "controller 11 from the pedal did not reach the app"
        sent+=("b0 0b 63")
        expect_sent 5 0.3
        assert_within "pedal controller 11 to expression controller 11" "$(ms_between "$asked" "$(midi_field "$(last_sent)" 1)")" 0 1000

        close_and_expect_clean_exit
        sent+=("${reset_channel_1[@]}")
        expect_sent 5 0.3
        stop_midi_source
        ;;

    pitch-low)
        pitch_case 50 comma m n
        ;;

    pitch-middle)
        pitch_case 62 j k l
        ;;

    pitch-high)
        pitch_case 84 r
        ;;

    pitch-tenor)
        start_jack
        start_synth
        start_app_connected_to "$synth_client:midi_00"
        xdotool key 9
        wait_for 5 'has_line "KEY 9: Bb Tenor Sax Transposition ON"' || fail "key 9 did not switch the tenor transposition on"
        play_and_measure 72 j k l
        close_and_expect_clean_exit
        stop_synth
        ;;

    builtin-synth)
        [ -f /usr/share/sounds/sf2/TimGM6mb.sf2 ] || skip "the TimGM6mb sound font is not installed (scripts/setup.sh installs it)"
        start_jack
        start_app
        wait_for 20 'has_line "STARTUP CHECK: wert mapped to note 80"' || fail "start-up did not finish"
        # No other program has a MIDI input: the built-in synth is the only output, and start-up
        # connects it like any first listed device (the devices come after the startup checks).
        wait_for 20 'has_line "MIDI Output Device Opened: Built-in Synth"' || fail "start-up did not open the built-in synth"
        assert_lines_in_order \
            "Available MIDI Output Devices:" \
            "0: Built-in Synth" \
            "Device 0: \"Built-in Synth\" ID: builtin:synth" \
            "Auto-selection result: FAILED" \
            "MIDI Output Device Opened: Built-in Synth"
        playing=$(grep -m1 "^Built-in Synth: playing through JACK" "$app_log") || fail "the built-in synth does not play through JACK"
        echo "$playing" >> "$measured"
        note "$playing"
        grep -q "^Built-in Synth: sound font /usr/share/sounds/sf2/TimGM6mb.sf2 loaded in " "$app_log" || fail "the sound font line is missing"
        grep -m1 "^Built-in Synth: sound font" "$app_log" >> "$measured"
        wait_for 5 'has_port quillhorn1:out_left && has_port quillhorn1:out_right' || fail "the app's audio ports are missing"
        wait_for 5 'is_connected quillhorn1:out_left system:playback_1' || fail "quillhorn1:out_left does not play to system:playback_1"
        focus_window

        record_port=quillhorn1:out_left
        play_and_measure 68 a s d f

        # The note's release has run out well within half a second of the keys going up.
        sleep 0.5
        jack_rec -f "$artefacts/after-release.wav" -d 1 -b 16 quillhorn1:out_left quillhorn1:out_right >"$artefacts/jack_rec.log" 2>&1 \
            || fail "jack_rec failed (see $artefacts/jack_rec.log)"
        after=$(peak_of "$artefacts/after-release.wav")
        echo "after the release: peak $after dBFS" >> "$measured"
        note "after the release: peak $after dBFS"
        below_db "$after" -60 || fail "the built-in synth still sounds after the release (peak $after dBFS)"

        # Closing while a s d f is held: the recording (3 s from the note-on) has the note first
        # and silence from the close on; the app leaves JACK with its ports.
        start=$(now_us)
        press a s d f
        wait_for_log_time "$start" "Fixed-latency note on (commit-once-queued): 68 (velocity: 70)" > /dev/null
        jack_rec -f "$artefacts/close.wav" -d 3 -b 16 quillhorn1:out_left >"$artefacts/jack_rec-close.log" 2>&1 &
        recorder=$!
        sleep 1
        close_and_expect_clean_exit
        wait "$recorder"
        held=$(peak_of "$artefacts/close.wav" 0.2 0.8)
        closed=$(peak_of "$artefacts/close.wav" 2.0 3.0)
        echo "closing while held: peak $held dBFS before, $closed dBFS after" >> "$measured"
        note "closing while held: peak $held dBFS before, $closed dBFS after"
        below_db "$held" -40 && fail "nothing sounded before the close (peak $held dBFS)"
        below_db "$closed" -60 || fail "sound after the close (peak $closed dBFS)"
        release f d s a
        ports=$(list_ports) || fail "jack_lsp cannot reach the server"
        ! grep -q "^quillhorn1:" <<< "$ports" || fail "the app's JACK ports outlived the app"
        ;;

    monitor-restart)
        # The chosen output's program quits while a s d f is held and a new one comes up under
        # the same port name: the app notices, shows that nothing is heard, and plays the held
        # fingering on the new monitor by itself, with nothing stale before its strike.
        start_jack
        start_dump
        start_app_connected_to "$dump_client:input"
        wait_for 5 'has_line "Output line: JACK: $dump_client:input"' || fail "the panel does not name the output"
        screenshot output-named
        press_chord 68 f a s d f
        sleep 0.3

        kill -INT "$dump_pid" 2>/dev/null || fail "no monitor to stop"
        wait_for 10 'has_line "MIDI output lost: JACK: $dump_client:input"' || fail "the lost output was not noticed"
        wait_for 5 'has_line "Output line: No MIDI output: choose one with I/O"' || fail "the panel still names the lost output"
        # The keys are still down: the chord resolves again, and the display says why nothing is heard.
        wait_for 5 'has_line "Updated note display to: No MIDI output: choose one with I/O"' \
            || fail "the note display does not show the no-output message"
        screenshot output-lost

        sent=()
        start_dump
        wait_for 10 'has_line "MIDI output back: JACK: $dump_client:input"' || fail "the returning output was not reopened"
        wait_for 5 'is_connected quillhorn1:midi_out "$dump_client:input"' || fail "quillhorn1:midi_out is not connected to the new monitor"
        # The held fingering strikes again (the guarded note-on: a note-off, then the strike).
        sent+=("$(note_off 68 0)" "$(note_on 68 70)")
        expect_sent 5 0.3
        wait_for 5 'has_line "Output line: JACK: $dump_client:input"' || fail "the panel does not name the returned output"
        let_go_of_all 68 f d s a
        close_and_expect_clean_exit
        sent+=("${reset_channel_1[@]}")
        expect_sent 5 0.3
        ;;

    jack-restart)
        # The JACK server stops while a s d f is held and starts again: the app drops its client,
        # looks for a server now and then, and when one is back reopens its client, its ports and
        # the connection to the monitor, where the held fingering sounds again.
        start_jack
        start_dump
        start_app_connected_to "$dump_client:input"
        press_chord 68 f a s d f
        sleep 0.3

        stop_jack
        # The old monitor goes too: its client belonged to the server that went.
        stop_process "$dump_pid" INT 5
        wait_for 10 'grep -q "^JACK server gone: " "$app_log"' || fail "the server's end was not noticed"
        wait_for 10 'has_line "MIDI output lost: JACK: $dump_client:input"' || fail "the lost output was not noticed"
        grep -m1 "^JACK server gone: " "$app_log" >> "$measured"
        app_running || fail "the app did not survive the server's end"

        sent=()
        start_jack
        wait_for 10 'has_line "JACK server back"' || fail "the returning server was not found"
        wait_for 10 'has_port quillhorn1:midi_out' || fail "the app's JACK output port did not come back"
        start_dump
        wait_for 10 'has_line "MIDI output back: JACK: $dump_client:input"' || fail "the returning output was not reopened"
        sent+=("$(note_off 68 0)" "$(note_on 68 70)")
        expect_sent 5 0.3
        let_go_of_all 68 f d s a
        close_and_expect_clean_exit
        sent+=("${reset_channel_1[@]}")
        expect_sent 5 0.3
        ;;

    builtin-jack-restart)
        # The built-in voice plays through JACK; the server restarts: its audio ports come back,
        # connected to the playback ports, and a held fingering sounds again through them.
        [ -f /usr/share/sounds/sf2/TimGM6mb.sf2 ] || skip "the TimGM6mb sound font is not installed (scripts/setup.sh installs it)"
        start_jack
        start_app
        wait_for 20 'has_line "MIDI Output Device Opened: Built-in Synth"' || fail "start-up did not open the built-in synth"
        wait_for 5 'has_line "Output line: Built-in Synth"' || fail "the panel does not name the built-in synth"
        wait_for 5 'is_connected quillhorn1:out_left system:playback_1' || fail "quillhorn1:out_left does not play to system:playback_1"
        # The app's own JACK MIDI port carries what the built-in synth plays, for a recorder.
        start_dump
        timeout 5 jack_connect quillhorn1:midi_out "$dump_client:input" || fail "cannot connect quillhorn1:midi_out to the monitor"
        wait_for 5 'is_connected quillhorn1:midi_out "$dump_client:input"' || fail "quillhorn1:midi_out is not connected to the monitor"
        focus_window
        start=$(now_us)
        press a s d f
        wait_for_log_time "$start" "Fixed-latency note on (commit-once-queued): 68 (velocity: 70)" > /dev/null
        sent+=("$(note_off 68 0)" "$(note_on 68 70)")
        expect_sent 5 0.2

        stop_jack
        stop_process "$dump_pid" INT 5
        wait_for 10 'has_line "MIDI output lost: Built-in Synth"' || fail "the built-in synth's loss was not noticed"
        start_jack
        wait_for 10 'has_line "JACK server back"' || fail "the returning server was not found"
        wait_for 10 'has_line "MIDI output back: Built-in Synth"' || fail "the built-in synth did not come back"
        wait_for 10 'is_connected quillhorn1:out_left system:playback_1' || fail "the audio ports did not come back connected"
        jack_rec -f "$artefacts/after-restart.wav" -d 1 -b 16 quillhorn1:out_left >"$artefacts/jack_rec.log" 2>&1 \
            || fail "jack_rec failed (see $artefacts/jack_rec.log)"
        held=$(peak_of "$artefacts/after-restart.wav" 0.2 0.8)
        echo "held after the restart: peak $held dBFS" >> "$measured"
        note "held after the restart: peak $held dBFS"
        below_db "$held" -40 && fail "the held fingering does not sound after the restart (peak $held dBFS)"
        release f d s a
        close_and_expect_clean_exit
        ;;

    breath-midi)
        # The breath controller: another client's MIDI output port, the only input the app finds
        # (nothing in its name says pedal: start-up takes the first ordinary device).
        start_jack
        start_dump
        start_midi_source e2e_breath
        app_args=(--breath midi)
        start_app_connected_to "$dump_client:input"
        has_line "Breath source: midi" || fail "no line \"Breath source: midi\""
        assert_lines_in_order \
            "Available MIDI Input Devices:" \
            "0: JACK: e2e_breath:midi_out" \
            "Using non-virtual MIDI device: JACK: e2e_breath:midi_out" \
            "MIDI Input initialized: JACK: e2e_breath:midi_out"
        wait_for 5 'is_connected e2e_breath:midi_out quillhorn1:midi_in' || fail "the breath controller is not connected to quillhorn1:midi_in"

        # d chooses 72; without breath nothing sounds.
        press d
        wait_for 5 'has_line "Breath: note 72 waits for breath"' || fail "d did not choose 72"
        sleep 0.3
        expect_sent 2 0.3

        # A slow rise: each value goes out as controller 2 on channel 1, and the first one of 12
        # or more strikes 72 right after its controller, as softly as the slow rise asks for.
        breathe 0 5 10
        expect_sent 5 0
        breathe 20
        wait_for 5 'grep -q "^Breath onset: note on 72 " "$app_log"' || fail "breath 20 did not start 72"
        velocity=$(logged_onset_velocity 72)
        sent+=("$(note_off 72 0)" "$(note_on 72 "$velocity")")
        expect_sent 5 0
        rise_ms=$(frames_ms "$(sent_position_of "b0 02 05")" "$(sent_position_of "b0 02 14")")
        expected_velocity=$(onset_velocity 20 "$rise_ms")
        echo "rise 0 to 20 over $rise_ms ms: velocity $velocity" >> "$measured"
        note "rise 0 to 20 over $rise_ms ms: velocity $velocity (expected $expected_velocity)"
        [ "${velocity:-0}" -ge $((expected_velocity - 1)) ] && [ "${velocity:-0}" -le $((expected_velocity + 1)) ] \
            || fail "the onset velocity was $velocity after a rise over $rise_ms ms, expected $expected_velocity"

        # Up and down again above the release level (6): the note goes on.
        breathe 40 80 40 10 6
        expect_sent 5 0
        # Below 6 the note ends with the key held; rising again below the onset level (12)
        # starts nothing.
        breathe 3
        sent+=("$(note_off 72 64)")
        expect_sent 5 0
        wait_for 5 'has_line "Breath released: note off 72"' || fail "no line \"Breath released: note off 72\""
        breathe 10 0
        expect_sent 5 0

        # A rise in one reading strikes as hard as can be.
        breathe 60
        sent+=("$(note_off 72 0)" "$(note_on 72 127)")
        expect_sent 5 0.3
        has_line "Breath onset: note on 72 (velocity: 127)" || fail "no line \"Breath onset: note on 72 (velocity: 127)\""

        # A new fingering while the breath goes on: d f (69) takes over from 72 as a legato a
        # wind synth recognises, by overlap: 69 starts at the breath's velocity, then 72 ends.
        press f
        wait_for 5 'has_line "DIRECT LEGATO TRANSITION: From note 72 to note 69"' || fail "d f did not take over from 72"
        sent+=("$(note_on 69 127)" "$(note_off 72 64)")
        expect_sent 5 0.5

        # Letting go of the keys while the breath goes on ends 69 as the keys always do; the
        # breath then ending, or coming again with no key held, sounds nothing.
        let_go_of_all 69 f d
        breathe 0 30 0
        expect_sent 5 0.5

        # A key pressed while the breath already blows plays its note as the keys do, at the
        # velocity of the breath's onset (127 after a jump); letting go ends it as usual.
        breathe 60
        start=$(now_us)
        press d
        sent+=("$(note_off 72 0)" "$(note_on 72 127)")
        expect_sent 5 0.3
        wait_for_log_time "$start" "Fixed-latency note on (commit-once-queued): 72 (velocity: 127)" > /dev/null
        let_go_of_all 72 d
        breathe 0
        expect_sent 5 0.5
        close_and_expect_clean_exit
        sent+=("${reset_channel_1[@]}")
        expect_sent 5 0.3
        stop_midi_source
        ;;

    breath-mic)
        start_jack
        start_dump
        start_app_listening
        press d
        wait_for 5 'has_line "Breath: note 72 waits for breath"' || fail "d did not choose 72"
        sleep 0.5
        expect_sent 2 0.3

        # Bursts of noise 60 dB above the hiss the floor was measured on (the top of the
        # default range is 41 dB above it), with silence between them: each one strikes 72 and
        # its end ends it, with d held. With no key held a burst only moves the controller.
        for burst in 1 2 3; do
            breath_burst "burst $burst" 72
        done
        release d
        breath_burst "burst with no key" -1
        end_breath_mic_case
        ;;

    breath-mic-jack-restart)
        # The JACK server stops while d is held and starts again: the microphone is lost, then
        # comes back connected to the new server's capture port, and its bursts play again. The
        # held fingering does not sound by itself when the output comes back: no breath blows.
        start_jack
        start_dump
        start_app_listening
        press d
        wait_for 5 'has_line "Breath: note 72 waits for breath"' || fail "d did not choose 72"
        breath_burst "before the restart" 72

        stop_jack
        stop_process "$dump_pid" INT 5
        stop_sound_source
        wait_for 10 'has_line "Breath microphone lost"' || fail "the lost microphone was not noticed"
        wait_for 10 'has_line "MIDI output lost: JACK: $dump_client:input"' || fail "the lost output was not noticed"
        app_running || fail "the app did not survive the server's end"

        sent=()
        start_jack
        wait_for 10 'has_line "JACK server back"' || fail "the returning server was not found"
        start_dump
        wait_for 10 'has_line "MIDI output back: JACK: $dump_client:input"' || fail "the returning output was not reopened"
        wait_for 10 'has_line "Breath microphone back: JACK quillhorn1:breath_in <- system:capture_1"' \
            || fail "the microphone did not come back connected to system:capture_1"
        wait_for 5 'is_connected system:capture_1 quillhorn1:breath_in' || fail "system:capture_1 is not connected to quillhorn1:breath_in"
        start_sound_source e2e_mic
        play_sound "$room_hiss"
        # Past the new noise floor's measurement.
        connect_sound_source
        expect_sent 2 0.3
        breath_burst "after the restart" 72
        release d
        end_breath_mic_case
        ;;

    breath-midi-patchbay)
        start_jack
        start_dump
        start_breath_sounding_72

        # A patchbay that stays open (a client that came before, as QjackCtl is) removes the
        # connection; the controller's port stays: the note and the breath controller end at once.
        start_sound_source e2e_patchbay
        sleep 0.5
        expect_sent 2 0.3
        removed=$(now_us)
        play_sound "disconnect e2e_breath:midi_out quillhorn1:midi_in"
        sent+=("$(note_off 72 64)" "b0 02 00")
        breath_sent=0
        expect_sent 5 0.3
        ended_ms=$(ms_between "$removed" "$(midi_field $(( $(last_sent) - 1 )) 1)")
        assert_within "connection removed to note-off" "$ended_ms" 0 500
        assert_lines_in_order \
            "MIDI input connection removed: e2e_breath:midi_out -> quillhorn1:midi_in" \
            "Breath source lost: breath play stopped"

        # An unrelated client comes and goes: the removed connection stays removed, and the
        # controller sending meanwhile reaches nobody.
        timeout 5 jack_lsp >/dev/null 2>&1
        sleep 1
        is_connected e2e_breath:midi_out quillhorn1:midi_in && fail "the removed connection was made again"
        has_line "MIDI input lost: JACK: e2e_breath:midi_out" && fail "the controller counted as a lost device"
        send_midi "b3 02 64"
        sleep 0.4
        expect_sent 2 0.3

        # The patchbay connects it again: the breath plays again.
        play_sound "connect e2e_breath:midi_out quillhorn1:midi_in"
        wait_for 5 'is_connected e2e_breath:midi_out quillhorn1:midi_in' || fail "the controller is not connected again"
        breathe 100
        sent+=("$(note_off 72 0)" "$(note_on 72 127)")
        expect_sent 5 0.3
        breathe 0
        sent+=("$(note_off 72 64)")
        expect_sent 5 0.3
        release d
        close_and_expect_clean_exit
        sent+=("${reset_channel_1[@]}")
        expect_sent 5 0.3
        stop_sound_source
        stop_midi_source
        ;;

    breath-midi-controller-quits)
        start_jack
        start_dump
        start_breath_sounding_72

        stop_midi_source
        sent+=("$(note_off 72 64)" "b0 02 00")
        expect_sent 5 0.5
        wait_for 5 'has_line "MIDI input lost: JACK: e2e_breath:midi_out"' || fail "the controller was not lost"
        lost=$(grep -c -x -F "Breath source lost: breath play stopped" "$app_log")
        [ "$lost" -eq 1 ] || fail "the breath source was lost $lost times"
        grep -q "^MIDI input connection removed" "$app_log" && fail "the quitting controller counted as a removed connection"
        release d
        close_and_expect_clean_exit
        sent+=("${reset_channel_1[@]}")
        expect_sent 5 0.3
        ;;

    breath-midi-focus-loss)
        # The 16-channel reset and the cleanup's channel-1 reset end 72; controller 2 follows
        # at 0, and the close has nothing more of it to send.
        start_jack
        start_dump
        start_breath_sounding_72
        "$x11_client" focus-other > "$artefacts/focus-window.txt" || fail "could not move the focus away"
        wait_for 5 'has_line "EMERGENCY MIDI CLEANUP COMPLETED"' || fail "the app did not clean up after the focus loss"
        sent+=("${focus_loss_reset[@]}" "b0 02 00")
        expect_sent 5 1.0
        release d
        sleep 0.3
        close_and_expect_clean_exit
        sent+=("${reset_channel_1[@]}")
        expect_sent 5 0.3
        stop_midi_source
        ;;

    breath-midi-switched-off)
        # The on switch clicked off ends 72 with its tail, then expression and breath go to 0;
        # with MIDI off the close sends nothing.
        start_jack
        start_dump
        start_breath_sounding_72
        click_at 315 37
        wait_for 5 'has_line "MIDI Active: OFF"' || fail "clicking the on switch did not turn MIDI off"
        has_line "MIDI turned off - releasing note with natural tail: 72" || fail "the on switch did not end 72"
        sent+=("$(note_off 72 64)" "b0 0b 00" "b0 02 00")
        expect_sent 5 1.0
        release d
        sleep 0.3
        close_and_expect_clean_exit
        expect_sent 5 0.3
        stop_midi_source
        ;;

    breath-midi-quit)
        # Closing the window: the destructor's cleanup ends 72, resets channel 1, and sends
        # controller 2 at 0 before the output closes.
        start_jack
        start_dump
        start_breath_sounding_72
        "$x11_client" close "$window_id" || fail "could not send WM_DELETE_WINDOW"
        expect_clean_exit
        assert_lines_in_order \
            "MIDI Cleanup: Releasing last played note: 72" \
            "MIDI Cleanup: Reset sequence completed" \
            "~MainComponent: Performed full MIDI cleanup on destruction"
        sent+=("$(note_off 72 0)" "$(note_off 72 64)" "${reset_channel_1[@]}" "b0 02 00")
        expect_sent 5 0.3
        stop_midi_source
        ;;

    breath-midi-connected-later)
        start_jack
        start_dump
        app_args=(--breath midi)
        start_app_connected_to "$dump_client:input"
        has_line "No MIDI input devices found" || fail "start-up found a MIDI input"
        start_midi_source e2e_breath output-only
        press d
        wait_for 5 'has_line "Breath: note 72 waits for breath"' || fail "d did not choose 72"
        sleep 0.3
        expect_sent 2 0.3

        # Connected to the program's own input port after start-up, as the README says.
        timeout 5 jack_connect e2e_breath:midi_out quillhorn1:midi_in || fail "jack_connect failed"
        wait_for 5 'is_connected e2e_breath:midi_out quillhorn1:midi_in' || fail "the controller is not connected"
        breathe 100
        sent+=("$(note_off 72 0)" "$(note_on 72 127)")
        expect_sent 5 0.3
        has_line "Breath onset: note on 72 (velocity: 127)" || fail "no line \"Breath onset: note on 72 (velocity: 127)\""
        breathe 0
        sent+=("$(note_off 72 64)")
        expect_sent 5 0.3
        release d
        close_and_expect_clean_exit
        sent+=("${reset_channel_1[@]}")
        expect_sent 5 0.3
        stop_midi_source
        ;;

    breath-mic-connected-later)
        # A microphone whose source is connected a second after start-up, in a room with hiss
        # at -55 dBFS: the capture port's silence was no floor, and the hiss plays nothing.
        start_jack
        start_dump
        start_sound_source e2e_mic
        app_args=(--breath mic)
        start_app_connected_to "$dump_client:input"
        check_microphone_at_startup
        press d
        wait_for 5 'has_line "Breath: note 72 waits for breath"' || fail "d did not choose 72"
        sleep 1
        play_sound "noise -55"
        connect_sound_source
        sleep 1.4
        expect_sent 2 0.3

        # A breath over the hiss (45 dB above it, past the top of the default range) plays.
        breath_burst "a breath over the hiss" 72 "noise -10" "noise -55"
        release d
        end_breath_mic_case
        ;;

    breath-voice)
        [ -f /usr/share/sounds/sf2/TimGM6mb.sf2 ] || skip "the TimGM6mb sound font is not installed (scripts/setup.sh installs it)"
        start_jack
        # The breath controller has no input port: nothing but the built-in synth can play.
        start_midi_source e2e_breath output-only
        app_args=(--breath midi)
        start_app
        wait_for 20 'has_line "MIDI Output Device Opened: Built-in Synth"' || fail "start-up did not open the built-in synth"
        wait_for 5 'has_line "MIDI Input initialized: JACK: e2e_breath:midi_out"' || fail "start-up did not open the breath controller"
        assert_lines_in_order \
            "Available MIDI Output Devices:" \
            "0: Built-in Synth" \
            "MIDI Output Device Opened: Built-in Synth" \
            "Available MIDI Input Devices:" \
            "0: JACK: e2e_breath:midi_out" \
            "MIDI Input initialized: JACK: e2e_breath:midi_out"
        has_line "Breath source: midi" || fail "no line \"Breath source: midi\""
        wait_for 5 'is_connected e2e_breath:midi_out quillhorn1:midi_in' || fail "the breath controller is not connected to quillhorn1:midi_in"
        wait_for 5 'is_connected quillhorn1:out_left system:playback_1' || fail "quillhorn1:out_left does not play to system:playback_1"
        focus_window

        play_soft_and_strong_breath
        for line in "no breath: peak $quiet dBFS" "breath 20: rms $soft dBFS" "breath 120: rms $strong dBFS ($gain dB louder)" "breath 0: peak $after dBFS"; do
            echo "$line" >> "$measured"
            note "$line"
        done
        below_db "$quiet" -60 || fail "the built-in synth sounds before any breath (peak $quiet dBFS)"
        below_db "$soft" -80 && fail "nothing sounds with breath 20 (rms $soft dBFS)"
        below_db "$gain" 20 && fail "breath 120 is only $gain dB louder than breath 20"
        below_db "$after" -60 || fail "the built-in synth still sounds after the breath ended (peak $after dBFS)"
        close_and_expect_clean_exit
        stop_midi_source
        ;;

    breath-voice-swell)
        [ -f /usr/share/sounds/sf2/TimGM6mb.sf2 ] || skip "the TimGM6mb sound font is not installed (scripts/setup.sh installs it)"
        start_jack
        start_midi_source e2e_breath output-only
        app_args=(--breath midi)
        start_app
        wait_for 20 'has_line "MIDI Output Device Opened: Built-in Synth"' || fail "start-up did not open the built-in synth"
        wait_for 5 'has_line "MIDI Input initialized: JACK: e2e_breath:midi_out"' || fail "start-up did not open the breath controller"
        wait_for 5 'is_connected e2e_breath:midi_out quillhorn1:midi_in' || fail "the breath controller is not connected to quillhorn1:midi_in"
        wait_for 5 'is_connected quillhorn1:out_left system:playback_1' || fail "quillhorn1:out_left does not play to system:playback_1"
        focus_window

        press a s d f
        wait_for 5 'has_line "Breath: note 68 waits for breath"' || fail "a s d f did not choose 68"

        # A slow swell from silence: the onset comes on the way up, struck softly.
        breathe 6 12 24 48 80 127
        wait_for 5 'grep -q "^Breath onset: note on 68 " "$app_log"' || fail "the swell did not start 68"
        swell_velocity=$(logged_onset_velocity 68)
        record swell
        # The breath stops, then comes back at full breath in one reading: a tongued attack.
        breathe 0
        wait_for 5 'has_line "Breath released: note off 68"' || fail "no line \"Breath released: note off 68\""
        sleep 0.5
        breathe 127
        wait_for 5 '[ "$(grep -c "^Breath onset: note on 68 " "$app_log")" -ge 2 ]' || fail "the attack did not start 68 again"
        attack_velocity=$(logged_onset_velocity 68)
        record attack
        breathe 0
        release f d s a

        swell=$(rms_of "$artefacts/swell.wav" 0.1 0.9)
        attack=$(rms_of "$artefacts/attack.wav" 0.1 0.9)
        difference=$(awk -v a="$swell" -v b="$attack" 'BEGIN { printf "%.1f\n", b - a }')
        for line in "full breath after a swell (velocity $swell_velocity): rms $swell dBFS" \
                    "full breath after an attack (velocity $attack_velocity): rms $attack dBFS ($difference dB)"; do
            echo "$line" >> "$measured"
            note "$line"
        done
        [ "$swell_velocity" -lt 60 ] || fail "the swell was struck at velocity $swell_velocity, not softly"
        [ "$attack_velocity" -gt 100 ] || fail "the attack was struck at velocity $attack_velocity, not hard"
        below_db "$swell" -60 && fail "nothing sounds at full breath after the swell (rms $swell dBFS)"
        below_db "$difference" 2.0 && below_db -2.0 "$difference" \
            || fail "full breath after an attack is $difference dB from full breath after a swell (more than 2 dB)"
        close_and_expect_clean_exit
        stop_midi_source
        ;;

    breath-voice-modelled)
        start_jack
        start_midi_source e2e_breath output-only
        app_args=(--voice modelled --breath midi)
        start_app
        wait_for 20 'has_line "MIDI Output Device Opened: Built-in Synth: saxophone (modelled)"' || fail "start-up did not open the modelled voice"
        wait_for 5 'has_line "MIDI Input initialized: JACK: e2e_breath:midi_out"' || fail "start-up did not open the breath controller"
        assert_lines_in_order \
            "Available MIDI Output Devices:" \
            "0: Built-in Synth: saxophone (modelled)" \
            "MIDI Output Device Opened: Built-in Synth: saxophone (modelled)" \
            "Available MIDI Input Devices:" \
            "0: JACK: e2e_breath:midi_out"
        grep -q "^Built-in Synth: modelled saxophone playing through JACK" "$app_log" || fail "the modelled voice does not play through JACK"
        has_line "Breath source: midi" || fail "no line \"Breath source: midi\""
        wait_for 5 'is_connected e2e_breath:midi_out quillhorn1:midi_in' || fail "the breath controller is not connected to quillhorn1:midi_in"
        wait_for 5 'is_connected quillhorn1:out_left system:playback_1' || fail "quillhorn1:out_left does not play to system:playback_1"
        focus_window

        play_soft_and_strong_breath
        hz=$(median_pitch_of "$artefacts/strong.wav" 0.1)
        [ -n "$hz" ] || fail "no pitch in the recording at breath 120"
        cents=$(cents_from_note "$hz" 68)
        for line in "no breath: peak $quiet dBFS" "breath 20: rms $soft dBFS" "breath 120: rms $strong dBFS ($gain dB louder), $hz Hz ($cents cents from 68)" "breath 0: peak $after dBFS"; do
            echo "$line" >> "$measured"
            note "$line"
        done
        below_db "$quiet" -60 || fail "the modelled voice sounds before any breath (peak $quiet dBFS)"
        below_db "$soft" -80 && fail "nothing sounds with breath 20 (rms $soft dBFS)"
        below_db "$gain" 15 && fail "breath 120 is only $gain dB louder than breath 20"
        [ "${cents#-}" -le 15 ] || fail "68 sounded at $hz Hz, $cents cents off"
        below_db "$after" -90 || fail "the modelled voice still sounds after the breath ended (peak $after dBFS)"
        close_and_expect_clean_exit
        stop_midi_source
        ;;

    breath-voice-modelled-mic)
        start_jack
        start_sound_source e2e_mic
        app_args=(--voice modelled --breath mic)
        start_app
        wait_for 20 'has_line "MIDI Output Device Opened: Built-in Synth: saxophone (modelled)"' || fail "start-up did not open the modelled voice"
        check_microphone_at_startup
        play_sound "$room_hiss"
        connect_sound_source
        wait_for 5 'is_connected quillhorn1:out_left system:playback_1' || fail "quillhorn1:out_left does not play to system:playback_1"
        focus_window

        press d
        wait_for 5 'has_line "Breath: note 72 waits for breath"' || fail "d did not choose 72"
        play_sound "noise -20"
        wait_for 5 'grep -q "^Breath onset: note on 72 " "$app_log"' || fail "the breath into the microphone did not start 72"
        record blown
        play_sound silence
        wait_for 5 'has_line "Breath released: note off 72"' || fail "no line \"Breath released: note off 72\""
        sleep 0.5
        record after
        release d

        blown=$(rms_of "$artefacts/blown.wav" 0.1 0.9)
        after=$(peak_of "$artefacts/after.wav")
        hz=$(median_pitch_of "$artefacts/blown.wav" 0.1)
        [ -n "$hz" ] || fail "no pitch in the recording of the breath"
        cents=$(cents_from_note "$hz" 72)
        for line in "breath into the microphone: rms $blown dBFS, $hz Hz ($cents cents from 72)" "silence: peak $after dBFS"; do
            echo "$line" >> "$measured"
            note "$line"
        done
        below_db "$blown" -60 && fail "the breath into the microphone hardly sounds (rms $blown dBFS)"
        [ "${cents#-}" -le 15 ] || fail "72 sounded at $hz Hz, $cents cents off"
        below_db "$after" -90 || fail "the modelled voice still sounds after the breath ended (peak $after dBFS)"
        close_and_expect_clean_exit
        stop_sound_source
        ;;

    *)
        fail "unknown case"
        ;;
esac

note "passed"
exit 0
