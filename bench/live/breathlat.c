/* breathlat: breath-to-note time of a program that plays breath controller 2 from its JACK MIDI
 * input, with the fingering held on the computer keyboard.
 *
 * breathlat KEYSYM TIMES [VALUE]
 * Opens two JACK clients: "breathlat" with a MIDI output "breathlat:out" (connect it to the
 * program's MIDI input) and "breathlat-in" with a MIDI input "breathlat-in:in" (connect the
 * program's output to it), and prints "ready". Two clients, so that the JACK graph runs from the
 * one through the program to the other in every cycle: one client with both ports would close
 * a loop, and JACK delays one connection of a loop by a cycle, a period the program does not
 * cause. Then
 * it waits for the file named by BREATHLAT_GO to exist (at most two minutes), presses KEYSYM
 * through XTest and keeps it down for BREATHLAT_SETTLE_MS (300; longer than the program's
 * latency, so that the fingering has settled) before the first breath. TIMES times, after
 * BREATHLAT_WARMUP (0) breaths played the same way and printed as "warmup ..." lines but not
 * counted: a breath onset, controller 2 on channel 1 jumping from 0 to VALUE (100), written at
 * the start of a JACK cycle; it waits (at most a second) for the first note-on, breathes 100 to
 * 300 ms, then a release, controller 2 back to 0, and waits (at most a second) for a note-off
 * (0x80, or 0x90 with velocity 0); then 150 to 450 ms pass before the next onset. The key goes
 * up after the last release.
 * A message's time is its JACK frame time: the frame time of the cycle that carries it plus its
 * place in the block. For each breath it prints
 *   "onset A release B note N velocity V clock C D"
 * with A the frames from the onset's controller to the note-on and B from the release's
 * controller to the note-off, in ms at the server's rate (or "timeout" for either), and C and D
 * the same two by the clock, from the start of the cycle that sent to the start of the cycle
 * that received: the frame time counts the periods the server ran, the clock also counts a
 * cycle that started late. Then "onset median M p90 P p99 Q max X n N" and the same for
 * "release", "onset-clock" and "release-clock" (nearest-rank percentiles).
 * Exit status: 0 when every breath gave its note-on and note-off, 1 otherwise, 2 on a set-up
 * failure. */
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <jack/jack.h>
#include <jack/midiport.h>
#include <math.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include "stats.h"

/* What the process thread is asked for or waits for; the main thread sets sendOnset or
 * sendRelease, the process thread moves on from there. */
enum { idle, sendOnset, awaitNoteOn, sendRelease, awaitNoteOff };

static jack_client_t *sender, *listener;
static jack_port_t *out, *in;
static unsigned char breathValue = 100;
static atomic_int phase = idle;
static atomic_uint sentFrame, gotFrame;
static atomic_llong sentNs, gotNs;
static atomic_int got;            /* the awaited message arrived */
static atomic_int gotNote, gotVelocity;

static long long nowNs(void) { struct timespec t; clock_gettime(CLOCK_MONOTONIC, &t); return t.tv_sec * 1000000000LL + t.tv_nsec; }

/* The sending client's cycle: the controller asked for goes out at its start. */
static int sendProcess(jack_nframes_t n, void *arg) {
  (void) arg;
  const long long cycleStart = nowNs();
  void *outBuf = jack_port_get_buffer(out, n);
  jack_midi_clear_buffer(outBuf);
  const int p = atomic_load(&phase);
  if (p != sendOnset && p != sendRelease) return 0;
  const unsigned char cc[3] = { 0xB0, 2, p == sendOnset ? breathValue : 0 };
  if (jack_midi_event_write(outBuf, 0, cc, sizeof cc) == 0) {
    atomic_store(&sentFrame, jack_last_frame_time(sender));
    atomic_store(&sentNs, cycleStart);
    atomic_store(&phase, p == sendOnset ? awaitNoteOn : awaitNoteOff);
  }
  return 0;
}

/* The listening client's cycle: the first note-on after an onset, the first note-off after a
   release. */
static int hearProcess(jack_nframes_t n, void *arg) {
  (void) arg;
  const long long cycleStart = nowNs();
  const int p = atomic_load(&phase);
  if ((p != awaitNoteOn && p != awaitNoteOff) || atomic_load(&got)) return 0;
  void *inBuf = jack_port_get_buffer(in, n);
  const jack_nframes_t count = jack_midi_get_event_count(inBuf);
  for (jack_nframes_t i = 0; i < count; ++i) {
    jack_midi_event_t ev;
    if (jack_midi_event_get(&ev, inBuf, i) != 0 || ev.size < 3) continue;
    const int type = ev.buffer[0] & 0xF0;
    const int on = type == 0x90 && ev.buffer[2] > 0, off = type == 0x80 || (type == 0x90 && ev.buffer[2] == 0);
    if ((p == awaitNoteOn && on) || (p == awaitNoteOff && off)) {
      atomic_store(&gotFrame, jack_last_frame_time(listener) + ev.time);
      atomic_store(&gotNs, cycleStart);
      atomic_store(&gotNote, ev.buffer[1]);
      atomic_store(&gotVelocity, ev.buffer[2]);
      atomic_store(&got, 1);
      break;
    }
  }
  return 0;
}

static void summary(const char *name, double *values, int n) {
  if (n == 0) { printf("%s n 0\n", name); return; }
  sortValues(values, n);
  printf("%s median %.3f p90 %.3f p99 %.3f max %.3f n %d\n", name, percentile(values, n, 0.5), percentile(values, n, 0.9),
         percentile(values, n, 0.99), values[n - 1], n);
}

