/* keylat: key-to-MIDI latency of a program that turns key presses into JACK MIDI.
 *
 * keylat KEYSYM TIMES [HOLD_MS]
 * Registers a JACK MIDI input port "keylat:in" (connect the program's output to it) and prints
 * "ready". Then it waits for the file named by KEYLAT_GO to exist (at most two minutes), or
 * KEYLAT_WAIT seconds (2) without it, and TIMES times: presses KEYSYM through XTest, waits (at
 * most a second) for the first note-on, holds HOLD_MS (default 200), releases, waits 600 to
 * 800 ms. No pause follows the last release. KEYLAT_WARMUP presses (0) go first, played the
 * same way and printed as "warmup ..." lines, but not counted: the first presses after start-up
 * also pay for whatever a program loads or draws for the first time.
 * Prints each latency (key press to the start of the JACK cycle that carried the note-on) in ms
 * with the note, "timeout" for a press without a note-on, then
 * "median M p90 P p99 Q max X n N" (nearest-rank percentiles). Resolution: one JACK period.
 * Exit status: 0 when every press gave a note-on, 1 otherwise, 2 on a set-up failure. */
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

static jack_port_t *in;
static atomic_llong lastNoteOnNs;
static atomic_int lastNote;

static long long nowNs(void) { struct timespec t; clock_gettime(CLOCK_MONOTONIC, &t); return t.tv_sec * 1000000000LL + t.tv_nsec; }

static int process(jack_nframes_t n, void *arg) {
  (void) arg;
  const long long cycleStart = nowNs();
  void *buf = jack_port_get_buffer(in, n);
  jack_nframes_t count = jack_midi_get_event_count(buf);
  for (jack_nframes_t i = 0; i < count; ++i) {
    jack_midi_event_t ev;
    if (jack_midi_event_get(&ev, buf, i) != 0 || ev.size < 3) continue;
    /* The first note-on after a press counts; a guarded note-on's velocity-0 release does not. */
    if ((ev.buffer[0] & 0xF0) == 0x90 && ev.buffer[2] > 0 && atomic_load(&lastNoteOnNs) == 0) {
      atomic_store(&lastNote, ev.buffer[1]);
      atomic_store(&lastNoteOnNs, cycleStart);
    }
  }
  return 0;
}

static void waitToStart(void) {
  const char *go = getenv("KEYLAT_GO");
  if (go == NULL) { sleep(getenv("KEYLAT_WAIT") ? (unsigned) atoi(getenv("KEYLAT_WAIT")) : 2); return; }
  for (int i = 0; i < 12000 && access(go, F_OK) != 0; ++i) usleep(10000);
}

int main(int argc, char **argv) {
  if (argc < 3) { fprintf(stderr, "usage: keylat KEYSYM TIMES [HOLD_MS]\n"); return 2; }
  int times = atoi(argv[2]), hold = argc > 3 ? atoi(argv[3]) : 200;
  if (times <= 0) { fprintf(stderr, "keylat: TIMES must be positive\n"); return 2; }
  Display *d = XOpenDisplay(NULL);
  if (!d) { fprintf(stderr, "keylat: no display\n"); return 2; }
  KeySym sym = XStringToKeysym(argv[1]);
  KeyCode kc = sym == NoSymbol ? 0 : XKeysymToKeycode(d, sym);
  if (kc == 0) { fprintf(stderr, "keylat: no key for %s\n", argv[1]); return 2; }
  jack_client_t *c = jack_client_open("keylat", JackNoStartServer, NULL);
  if (!c) { fprintf(stderr, "keylat: no jack server\n"); return 2; }
  in = jack_port_register(c, "in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
  if (!in || jack_set_process_callback(c, process, NULL) != 0 || jack_activate(c) != 0) {
    fprintf(stderr, "keylat: could not set up the JACK port\n");
    jack_client_close(c);
    return 2;
  }
  printf("ready\n"); fflush(stdout);
  waitToStart();
  const int warmup = getenv("KEYLAT_WARMUP") ? atoi(getenv("KEYLAT_WARMUP")) : 0;
  double *lat = calloc((size_t) times, sizeof *lat);
  int got = 0;
  for (int i = -(warmup > 0 ? warmup : 0); i < times; ++i) {
    atomic_store(&lastNoteOnNs, 0);
    long long t0 = nowNs();
    XTestFakeKeyEvent(d, kc, True, CurrentTime); XFlush(d);
    /* The time comes from the JACK cycle, so this loop only needs to notice it: a coarse poll
       keeps the probe from competing for the CPU with the program it measures. */
    while (atomic_load(&lastNoteOnNs) == 0 && nowNs() - t0 < 1000000000LL) usleep(1000);
    long long on = atomic_load(&lastNoteOnNs);
    usleep((useconds_t) hold * 1000);
    XTestFakeKeyEvent(d, kc, False, CurrentTime); XFlush(d);
    if (i < 0) printf("warmup %s\n", on ? "note-on" : "timeout");
    else if (on) { lat[got++] = (on - t0) / 1e6; printf("%.3f note %d\n", lat[got - 1], atomic_load(&lastNote)); }
    else printf("timeout\n");
    fflush(stdout);
    if (i + 1 < times) usleep(600000 + (useconds_t) (rand() % 200000));
  }
  sortValues(lat, got);
  if (got)
    printf("median %.3f p90 %.3f p99 %.3f max %.3f n %d\n", percentile(lat, got, 0.5), percentile(lat, got, 0.9),
           percentile(lat, got, 0.99), lat[got - 1], got);
  free(lat);
  XCloseDisplay(d);
  jack_client_close(c);
  return got == times ? 0 : 1;
}
