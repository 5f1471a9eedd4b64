/* breathtone: a long tone of breath, from a breath controller or into a microphone input, with
 * the fingering held on the computer keyboard, for measuring what a program spends on it.
 *
 * breathtone controller|microphone|silent KEYSYM SECONDS
 * Opens a JACK client "breathtone" with a MIDI output "breathtone:out" (a breath controller:
 * connect it to the program's MIDI input), an audio output "breathtone:audio" (a microphone:
 * connect it to the program's breath input) and a MIDI input "breathtone:in" (connect the
 * program's output to it), and prints "ready". While it waits for the file
 * named by BREATHTONE_GO to exist (at most two minutes), the audio output carries hiss at
 * -60 dBFS, a quiet room, and the MIDI output nothing. Then it presses KEYSYM through XTest,
 * waits BREATHTONE_SETTLE_MS (300, longer than the program's latency), prints "tone" and plays
 * the long tone for SECONDS: as a controller, on the MIDI output controller 2 on channel 1
 * BREATHTONE_RATE times a second (1000), each value at its own frame; as a microphone, on the
 * audio output noise that many dB above the hiss as the breath gives (at the default sensitivity
 * full breath is 41 dB above it; the MIDI output stays silent); silent, neither (the
 * fingering held without breath, for comparison). Both
 * follow one breath: it swells from 0 to 90 over the first 200 ms, then holds with a vibrato of
 * +-6 at 5 Hz and +-1 of jitter, as a player's long tone does. Then controller 2 goes to 0, the
 * audio back to hiss, it prints "done", lets the key go some 200 ms later, prints what its MIDI
 * input heard while the tone played ("heard N messages: O note-ons, C of controller 2") and
 * exits.
 * Exit status: 0 when it played, 2 on a set-up failure. */
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <jack/jack.h>
#include <jack/midiport.h>
#include <math.h>
#include <stdatomic.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

enum { quiet, starting, playing, ending };

static jack_client_t *client;
static jack_port_t *midiOut, *audioOut, *midiIn;
static int asController = 1, asMicrophone = 0;
static atomic_uint heard, heardNoteOns, heardBreath;
static atomic_int phase = quiet;
static atomic_uint toneStart;      /* frame time the tone starts at */
static double rate = 48000, valuesPerSecond = 1000;
static uint64_t nextValueFrame;    /* frames since the tone's start of the next value */
static uint32_t noiseState = 12345;

static float noise(void) {
  noiseState = noiseState * 1664525u + 1013904223u;
  return (float) ((noiseState >> 8) / 8388608.0 - 1.0);
}

/* The breath at the given seconds into the tone, 0..127. */
static int breathAt(double seconds) {
  double level = seconds < 0.2 ? 90.0 * seconds / 0.2 : 90.0 + 6.0 * sin(2.0 * M_PI * 5.0 * (seconds - 0.2));
  level += (double) (rand() % 3 - 1);
  if (level < 0) level = 0;
  if (level > 127) level = 127;
  return (int) lround(level);
}

static int process(jack_nframes_t n, void *arg) {
  (void) arg;
  void *midi = jack_port_get_buffer(midiOut, n);
  float *audio = jack_port_get_buffer(audioOut, n);
  jack_midi_clear_buffer(midi);
  const int p = atomic_load(&phase);
  void *in = jack_port_get_buffer(midiIn, n);
  const jack_nframes_t count = jack_midi_get_event_count(in);
  for (jack_nframes_t i = 0; p == playing && i < count; ++i) {
    jack_midi_event_t ev;
    if (jack_midi_event_get(&ev, in, i) != 0 || ev.size < 3) continue;
    atomic_fetch_add(&heard, 1);
    if ((ev.buffer[0] & 0xF0) == 0x90 && ev.buffer[2] > 0) atomic_fetch_add(&heardNoteOns, 1);
    if ((ev.buffer[0] & 0xF0) == 0xB0 && ev.buffer[1] == 2) atomic_fetch_add(&heardBreath, 1);
  }
  const jack_nframes_t cycleStart = jack_last_frame_time(client);
  if (p == starting) {
    /* The tone starts with this cycle. */
    atomic_store(&toneStart, cycleStart);
    nextValueFrame = 0;
    atomic_store(&phase, playing);
  }
  if (p == starting || p == playing) {
    const jack_nframes_t start = atomic_load(&toneStart);
    const uint64_t cycleOffset = (jack_nframes_t) (cycleStart - start);
    const double framesPerValue = rate / valuesPerSecond;
    while (asController && nextValueFrame < cycleOffset + n) {
      const jack_nframes_t at = nextValueFrame < cycleOffset ? 0 : (jack_nframes_t) (nextValueFrame - cycleOffset);
      const unsigned char cc[3] = { 0xB0, 2, (unsigned char) breathAt(nextValueFrame / rate) };
      jack_midi_event_write(midi, at, cc, sizeof cc);
      nextValueFrame = (uint64_t) llround((floor(nextValueFrame / framesPerValue) + 1) * framesPerValue);
    }
    for (jack_nframes_t i = 0; i < n; ++i) {
      const double seconds = (cycleOffset + i) / rate;
      /* Into the microphone the breath is a level above the room's hiss: at the default
       * sensitivity full breath is 41 dB above the noise floor, so level L is some 41 L / 127 dB
       * above it, and the vibrato moves the reading as a player's would (a louder noise would
       * only hold the reading at full breath). */
      const double gain = asMicrophone ? 0.001 * pow(10.0, 41.0 * breathAt(seconds) / 127.0 / 20.0) : 0.001;
      audio[i] = (float) (gain * noise());
    }
    return 0;
  }
  if (p == ending && asController) {
    const unsigned char cc[3] = { 0xB0, 2, 0 };
    if (jack_midi_event_write(midi, 0, cc, sizeof cc) == 0) atomic_store(&phase, quiet);
  } else if (p == ending) {
    atomic_store(&phase, quiet);
  }
  for (jack_nframes_t i = 0; i < n; ++i) audio[i] = 0.001f * noise();
  return 0;
}