static void waitToStart(void) {
  const char *go = getenv("BREATHLAT_GO");
  if (go == NULL) { sleep(2); return; }
  for (int i = 0; i < 12000 && access(go, F_OK) != 0; ++i) usleep(10000);
}

static int envInt(const char *name, int fallback) { const char *v = getenv(name); return v ? atoi(v) : fallback; }

/* Sends one breath controller value and waits (at most a second) for its answer. Returns 1 with
 * the frames' and the clock's delay in ms, 0 on a timeout. */
static int breathe(int request, double rate, double *frameMs, double *clockMs) {
  atomic_store(&got, 0);
  atomic_store(&phase, request);
  const long long t0 = nowNs();
  /* The times come from the JACK cycles, so this loop only needs to notice them: a coarse poll
     keeps the probe from competing for the CPU with the program it measures. */
  while (!atomic_load(&got) && nowNs() - t0 < 1000000000LL) usleep(1000);
  const int answered = atomic_load(&got);
  atomic_store(&phase, idle);
  if (!answered) return 0;
  *frameMs = (jack_nframes_t) (atomic_load(&gotFrame) - atomic_load(&sentFrame)) * 1000.0 / rate;
  *clockMs = (atomic_load(&gotNs) - atomic_load(&sentNs)) / 1e6;
  return 1;
}

int main(int argc, char **argv) {
  if (argc < 3) { fprintf(stderr, "usage: breathlat KEYSYM TIMES [VALUE]\n"); return 2; }
  const int times = atoi(argv[2]), value = argc > 3 ? atoi(argv[3]) : 100;
  if (times <= 0) { fprintf(stderr, "breathlat: TIMES must be positive\n"); return 2; }
  if (value < 1 || value > 127) { fprintf(stderr, "breathlat: VALUE must be 1 to 127\n"); return 2; }
  breathValue = (unsigned char) value;
  Display *d = XOpenDisplay(NULL);
  if (!d) { fprintf(stderr, "breathlat: no display\n"); return 2; }
  KeySym sym = XStringToKeysym(argv[1]);
  KeyCode kc = sym == NoSymbol ? 0 : XKeysymToKeycode(d, sym);
  if (kc == 0) { fprintf(stderr, "breathlat: no key for %s\n", argv[1]); return 2; }
  sender = jack_client_open("breathlat", JackNoStartServer, NULL);
  listener = sender ? jack_client_open("breathlat-in", JackNoStartServer, NULL) : NULL;
  if (!sender || !listener) { fprintf(stderr, "breathlat: no jack server\n"); return 2; }
  out = jack_port_register(sender, "out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
  in = jack_port_register(listener, "in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
  if (!out || !in || jack_set_process_callback(sender, sendProcess, NULL) != 0
      || jack_set_process_callback(listener, hearProcess, NULL) != 0 || jack_activate(sender) != 0
      || jack_activate(listener) != 0) {
    fprintf(stderr, "breathlat: could not set up the JACK ports\n");
    jack_client_close(listener);
    jack_client_close(sender);
    return 2;
  }
  const double rate = jack_get_sample_rate(sender);
  printf("ready\n"); fflush(stdout);
  waitToStart();

  const int warmup = envInt("BREATHLAT_WARMUP", 0);
  double *onset = calloc((size_t) times, sizeof *onset), *release = calloc((size_t) times, sizeof *release);
  double *onsetClock = calloc((size_t) times, sizeof *onsetClock), *releaseClock = calloc((size_t) times, sizeof *releaseClock);
  int onsets = 0, releases = 0;
  XTestFakeKeyEvent(d, kc, True, CurrentTime); XFlush(d);
  usleep((useconds_t) envInt("BREATHLAT_SETTLE_MS", 300) * 1000);
  for (int i = -(warmup > 0 ? warmup : 0); i < times; ++i) {
    double onMs = 0, onClock = 0, offMs = 0, offClock = 0;
    const int on = breathe(sendOnset, rate, &onMs, &onClock);
    const int note = atomic_load(&gotNote), velocity = atomic_load(&gotVelocity);
    usleep(100000 + (useconds_t) (rand() % 200000));
    const int off = breathe(sendRelease, rate, &offMs, &offClock);
    if (i < 0) printf("warmup onset %s release %s\n", on ? "note-on" : "timeout", off ? "note-off" : "timeout");
    else {
      if (on) { onset[onsets] = onMs; onsetClock[onsets++] = onClock; printf("onset %.3f", onMs); }
      else printf("onset timeout");
      if (off) { release[releases] = offMs; releaseClock[releases++] = offClock; printf(" release %.3f", offMs); }
      else printf(" release timeout");
      if (on) printf(" note %d velocity %d clock %.3f", note, velocity, onClock);
      else printf(" note - velocity - clock -");
      if (off) printf(" %.3f\n", offClock);
      else printf(" -\n");
    }
    fflush(stdout);
    if (i + 1 < times) usleep(150000 + (useconds_t) (rand() % 300000));
  }
  XTestFakeKeyEvent(d, kc, False, CurrentTime); XFlush(d);
  summary("onset", onset, onsets);
  summary("release", release, releases);
  summary("onset-clock", onsetClock, onsets);
  summary("release-clock", releaseClock, releases);
  free(onset); free(release); free(onsetClock); free(releaseClock);
  XCloseDisplay(d);
  jack_client_close(listener);
  jack_client_close(sender);
  return onsets == times && releases == times ? 0 : 1;
}
