// What happens to the sound once a chord is resolved: first notes are queued, a change from one
// sounding note to another goes out at once as a legato change, the two holds keep and release
// notes, and the release rules stop notes when keys go away.

#include "ResolverFixture.h"

#include <set>

namespace quill::test
{
namespace
{

/** Plays the chord and lets the scheduler send its note-on; then forgets wire and log. */
void sound (ResolverRig& rig, const std::string& chord)
{
    rig.play (chord);
    rig.advance (40);
    ASSERT_FALSE (rig.in().scheduler.hasQueuedNoteOn()) << rig.log.dump();
    rig.wire.clear();
    rig.log.clear();
}

std::string sentSince (const ResolverRig& rig) { return hexList (rig.wire.plain()); }

TEST (ResolverNoteChange, FirstNoteIsQueuedAndSentByTheSchedulerOneLatencyLater)
{
    ResolverRig rig;
    rig.play ("j k l");
    const auto decided = rig.clock.nowMs();

    EXPECT_EQ (rig.in().sounding.currentNote(), 62);
    EXPECT_EQ (rig.in().sounding.currentNoteName(), "d3");
    EXPECT_TRUE (rig.in().scheduler.hasQueuedNoteOn());
    EXPECT_EQ (rig.in().scheduler.queuedNoteOnTime(), decided + 30);
    EXPECT_TRUE (rig.log.containsInOrder ({ "Queuing new note 62 to play in 30ms", "Queuing note 62 to play in 30ms" }));
    EXPECT_EQ (rig.in().resolver.stableFingering(), keys ("j k l"));
    EXPECT_EQ (rig.in().heldKeys.lastRightHandKeys(), keys ("j k l"));
    ASSERT_FALSE (rig.panel.timerStarts.empty());
    EXPECT_EQ (rig.panel.timerStarts.back(), 2);
    EXPECT_TRUE (rig.wire.messages.empty());

    rig.advance (29);
    EXPECT_TRUE (rig.wire.messages.empty()) << rig.wire.dump();
    rig.advance (1);
    ASSERT_EQ (sentSince (rig), hexList ({ off (62, 0), on (62, 70) }));
    EXPECT_EQ (rig.wire.messages.back().time, decided + 30);
}

TEST (ResolverNoteChange, AWindowDecidedLateDoesNotDelayTheFirstNote)
{
    // The machine keeps the message thread from running when the window falls due: the tick
    // decides the chord late, and the note still sounds two latencies after its keys (in that
    // tick when the moment has passed), not a whole latency after the late decision.
    struct Case { std::uint32_t late; const char* line; std::uint32_t noteOnAfterKeys; };
    const Case cases[] = {
        { 0, nullptr, 60 },
        { 1, "Decided 1ms late: note due in 29ms", 60 },
        { 14, "Decided 14ms late: note due in 16ms", 60 },
        { 30, "Decided 30ms late: note due in 0ms", 60 },
        { 45, "Decided 45ms late: note due in 0ms", 75 },
    };

    for (const auto& c : cases)
    {
        ResolverRig rig;
        const auto keysDown = rig.clock.nowMs();
        rig.press ("jkl");
        rig.stall (30 + c.late);
        rig.advance (100);

        SCOPED_TRACE ("late " + std::to_string (c.late));
        EXPECT_TRUE (rig.log.contains ("Queuing new note 62 to play in 30ms")) << rig.log.dump();
        EXPECT_EQ (rig.log.linesStartingWith ("Decided "), c.line == nullptr ? std::vector<std::string> {} : std::vector<std::string> { c.line });
        ASSERT_EQ (sentSince (rig), hexList ({ off (62, 0), on (62, 70) }));
        EXPECT_EQ (rig.wire.messages.back().time, keysDown + c.noteOnAfterKeys);
    }
}

TEST (ResolverNoteChange, ALegatoDecidedLateQueuesItsRepeatAWholeLatencyOn)
{
    ResolverRig rig;
    sound (rig, "j k l");
    rig.change ("j k");
    rig.wait (30 + 14);
    rig.call();

    EXPECT_TRUE (rig.log.contains ("Queuing new note 64 to play in 30ms")) << rig.log.dump();
    EXPECT_TRUE (rig.log.linesStartingWith ("Decided ").empty());
    EXPECT_EQ (rig.in().scheduler.queuedNoteOnTime(), rig.clock.nowMs() + 30);
}

TEST (ResolverNoteChange, LegatoChangeSendsTheNewNoteAndStopsTheOldOneAtOnce)
{
    struct Case { const char* chord; int note; int velocitySetting; int sentVelocity; };
    const Case cases[] = {
        { "j k", 64, 70, 60 },          // 61, 64 and 73 are softened to 60
        { "space", 61, 70, 60 },
        { "i o p space", 73, 70, 60 },
        { "j", 65, 70, 70 },
        { "k", 66, 100, 100 },
        { "d f", 69, 300, 44 },         // low byte of the setting
    };

    for (const auto& c : cases)
    {
        ResolverRig rig;
        sound (rig, "j k l");
        rig.in().settings.velocity = c.velocitySetting;
        rig.play (c.chord);

        SCOPED_TRACE (c.chord);
        EXPECT_EQ (sentSince (rig), hexList ({ off (62, 0), off (c.note, 0), on (c.note, c.sentVelocity), off (62, 64) }))
            << rig.log.dump();
        EXPECT_TRUE (rig.log.containsInOrder ({
            "Scheduling legato note-off for: 62 with 15ms fixed overlap for legato effect",
            "DIRECT LEGATO TRANSITION: From note 62 to note " + std::to_string (c.note),
            "Queuing new note " + std::to_string (c.note) + " to play in 30ms" }));
        EXPECT_EQ (rig.in().sounding.currentNote(), c.note);
        EXPECT_EQ (rig.in().sounding.pendingNoteOff(), -1); // the old note is already off
        EXPECT_TRUE (rig.in().sounding.noteSounding());
        EXPECT_EQ (rig.in().sounding.trackedNotes(), std::vector<int> { c.note });

        // The same note is queued again; the duplicate guard keeps it from striking twice.
        EXPECT_TRUE (rig.in().scheduler.hasQueuedNoteOn());
        rig.wire.clear();
        rig.advance (40);
        for (const auto& m : rig.wire.plain())
            EXPECT_FALSE (m.isNoteOn()) << toHex (m);
    }
}

TEST (ResolverNoteChange, WithMidiOffOnlyTheDisplayFollows)
{
    ResolverRig rig;
    rig.in().settings.midiActive = false;
    rig.play ("j k l");
    EXPECT_TRUE (rig.in().scheduler.hasQueuedNoteOn());
    rig.advance (40);

    rig.play ("j k");
    EXPECT_EQ (rig.in().sounding.currentNote(), 64);
    EXPECT_FALSE (rig.in().scheduler.hasQueuedNoteOn());
    EXPECT_FALSE (rig.log.contains ("DIRECT LEGATO TRANSITION: From note 62 to note 64"));
    EXPECT_EQ (rig.in().sounding.pendingNoteOff(), 62); // left for the scheduler, which sends nothing with MIDI off
    EXPECT_TRUE (rig.wire.messages.empty()) << rig.wire.dump();
}

TEST (ResolverNoteChange, SameNoteSendsNothingAndAdoptsTheNewFingering)
{
    ResolverRig rig;
    sound (rig, "j k");
    rig.play ("m n space");

    EXPECT_EQ (rig.takeLines().back(), "Holding same note: 64");
    EXPECT_EQ (rig.in().resolver.stableFingering(), keys ("m n space"));
    EXPECT_FALSE (rig.in().scheduler.hasQueuedNoteOn());
    EXPECT_TRUE (rig.wire.messages.empty());
}

TEST (ResolverNoteChange, OctaveShiftLegatoSwapsAtOnceWithoutTheQueue)
{
    ResolverRig rig;
    sound (rig, "j k l");
    own::heldKeys (rig.in()).setGlobalOctaveShift (1);
    own::heldKeys (rig.in()).trackOctaveShift (keys ("3 j k l"));
    const auto timerStarts = rig.panel.timerStarts.size();

    rig.play ("3 j k l");

    EXPECT_EQ (rig.takeLines().back(), "OCTAVE SHIFT LEGATO: Smoothly transitioning from 62 (d3) to 74 (d4)");
    EXPECT_EQ (sentSince (rig), hexList ({ on (74, 70), off (62, 64) }));
    EXPECT_EQ (rig.in().sounding.currentNote(), 74);
    EXPECT_EQ (rig.in().sounding.currentNoteName(), "d4");
    EXPECT_EQ (rig.in().sounding.trackedNotes(), std::vector<int> { 74 });
    EXPECT_FALSE (rig.in().scheduler.hasQueuedNoteOn());
    EXPECT_EQ (rig.in().resolver.stableFingering(), keys ("3 j k l"));
    EXPECT_EQ (rig.panel.timerStarts.size(), timerStarts);
}

TEST (ResolverNoteChange, OctaveShiftLegatoWithMidiOffOnlyWritesItsLine)
{
    ResolverRig rig;
    sound (rig, "j k l");
    rig.in().settings.midiActive = false;
    own::heldKeys (rig.in()).setGlobalOctaveShift (-1);
    own::heldKeys (rig.in()).trackOctaveShift (keys ("1 j k l"));

    rig.play ("1 j k l");
    EXPECT_EQ (rig.takeLines().back(), "OCTAVE SHIFT LEGATO: Smoothly transitioning from 62 (d3) to 50 (d2)");
    EXPECT_EQ (rig.in().sounding.currentNote(), 62);
    EXPECT_TRUE (rig.wire.messages.empty());
}

TEST (ResolverNoteChange, OctaveKeyPressedWhileHoldingMovesTheNoteWithoutAGap)
{
    ResolverRig rig;
    rig.press ("jkl");
    rig.advance (100);
    ASSERT_EQ (rig.in().sounding.currentNote(), 62) << rig.log.dump();
    rig.wire.clear();

    rig.press ("3");
    rig.advance (100);

    EXPECT_TRUE (rig.log.contains ("OCTAVE SHIFT LEGATO: Smoothly transitioning from 62 (d3) to 74 (d4)")) << rig.log.dump();
    EXPECT_EQ (sentSince (rig), hexList ({ on (74, 70), off (62, 64) }));
    EXPECT_EQ (rig.in().sounding.currentNote(), 74);
}

/** Notes whose last message on the wire was a note-on. */
std::set<int> soundingOnWire (const ResolverRig& rig)
{
    std::set<int> sounding;

    for (const auto& m : rig.wire.plain())
    {
        if (m.isNoteOn() && m.data2() > 0)
            sounding.insert (m.data1());
        else if (m.isNoteOff())
            sounding.erase (m.data1());
    }

    return sounding;
}

TEST (ResolverNoteChange, OctaveShiftBeforeTheFirstNoteSoundsLeavesOnlyTheNewNote)
{
    ResolverRig rig;
    rig.play ("j k l"); // 62 queued, not yet struck
    own::heldKeys (rig.in()).setGlobalOctaveShift (1);
    own::heldKeys (rig.in()).trackOctaveShift (keys ("3 j k l"));

    rig.play ("3 j k l");
    EXPECT_FALSE (rig.in().scheduler.hasQueuedNoteOn());

    rig.advance (300);
    rig.change ("");
    rig.advance (1000);
    EXPECT_TRUE (soundingOnWire (rig).empty()) << rig.wire.dump();
    EXPECT_EQ (rig.wire.plain().front(), on (74, 70)) << rig.wire.dump();
}

TEST (ResolverRelease, ATapWithAnOctaveKeyStillHeldSoundsAsAShortNote)
{
    ResolverRig rig;
    rig.play ("j k l"); // 62 queued, not yet struck
    rig.change ("b");

    EXPECT_TRUE (rig.log.contains ("Note Off: 62"));
    EXPECT_TRUE (rig.in().scheduler.hasQueuedNoteOn());

    // The tap sounds, and ends after the quick-tap delay although the octave key is still down
    // (its record and the pending slot each send a note-off).
    rig.advance (200);
    EXPECT_EQ (rig.wire.plain(), (std::vector<MidiMessage> { off (62, 64), off (62, 0), on (62, 70), off (62, 64), off (62, 64) }))
        << rig.wire.dump();
    EXPECT_TRUE (soundingOnWire (rig).empty()) << rig.wire.dump();
}

TEST (ResolverRelease, LiftingEveryKeyKeepsTheQueuedNoteForAShortNote)
{
    ResolverRig rig;
    rig.play ("j k l");
    rig.change ("");
    rig.call();

    EXPECT_TRUE (rig.in().scheduler.hasQueuedNoteOn());
    rig.advance (1000);
    // The release rule already sent its note-off; the queued note then sounds briefly.
    ASSERT_GE (rig.wire.messages.size(), 3u) << rig.wire.dump();
    EXPECT_EQ (rig.wire.plain()[0], off (62, 64));
    EXPECT_EQ (rig.wire.plain()[2], on (62, 70));
    EXPECT_TRUE (soundingOnWire (rig).empty()) << rig.wire.dump();
}

//==============================================================================
TEST (ResolverNoteHold, TakesTheSoundingNoteWhenTheKeysGo)
{
    ResolverRig rig;
    sound (rig, "j k l");
    own::sounding (rig.in()).noteHold.switchTo (true);
    rig.change (""); // the key handler closes the window

    rig.call();
    rig.call();
    EXPECT_EQ (rig.takeLines(), (std::vector<std::string> {
        "NOTE HOLD MODE in processCurrentKeys: Now holding note 62 (d3)",
        "NOTE HOLD MODE in processCurrentKeys: Sustaining note 62 (d3) even though keys are released" }));
    EXPECT_EQ (rig.in().sounding.noteHold.note(), 62);
    EXPECT_EQ (rig.in().sounding.currentNote(), 62);
    EXPECT_TRUE (rig.wire.messages.empty());
    EXPECT_TRUE (rig.in().resolver.stableFingering().empty());
}

TEST (ResolverNoteHold, KeepsHoldingAcrossALegatoChange)
{
    ResolverRig rig;
    sound (rig, "j k l");
    own::sounding (rig.in()).noteHold.switchTo (true);
    own::sounding (rig.in()).noteHold.hold (62, "d3");

    rig.play ("j k");

    EXPECT_EQ (sentSince (rig), hexList ({ off (62, 0), off (64, 0), on (64, 60), off (62, 64) }));
    EXPECT_TRUE (rig.log.containsInOrder ({
        "NOTE HOLD MODE: Not scheduling note-off for held note 62",
        "DIRECT LEGATO TRANSITION: From note 62 to note 64",
        "NOTE HOLD MODE: Now holding new note 64 (e3)",
        "NOTE HOLD MODE: Skipping duplicate note 64 to prevent double-triggering",
        "Queuing note 64 to play in 30ms" })) << rig.log.dump();
    EXPECT_FALSE (rig.log.contains ("NOTE HOLD MODE: Allowing note retrigger as part of hold mode transition"));
    EXPECT_FALSE (rig.in().sounding.noteHold.transitionActive());
    EXPECT_EQ (rig.in().sounding.noteHold.note(), 64);
    EXPECT_EQ (rig.in().sounding.noteHold.noteTime(), rig.clock.nowMs());
    EXPECT_FALSE (rig.in().scheduler.hasQueuedNoteOn());
    EXPECT_EQ (rig.in().sounding.pendingNoteOff(), -1);
}

TEST (ResolverNoteHold, ADifferentHeldNoteIsReleasedAndTheProtectionWindowStarts)
{
    ResolverRig rig;
    sound (rig, "j k l");
    own::sounding (rig.in()).noteHold.switchTo (true);
    own::sounding (rig.in()).noteHold.hold (60, "c3");
    track (rig.in(), 60);

    rig.play ("j k");

    EXPECT_EQ (sentSince (rig), hexList ({ off (62, 0), off (64, 0), on (64, 60), off (60, 64), off (62, 64) }));
    EXPECT_TRUE (rig.log.containsInOrder ({
        "Scheduling legato note-off for: 62 with 15ms fixed overlap for legato effect",
        "DIRECT LEGATO TRANSITION: From note 62 to note 64",
        "NOTE HOLD MODE: Allowing note retrigger as part of hold mode transition",
        "NOTE HOLD TRANSITION: Starting protection window for 300ms",
        "NOTE HOLD MODE: Releasing previously held note 60 (c3)",
        "NOTE HOLD MODE: Now holding new note 64 (e3)" })) << rig.log.dump();
    EXPECT_TRUE (rig.in().sounding.noteHold.transitionActive());
    EXPECT_EQ (rig.in().sounding.noteHold.transitionTime(), rig.clock.nowMs());
    EXPECT_EQ (rig.in().sounding.noteHold.note(), 64);
    EXPECT_EQ (rig.in().sounding.trackedNotes(), std::vector<int> { 64 });
}

TEST (ResolverNoteHold, PlayingTheHeldNoteAgainReleasesItAfter101Ms)
{
    struct Case { std::uint32_t heldFor; bool midi; bool released; bool queued; };
    const Case cases[] = {
        { 101, true, true, false },
        { 500, true, true, false },
        { 100, true, false, true },  // too soon: played as a first note instead
        { 101, false, false, false }, // the line only
    };

    for (const auto& c : cases)
    {
        ResolverRig rig;
        auto& in = rig.in();
        in.settings.midiActive = c.midi;
        own::sounding (in).noteHold.switchTo (true);
        own::sounding (in).noteHold.hold (60, "c3", rig.clock.nowMs() + 30 - c.heldFor); // measured when the window closes

        rig.play ("x");

        SCOPED_TRACE (std::to_string (c.heldFor) + (c.midi ? " midi" : " no midi"));
        EXPECT_EQ (rig.log.contains ("NOTE HOLD MODE: Same note played - releasing held note 60 (c3)"), c.heldFor >= 101);
        EXPECT_EQ (sentSince (rig), c.released ? hexList ({ off (60, 64) }) : std::string());
        EXPECT_EQ (in.sounding.noteHold.note(), c.released ? -1 : 60);
        EXPECT_EQ (in.scheduler.hasQueuedNoteOn(), c.queued);
        EXPECT_EQ (in.sounding.currentNote(), c.queued ? 60 : -1);
    }
}

TEST (ResolverQHold, EndsAtTheNextLegatoChangeAndReleasesItsNote)
{
    ResolverRig rig;
    sound (rig, "j k l");
    own::sounding (rig.in()).qHold.start (60, "c3");

    rig.play ("j k");

    EXPECT_EQ (sentSince (rig), hexList ({ off (62, 0), off (64, 0), on (64, 60), off (60, 64), off (62, 64) }));
    EXPECT_TRUE (rig.log.containsInOrder ({ "Releasing held note 60 (c3)", "NOTE HOLD DEACTIVATED: New note played" }));
    EXPECT_FALSE (rig.in().sounding.qHold.isOn());
    EXPECT_EQ (rig.in().sounding.qHold.note(), -1);
    EXPECT_TRUE (rig.in().sounding.qHold.noteName().empty());
}

TEST (ResolverQHold, HoldingTheSoundingNoteEndsWithoutASecondRelease)
{
    ResolverRig rig;
    sound (rig, "j k l");
    own::sounding (rig.in()).qHold.start (62, "d3");

    rig.play ("j k");

    EXPECT_EQ (sentSince (rig), hexList ({ off (62, 0), off (64, 0), on (64, 60), off (62, 64) }));
    EXPECT_FALSE (rig.log.contains ("Releasing held note 62 (d3)"));
    EXPECT_TRUE (rig.log.contains ("NOTE HOLD DEACTIVATED: New note played"));
    EXPECT_FALSE (rig.in().sounding.qHold.isOn());
}

//==============================================================================
TEST (ResolverRelease, AllKeysReleasedRule)
{
    struct Case
    {
        const char* name;
        std::function<void (Instrument&)> setUp;
        std::vector<std::string> lines;
        std::string wire;
        int currentNoteAfter;
    };

    const Case cases[] = {
        { "natural release", [] (Instrument&) {},
          { "Note Off with natural release: 62" }, hexList ({ off (62, 64) }), -1 },
        { "midi off", [] (Instrument& in) { in.settings.midiActive = false; }, {}, "", 62 },
        { "q hold", [] (Instrument& in) { own::sounding (in).qHold.start (62, "d3"); },
          { "NOTE HOLD ACTIVE in processCurrentKeys: Sustaining note 62 (d3) even though keys are released" }, "", 62 },
        { "q hold without a note", [] (Instrument& in) { own::sounding (in).qHold.start (-1, ""); },
          { "NOTE HOLD ACTIVE in processCurrentKeys: Sustaining note 62 even though keys are released" }, "", 62 },
        { "note hold with another note", [] (Instrument& in) { own::sounding (in).noteHold.switchTo (true); own::sounding (in).noteHold.hold (60, "c3"); },
          { "NOTE HOLD MODE in processCurrentKeys: Sustaining note 60 (c3) even though keys are released" }, "", 62 },
        { "queued note-on", [] (Instrument& in) { in.queueNoteOn (65, 30); },
          { "Keys released but note is queued - preserving queued note", "Note Off: 62" }, hexList ({ off (62, 64) }), -1 },
    };

    for (const auto& c : cases)
    {
        ResolverRig rig;
        sound (rig, "j k l");
        c.setUp (rig.in());
        rig.change (""); // the key handler closes the window
        rig.call();

        SCOPED_TRACE (c.name);
        EXPECT_EQ (rig.takeLines(), c.lines);
        EXPECT_EQ (sentSince (rig), c.wire);
        EXPECT_EQ (rig.in().sounding.currentNote(), c.currentNoteAfter);
        EXPECT_TRUE (rig.in().resolver.stableFingering().empty());
    }
}

TEST (ResolverRelease, NothingSoundingAndNothingQueuedWritesNothing)
{
    ResolverRig rig;
    rig.call();
    EXPECT_TRUE (rig.log.lines.empty());
}

TEST (ResolverRelease, NoChordRuleStopsTheNoteAlsoWithMidiOff)
{
    for (bool midi : { true, false })
    {
        ResolverRig rig;
        sound (rig, "j k l");
        rig.in().settings.midiActive = midi;
        own::sounding (rig.in()).noteHold.switchTo (true); // not consulted here
        own::sounding (rig.in()).noteHold.hold (62, "");

        rig.change ("h");
        EXPECT_EQ (rig.takeLines(), (std::vector<std::string> { "FOUND TEMP OCTAVE UP KEY: h", "Note Off: 62" }));
        EXPECT_EQ (sentSince (rig), midi ? hexList ({ off (62, 64) }) : std::string());
        EXPECT_EQ (rig.in().sounding.currentNote(), -1);
    }
}

//==============================================================================
// A stored -1 counts as no note. The shipped table holds none, so these tests plant one to
// reach the rules that only a failed lookup leads to.

TEST (ResolverFinalChecks, LiftingPartOfTheSoundingFingeringKeepsItsNote)
{
    ResolverRig rig;
    own::fingeringTable (rig.in())[keys ("j")] = -1;
    sound (rig, "d j k"); // 64 through j k
    rig.play ("d j");     // "j" now resolves to nothing

    EXPECT_EQ (rig.takeLines().back(), "Subset release. Holding old note: 64");
    EXPECT_EQ (rig.in().sounding.currentNote(), 64);
    EXPECT_EQ (rig.in().resolver.stableFingering(), keys ("d j k"));
    EXPECT_TRUE (rig.wire.messages.empty());
}

TEST (ResolverFinalChecks, NoValidMappingStopsTheSoundingNote)
{
    for (bool midi : { true, false })
    {
        ResolverRig rig;
        own::fingeringTable (rig.in())[keys ("j")] = -1;
        sound (rig, "j k l");
        rig.in().settings.midiActive = midi;
        rig.play ("d j");

        EXPECT_EQ (rig.takeLines().back(), midi ? "No valid mapping. Note Off with natural release: 62"
                                                : "No valid mapping. Note Off (MIDI inactive): 62");
        EXPECT_EQ (sentSince (rig), midi ? hexList ({ off (62, 64) }) : std::string());
        EXPECT_EQ (rig.in().sounding.currentNote(), -1);
        EXPECT_TRUE (rig.in().resolver.stableFingering().empty());
    }
}

TEST (ResolverFinalChecks, CSharpFingeringsAreCaughtLast)
{
    ResolverRig rig;
    own::fingeringTable (rig.in())[keys ("space")] = -1;
    rig.play ("r space");

    EXPECT_TRUE (rig.log.containsInOrder ({ "RIGHT HAND PRIORITY: Found note -1 for keys: space ",
                                            "FINAL CHECK: C# detected with r+space fingering" })) << rig.log.dump();
    EXPECT_EQ (rig.in().sounding.currentNote(), 73);
}

} // namespace
} // namespace quill::test
