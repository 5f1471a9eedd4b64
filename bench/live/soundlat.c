/* soundlat: key-to-sound time of a program that plays through its own JACK audio ports.
 *
 * soundlat KEYSYM TIMES [HOLD_MS]
 * Registers two JACK audio inputs, "soundlat:in_1" and "soundlat:in_2" (connect the program's
 * audio outputs to them) and prints "ready". Then it waits for the file named by SOUNDLAT_GO
 * to exist (at most two minutes), and TIMES times: waits until the inputs have been silent
 * (every sample exactly zero) for 100 ms (at most 3 s), presses KEYSYM through XTest, waits (at
 * most a second) for the sound, holds HOLD_MS (default 300), releases, waits 600 to 800 ms.
 * SOUNDLAT_WARMUP presses (0) go first, played the same way and printed as "warmup ..."
 * lines, but not counted.
 * A sample's time is the start of the JACK cycle that carries it plus its place in the block.
 * For each press it prints "nonzero A loud B" in ms from the press: A to the first sample that
 * is not zero, B to the first one above THRESHOLD dBFS (-40), or "timeout". Then two summary
 * lines, "nonzero median M p90 P max X n N" and "loud median M p90 P max X n N"
 * (nearest-rank percentiles). Exit status: 0 when every press sounded, 1 otherwise, 2 on a
 * set-up failure.
 *
 * With SOUNDLAT_BREATH set, it is a breath controller instead: it also registers a MIDI output,
 * "soundlat:breath_out" (the program's breath input), holds KEYSYM down from the start (the
 * fingering settles for half a second) and, for each of the TIMES, sends controller 2 jumping
 * from 0 to 100 at the start of a JACK cycle, holds HOLD_MS and sends it back to 0. The times
 * are then from the start of the cycle that carries the controller to the sound. */
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <jack/jack.h>
#include <jack/midiport.h>
#include <math.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include "stats.h"

static jack_port_t *in[2], *breathOut;
static atomic_int pendingBreath = -1;  /* a controller 2 value for the next cycle, or -1 */
static atomic_llong breathSentNs;      /* the start of the cycle that carried it */
static double sampleNs;
static float loudLevel;
static atomic_int armed;          /* a press is out: look for its sound */
static atomic_llong firstNonZeroNs, firstLoudNs;
static atomic_llong silentFrames; /* zero frames in a row on both inputs */

static long long nowNs(void) { struct timespec t; clock_gettime(CLOCK_MONOTONIC, &t); return t.tv_sec * 1000000000LL + t.tv_nsec; }

static int process(jack_nframes_t n, void *arg) {
  (void) arg;
  const long long cycleStart = nowNs();
  const float *buf[2] = { jack_port_get_buffer(in[0], n), jack_port_get_buffer(in[1], n) };
  if (breathOut) {
    void *midi = jack_port_get_buffer(breathOut, n);
    jack_midi_clear_buffer(midi);
    const int value = atomic_load(&pendingBreath);
    if (value >= 0) {
      const jack_midi_data_t cc[3] = { 0xb0, 2, (jack_midi_data_t) value };
      if (jack_midi_event_write(midi, 0, cc, 3) == 0) {
        atomic_store(&breathSentNs, cycleStart);
        atomic_store(&pendingBreath, -1);
      }
    }
  }
  long long silent = atomic_load(&silentFrames);
  const int looking = atomic_load(&armed);
  long long nonZero = atomic_load(&firstNonZeroNs), loud = atomic_load(&firstLoudNs);
  for (jack_nframes_t i = 0; i < n; ++i) {
    const float a = fabsf(buf[0][i]), b = fabsf(buf[1][i]);
    const float level = a > b ? a : b;
    if (level == 0.0f) { ++silent; continue; }
    silent = 0;
    if (!looking) continue;
    const long long at = cycleStart + (long long) (i * sampleNs);
    if (nonZero == 0) nonZero = at;
    if (loud == 0 && level > loudLevel) loud = at;
  }
  atomic_store(&silentFrames, silent);
  if (looking) { atomic_store(&firstNonZeroNs, nonZero); atomic_store(&firstLoudNs, loud); }
  return 0;
}

static void summary(const char *name, double *values, int n) {
  if (n == 0) { printf("%s n 0\n", name); return; }
  sortValues(values, n);
  printf("%s median %.3f p90 %.3f max %.3f n %d\n", name, percentile(values, n, 0.5), percentile(values, n, 0.9), values[n - 1], n);
}

