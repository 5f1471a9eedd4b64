#pragma once

#include <array>
#include <atomic>
#include <cstdint>

namespace quill
{

/** Turns a mono audio signal (a microphone the player blows or speaks into) into a breath level
    from 0 to 127.

    How it listens:
    - Samples no converter can give (not finite, or beyond largestSample) count as silence.
    - A steep high-pass (sixth-order Butterworth, 300 Hz) takes away what is no breath below it:
      a DC offset (an input sitting off zero) and mains hum with its first harmonics (50 to
      180 Hz, 26 dB down and more: at -43 dBFS they stay below a -60 dBFS room's hiss). Breath,
      which is noise across the band, loses next to nothing; a breath heard mostly below 1 kHz
      reads a little lower.
    - The high-passed signal's energy is measured in short windows (half a millisecond). A window
      counts only as loud as the quietest of the last four (two milliseconds): a click or a knock
      shorter than about a millisecond never fills them all and reads as nothing, while breath and
      speech, which go on, are heard after two milliseconds.
    - And only while the input itself went on all that time: its own variance (the offset taken
      out) over windows of the same length, and over those halfway between them, stood at least
      spreadMarginDb above its floor in every one. A one-sided click, an offset step or a broken
      sample makes the high-pass ring for some milliseconds after it, but that ringing is the
      filter's: the input is back at the room's hiss at once, and the two edges of a pulse
      cannot between them fill all the overlapping windows of two milliseconds.
    - The noise floor (the room's hiss, the microphone's own noise) is measured over the first
      400 ms of sound: the quietest 50 ms stretch of it, so a word spoken during the measurement
      does not raise it. Digital silence (a muted input, a port nothing is connected to, an
      input that only sits off zero) is no floor: a window of it starts the measurement over,
      so the floor is known only after 400 ms of sound without it, and until then the level
      stays 0 whatever comes. measureNoiseFloor() measures it again from the next block. The
      floor is kept between -90 and -20 dBFS; the input's own floor is measured alongside.
    - Energy less than 6 dB above the floor reads 0; above that, each decibel adds the same step,
      up to 127 at the top of the sensitivity's range (see setSensitivity).
    - The level follows a rise quickly (1 ms time constant) and a fall more slowly (15 ms), the
      way a breath sensor does: a breath that stops reads 0 within about 90 ms, and below half
      of where it was within about 15 ms.

    Threads: construct, restart and destroy it where the audio thread does not use it. process(),
    level(), measuringFloor() and noiseFloorDb() belong to the one thread that feeds the audio
    (the audio callback). setSensitivity(), sensitivity() and measureNoiseFloor() may be called
    from any other thread at any time; they take effect at the start of the next process() (the
    sensitivity at the next window). Nothing here allocates, locks or throws after construction. */
class BreathFollower final
{
public:
    static constexpr int minSensitivity = 0;
    static constexpr int maxSensitivity = 100;
    static constexpr int defaultSensitivity = 50;

    static constexpr double windowSeconds = 0.0005;
    static constexpr int windowsHeard = 4;            ///< a sound must fill this many windows
    static constexpr double floorMeasureSeconds = 0.4;
    static constexpr double floorStretchSeconds = 0.05;
    static constexpr double lowestFloorDb = -90.0;
    static constexpr double highestFloorDb = -20.0;
    static constexpr double marginAboveFloorDb = 6.0;
    static constexpr double highPassHz = 300.0;
    /** How far above its own floor the input's variance must stay through the windows heard. */
    static constexpr double spreadMarginDb = 3.0;
    /** Larger samples (four times full scale) are broken, not sound. */
    static constexpr double largestSample = 4.0;
    /** A window whose mean square is below this (-130 dBFS) is digital silence, not a floor. */
    static constexpr double silentMeanSquare = 1.0e-13;
    static constexpr double attackSeconds = 0.001;
    static constexpr double releaseSeconds = 0.015;

    /** sampleRate: of the signal given to process (any positive rate; 48000 when not). */
    explicit BreathFollower (double sampleRate);

    /** Starts again as a new follower at another rate would (the signal's state forgotten, the
        noise floor measured afresh), keeping the sensitivity. Only while process() does not run. */
    void restart (double sampleRate) noexcept;