static void waitToStart(void) {
  const char *go = getenv("BREATHTONE_GO");
  if (go == NULL) { sleep(2); return; }
  for (int i = 0; i < 12000 && access(go, F_OK) != 0; ++i) usleep(10000);
}

static int envInt(const char *name, int fallback) { const char *v = getenv(name); return v ? atoi(v) : fallback; }

int main(int argc, char **argv) {
  if (argc < 4) { fprintf(stderr, "usage: breathtone controller|microphone KEYSYM SECONDS\n"); return 2; }
  const char *mode = argv[1];
  if (strcmp(mode, "controller") != 0 && strcmp(mode, "microphone") != 0 && strcmp(mode, "silent") != 0) {
    fprintf(stderr, "breathtone: the source is controller, microphone or silent\n");
    return 2;
  }
  asController = strcmp(mode, "controller") == 0;
  asMicrophone = strcmp(mode, "microphone") == 0;
  ++argv;
  const int seconds = atoi(argv[2]);
  if (seconds <= 0) { fprintf(stderr, "breathtone: SECONDS must be positive\n"); return 2; }
  valuesPerSecond = envInt("BREATHTONE_RATE", 1000);
  if (valuesPerSecond < 1 || valuesPerSecond > 10000) { fprintf(stderr, "breathtone: BREATHTONE_RATE must be 1 to 10000\n"); return 2; }
  Display *d = XOpenDisplay(NULL);
  if (!d) { fprintf(stderr, "breathtone: no display\n"); return 2; }
  KeySym sym = XStringToKeysym(argv[1]);
  KeyCode kc = sym == NoSymbol ? 0 : XKeysymToKeycode(d, sym);
  if (kc == 0) { fprintf(stderr, "breathtone: no key for %s\n", argv[1]); return 2; }
  client = jack_client_open("breathtone", JackNoStartServer, NULL);
  if (!client) { fprintf(stderr, "breathtone: no jack server\n"); return 2; }
  midiOut = jack_port_register(client, "out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
  audioOut = jack_port_register(client, "audio", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
  midiIn = jack_port_register(client, "in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
  if (!midiOut || !audioOut || !midiIn || jack_set_process_callback(client, process, NULL) != 0 || jack_activate(client) != 0) {
    fprintf(stderr, "breathtone: could not set up the JACK ports\n");
    jack_client_close(client);
    return 2;
  }
  rate = jack_get_sample_rate(client);
  printf("ready\n"); fflush(stdout);
  waitToStart();

  XTestFakeKeyEvent(d, kc, True, CurrentTime); XFlush(d);
  usleep((useconds_t) envInt("BREATHTONE_SETTLE_MS", 300) * 1000);
  atomic_store(&phase, starting);
  printf("tone\n"); fflush(stdout);
  sleep((unsigned) seconds);
  atomic_store(&phase, ending);
  printf("done\n"); fflush(stdout);
  usleep(200000);
  XTestFakeKeyEvent(d, kc, False, CurrentTime); XFlush(d);
  printf("heard %u messages: %u note-ons, %u of controller 2\n", atomic_load(&heard), atomic_load(&heardNoteOns),
         atomic_load(&heardBreath));
  fflush(stdout);
  usleep(100000);
  XCloseDisplay(d);
  jack_client_close(client);
  return 0;
}