int main(int argc, char **argv) {
  if (argc < 3) { fprintf(stderr, "usage: soundlat KEYSYM TIMES [HOLD_MS]\n"); return 2; }
  int times = atoi(argv[2]), hold = argc > 3 ? atoi(argv[3]) : 300;
  if (times <= 0) { fprintf(stderr, "soundlat: TIMES must be positive\n"); return 2; }
  const double thresholdDb = getenv("SOUNDLAT_THRESHOLD") ? atof(getenv("SOUNDLAT_THRESHOLD")) : -40.0;
  loudLevel = (float) pow(10.0, thresholdDb / 20.0);
  Display *d = XOpenDisplay(NULL);
  if (!d) { fprintf(stderr, "soundlat: no display\n"); return 2; }
  KeySym sym = XStringToKeysym(argv[1]);
  KeyCode kc = sym == NoSymbol ? 0 : XKeysymToKeycode(d, sym);
  if (kc == 0) { fprintf(stderr, "soundlat: no key for %s\n", argv[1]); return 2; }
  jack_client_t *c = jack_client_open("soundlat", JackNoStartServer, NULL);
  if (!c) { fprintf(stderr, "soundlat: no jack server\n"); return 2; }
  sampleNs = 1.0e9 / jack_get_sample_rate(c);
  in[0] = jack_port_register(c, "in_1", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
  in[1] = jack_port_register(c, "in_2", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
  const int breathMode = getenv("SOUNDLAT_BREATH") != NULL;
  if (breathMode)
    breathOut = jack_port_register(c, "breath_out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
  if (!in[0] || !in[1] || (breathMode && !breathOut) || jack_set_process_callback(c, process, NULL) != 0 || jack_activate(c) != 0) {
    fprintf(stderr, "soundlat: could not set up the JACK ports\n");
    jack_client_close(c);
    return 2;
  }
  printf("ready\n"); fflush(stdout);
  const char *go = getenv("SOUNDLAT_GO");
  for (int i = 0; go != NULL && i < 12000 && access(go, F_OK) != 0; ++i) usleep(10000);
  const long long quietFrames = (long long) (0.1e9 / sampleNs);
  const int warmup = getenv("SOUNDLAT_WARMUP") ? atoi(getenv("SOUNDLAT_WARMUP")) : 0;
  double *nonZeroMs = calloc((size_t) times, sizeof *nonZeroMs), *loudMs = calloc((size_t) times, sizeof *loudMs);
  int gotNonZero = 0, gotLoud = 0;
  if (breathMode) {
    XTestFakeKeyEvent(d, kc, True, CurrentTime); XFlush(d);
    usleep(500000);
  }
  for (int i = -(warmup > 0 ? warmup : 0); i < times; ++i) {
    for (int w = 0; w < 300 && atomic_load(&silentFrames) < quietFrames; ++w) usleep(10000);
    atomic_store(&firstNonZeroNs, 0);
    atomic_store(&firstLoudNs, 0);
    long long t0 = nowNs();
    atomic_store(&armed, 1);
    if (breathMode) {
      atomic_store(&breathSentNs, 0);
      atomic_store(&pendingBreath, 100);
      while (atomic_load(&breathSentNs) == 0 && nowNs() - t0 < 1000000000LL) usleep(200);
      if (atomic_load(&breathSentNs) != 0) t0 = atomic_load(&breathSentNs);
    } else {
      XTestFakeKeyEvent(d, kc, True, CurrentTime); XFlush(d);
    }
    /* The times come from the JACK cycles; this loop only needs to notice them. */
    while (atomic_load(&firstLoudNs) == 0 && nowNs() - t0 < 1000000000LL) usleep(1000);
    usleep((useconds_t) hold * 1000);
    if (breathMode) {
      atomic_store(&pendingBreath, 0);
      for (int w = 0; w < 1000 && atomic_load(&pendingBreath) >= 0; ++w) usleep(200);
    } else {
      XTestFakeKeyEvent(d, kc, False, CurrentTime); XFlush(d);
    }
    atomic_store(&armed, 0);
    const long long nonZero = atomic_load(&firstNonZeroNs), loud = atomic_load(&firstLoudNs);
    const double a = nonZero ? (nonZero - t0) / 1e6 : -1, b = loud ? (loud - t0) / 1e6 : -1;
    if (i < 0) printf("warmup %s\n", loud ? "sound" : "timeout");
    else if (!loud) printf("timeout\n");
    else {
      nonZeroMs[gotNonZero++] = a;
      loudMs[gotLoud++] = b;
      printf("nonzero %.3f loud %.3f\n", a, b);
    }
    fflush(stdout);
    if (i + 1 < times) usleep(600000 + (useconds_t) (rand() % 200000));
  }
  if (breathMode) { XTestFakeKeyEvent(d, kc, False, CurrentTime); XFlush(d); }
  summary("nonzero", nonZeroMs, gotNonZero);
  summary("loud", loudMs, gotLoud);
  free(nonZeroMs);
  free(loudMs);
  XCloseDisplay(d);
  jack_client_close(c);
  return gotLoud == times ? 0 : 1;
}