    /** Follows a block of samples. Returns the level when it changed during the block (the
        level at the block's end), -1 when it is the same as after the previous block.
        Broken samples (not finite, or beyond largestSample) count as silence. */
    int process (const float* samples, int count) noexcept;

    /** The current level, 0..127. */
    int level() const noexcept { return currentLevel; }

    /** How little breath it takes to reach 127, from 0 (a strong blow: 60 dB above the floor's
        margin) to 100 (a breath 10 dB above it); 50 (35 dB) by default. Values outside are
        clamped. */
    void setSensitivity (int sensitivity) noexcept;
    int sensitivity() const noexcept { return sensitivitySetting.load(); }

    /** The span in dB, above the floor's margin, that the levels 1..127 cover for a sensitivity. */
    static double rangeDbFor (int sensitivity) noexcept;

    /** Measures the noise floor again, starting with the next block; the level is 0 meanwhile. */
    void measureNoiseFloor() noexcept { measureRequested.store (true); }

    /** True while the noise floor is being measured (or waits for sound to be measured on):
        the floor is not known, and the level is 0. */
    bool measuringFloor() const noexcept { return measuring; }

    /** The noise floor in dBFS (of the signal's RMS) from the last finished measurement;
        lowestFloorDb before the first one. */
    double noiseFloorDb() const noexcept { return floorDb; }

private:
    void startMeasuring() noexcept;
    /** The measurement so far is dropped; it starts again with the next window. */
    void restartMeasurement() noexcept;
    void endWindow() noexcept;
    void endHalf() noexcept;
    void designHighPass() noexcept;

    /** Sums over a stretch of input samples, for their variance. */
    struct Spread
    {
        int count = 0;
        double start = 0.0;
        double sum = 0.0;
        double squares = 0.0;

        void add (double x) noexcept;
        /** The variance of first and second (which follows it) together. */
        static double variance (const Spread& first, const Spread& second) noexcept;
    };

    /** One second-order section of the high-pass (direct form I); the Butterworth's order is
        twice the number of sections. */
    struct Section
    {
        double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
        double x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0;

        double run (double in) noexcept;
        void clear() noexcept { x1 = x2 = y1 = y2 = 0.0; }
    };

    // Set from the rate (construction, restart).
    double rate = 48000.0;
    int windowLength = 1;          ///< samples per window
    int halfLength = 0;            ///< where a window's first half ends (0: it is not halved)
    int stretchWindows = 1;        ///< windows per stretch of the floor's measurement
    int measureStretches = 1;
    double attackCoefficient = 0.0;
    double releaseCoefficient = 0.0;

    std::atomic<int> sensitivitySetting { defaultSensitivity };
    std::atomic<bool> measureRequested { false };

    std::array<Section, 3> highPass {};
    bool primed = false;

    // The window being filled: the high-passed signal's energy, and the input's own spread in
    // the half being filled and the one before it.
    double windowEnergy = 0.0;
    Spread half;
    Spread previousHalf;
    int windowFill = 0;

    // Mean squares of the last windows, oldest overwritten first; the input's variances over
    // the windows, and those halfway between them, that cover the same time.
    std::array<double, windowsHeard> recent {};
    std::array<double, 2 * windowsHeard - 1> recentSpread {};
    int recentSpreadNext = 0;
    int recentSpreadCount = 0;
    int recentNext = 0;
    int recentCount = 0;

    // The floor's measurement.
    bool measuring = true;
    double stretchEnergy = 0.0;   ///< sum of squares of the stretch's samples
    double stretchSum = 0.0;
    double stretchSpread = 0.0;   ///< sum of the input's variances in the stretch
    int stretchSpreads = 0;
    int stretchSamples = 0;
    int stretchWindowsDone = 0;
    int stretchesDone = 0;
    double quietestStretch = 0.0;
    double quietestSpread = 0.0;
    double floorDb = lowestFloorDb;
    double spreadFloorDb = lowestFloorDb;

    double envelope = 0.0; ///< 0..1 of the sensitivity's range
    int currentLevel = 0;
};

} // namespace quill
