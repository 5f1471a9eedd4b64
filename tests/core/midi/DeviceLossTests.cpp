// Devices that go and come back, on the virtual clock: the output vanishes mid-note, mid-queue
// and under a hold; the input vanishes; each comes back under the same name (and a new
// identifier, as a restarted program's port gets). Nothing stale reaches the returning device.

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace quill::test
{
namespace
{

using Hexes = std::vector<std::string>;

/** a s d f: g#3, MIDI 68. The guarded note-on releases the note before it strikes it. */
constexpr const char* chord = "asdf";
const Hexes strike68 { "80 44 00", "90 44 46" };

/** True when every message is a note-off of 68 (the release paths send one or several). */
bool allReleases68 (const Hexes& messages)
{
    return ! messages.empty()
        && std::all_of (messages.begin(), messages.end(), [] (const std::string& m) { return m == "80 44 40"; });
}

bool anyNoteOn (const Hexes& messages)
{
    return std::any_of (messages.begin(), messages.end(), [] (const std::string& m) { return m.rfind ("9", 0) == 0; });
}

/** An instrument playing on "Synth" with "Pedal" as its input, both opened at start-up. */
struct Stage
{
    Rig rig { false };
    FakeCatalogue catalogue { rig.clock, rig.wire };
    Instrument& in = rig.instrument;

    Stage()
    {
        catalogue.addOutput ("Synth");
        catalogue.addInput ("Pedal");
        in.selectOutputAtStartup (catalogue);
        in.selectInputAtStartup (catalogue);
        rig.log.clear();
        catalogue.events.clear();
    }

    ~Stage() { own::devices (in).closeInput(); }

    void remove (std::vector<MidiDeviceInfo>& list, const std::string& name)
    {
        list.erase (std::remove_if (list.begin(), list.end(), [&] (const MidiDeviceInfo& d) { return d.name == name; }),
                    list.end());
    }

    void outputGoes()
    {
        remove (catalogue.outputs, "Synth");
        in.devicesChanged (catalogue);
    }

    void outputComesBack()
    {
        catalogue.addOutput ("Synth"); // a new identifier: the returning program's new port
        in.devicesChanged (catalogue);
    }

    Hexes wireSince (std::size_t first) const
    {
        Hexes result;

        for (auto i = first; i < rig.wire.messages.size(); ++i)
            result.push_back (toHex (rig.wire.messages[i].message));

        return result;
    }

    /** Nothing sounds and nothing waits to be sent. */
    void expectNothingPending() const
    {
        EXPECT_FALSE (in.scheduler.hasQueuedNoteOn());
        EXPECT_EQ (in.sounding.pendingNoteOff(), -1);
        EXPECT_TRUE (in.sounding.scheduledNoteOffs().empty());
        EXPECT_TRUE (in.sounding.trackedNotes().empty());
        EXPECT_EQ (in.sounding.currentNote(), -1);
        EXPECT_FALSE (in.sounding.noteSounding());
        EXPECT_FALSE (in.sounding.anyHoldHasNote());

        for (int note = 0; note <= 127; ++note)
            EXPECT_FALSE (in.sounding.strikes().isSounding (note)) << note;
    }
};

struct DeviceLoss : ::testing::Test, Stage
{
};

//==============================================================================
TEST_F (DeviceLoss, MidNoteTheNoteEndsAndTheHeldFingeringSoundsAgainOnTheReturningDevice)
{
    rig.press (chord);
    rig.advance (100);
    ASSERT_EQ (wireSince (0), strike68) << rig.wire.dump();
    EXPECT_EQ (in.updateOutputLine(), "Synth");

    outputGoes();

    // The endings went out while the port was still open (the program's own port mirrors it).
    const auto atLoss = wireSince (strike68.size());
    EXPECT_FALSE (atLoss.empty());
    EXPECT_FALSE (anyNoteOn (atLoss)) << rig.wire.dump();
    EXPECT_EQ (atLoss.back(), "b0 7b 00");

    EXPECT_TRUE (rig.log.contains ("MIDI output lost: Synth")) << rig.log.dump();
    EXPECT_FALSE (in.hasOpenOutput());
    EXPECT_TRUE (in.devices.outputLost());
    expectNothingPending();
    EXPECT_EQ (in.updateOutputLine(), Instrument::noOutputText);

    // The keys stay down while the device is away: the chord resolves again, into nothing, and
    // the display says why nothing is heard.
    const auto before = rig.wire.messages.size();
    rig.advance (200);
    EXPECT_EQ (rig.wire.messages.size(), before);
    const auto shown = in.updateNoteDisplay();
    EXPECT_EQ (shown.kind, NoteDisplay::Kind::hint);
    EXPECT_EQ (shown.text, Instrument::noOutputText);

    outputComesBack();
    EXPECT_TRUE (rig.log.contains ("MIDI output back: Synth")) << rig.log.dump();
    EXPECT_EQ (in.openOutputIdentifier(), "out-0-Synth");
    EXPECT_EQ (in.updateOutputLine(), "Synth");

    rig.advance (100);
    EXPECT_EQ (wireSince (before), strike68) << rig.wire.dump();
    EXPECT_EQ (in.updateNoteDisplay().text, "g#3");

    rig.release (chord);
    rig.settle();
    const auto after = wireSince (before + strike68.size());
    EXPECT_TRUE (allReleases68 (after)) << rig.wire.dump();
}

TEST_F (DeviceLoss, WhatWasQueuedOrPlannedForTheLostDeviceIsNeverSent)
{
    struct Case
    {
        const char* what;
        std::uint32_t playedFor;   ///< ms from the key press to the loss
        bool releaseBeforeLoss;    ///< the keys go up just before the loss (a release is due)
    };

    const Case cases[] = {
        { "the note-on still queued", 40, false },
        { "a release still pending", 200, true },
        { "the fingering window still open", 10, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Stage fixture;
        auto& r = fixture.rig;

        r.press (chord);
        r.advance (c.playedFor);

        if (c.releaseBeforeLoss)
            r.release (chord);

        fixture.outputGoes();
        fixture.expectNothingPending();

        if (! c.releaseBeforeLoss)
            r.release (chord);

        r.settle();
        const auto before = r.wire.messages.size();
        fixture.outputComesBack();
        r.settle();

        EXPECT_EQ (fixture.wireSince (before), Hexes {}) << r.wire.dump();
        EXPECT_EQ (fixture.in.updateNoteDisplay().kind == NoteDisplay::Kind::note, false);
    }
}

TEST_F (DeviceLoss, UnderAHoldTheHeldNoteEndsAndStaysSilentWhenTheDeviceReturns)
{
    in.onHoldToggleClicked (true);
    rig.press (chord);
    rig.advance (100);
    rig.release (chord);
    rig.advance (500);
    ASSERT_TRUE (in.sounding.noteHold.hasNote());
    ASSERT_EQ (wireSince (0), strike68) << rig.wire.dump();

    outputGoes();
    expectNothingPending();
    EXPECT_TRUE (in.sounding.noteHold.isOn()); // the switch stays as the player set it

    const auto before = rig.wire.messages.size();
    outputComesBack();
    rig.settle();
    EXPECT_EQ (wireSince (before), Hexes {}) << rig.wire.dump();

    // The hold works on the returned device as before.
    rig.press (chord);
    rig.advance (100);
    EXPECT_EQ (wireSince (before), strike68) << rig.wire.dump();
}

TEST_F (DeviceLoss, AQHeldNoteEndsAndTheQHoldLetsGo)
{
    rig.press (chord);
    rig.advance (100);
    own::sounding (in).qHold.start (68, "g#3"); // as Q does while the note sounds
    rig.release (chord);
    rig.advance (300);
    ASSERT_TRUE (in.sounding.qHold.hasNote()) << rig.log.dump();

    outputGoes();
    expectNothingPending();
    EXPECT_FALSE (in.sounding.qHold.isOn());

    const auto before = rig.wire.messages.size();
    outputComesBack();
    rig.settle();
    EXPECT_EQ (wireSince (before), Hexes {}) << rig.wire.dump();
}

TEST_F (DeviceLoss, APortWhoseDeviceWentIsLostEvenWhenTheSameIdentifierIsListedAgain)
{
    rig.press (chord);
    rig.advance (100);
    dynamic_cast<RecordingPort*> (in.devices.output())->gone = true;

    in.devicesChanged (catalogue);

    EXPECT_TRUE (rig.log.containsInOrder ({ "MIDI output lost: Synth", "MIDI output back: Synth" })) << rig.log.dump();
    EXPECT_TRUE (in.hasOpenOutput());

    // The held fingering strikes again on the new port; the old port never got a note-off.
    const auto before = rig.wire.messages.size();
    rig.advance (100);
    EXPECT_EQ (wireSince (before), strike68) << rig.wire.dump();
}

TEST_F (DeviceLoss, TheDeviceThePlayerChoseIsTheOneReopened)
{
    catalogue.addOutput ("Other Synth");
    in.replaceOutput (catalogue, "out-1-Other Synth");
    ASSERT_EQ (in.devices.wantedOutputName(), "Other Synth");

    remove (catalogue.outputs, "Other Synth");
    in.devicesChanged (catalogue); // start-up's Synth is still listed: it is not taken instead
    EXPECT_FALSE (in.hasOpenOutput());

    catalogue.events.clear();
    in.devicesChanged (catalogue);
    EXPECT_TRUE (catalogue.events.empty());

    catalogue.addOutput ("Other Synth");
    in.devicesChanged (catalogue);
    EXPECT_EQ (in.openOutputIdentifier(), "out-1-Other Synth");
    EXPECT_TRUE (rig.log.containsInOrder ({ "MIDI output lost: Other Synth", "MIDI output back: Other Synth" })) << rig.log.dump();
}

TEST_F (DeviceLoss, AReturningDeviceThatFailsToOpenIsTriedAgainOnTheNextChange)
{
    outputGoes();
    catalogue.addOutput ("Synth", FakeCatalogue::OpenResult::returnsNothing);
    in.devicesChanged (catalogue);
    EXPECT_FALSE (in.hasOpenOutput());
    EXPECT_FALSE (rig.log.contains ("MIDI output back: Synth"));

    catalogue.results["out-0-Synth"] = FakeCatalogue::OpenResult::throws;
    in.devicesChanged (catalogue);
    EXPECT_FALSE (in.hasOpenOutput());

    catalogue.results["out-0-Synth"] = FakeCatalogue::OpenResult::opens;
    in.devicesChanged (catalogue);
    EXPECT_TRUE (in.hasOpenOutput());
    EXPECT_TRUE (rig.log.contains ("MIDI output back: Synth"));
}

TEST_F (DeviceLoss, UnchangedListsChangeNothing)
{
    rig.press (chord);
    rig.advance (100);
    const auto lines = rig.log.lines.size();

    in.devicesChanged (catalogue);

    EXPECT_EQ (rig.log.lines.size(), lines);
    EXPECT_TRUE (catalogue.events.empty());
    EXPECT_EQ (in.sounding.currentNote(), 68);
}

TEST_F (DeviceLoss, TheInputIsStoppedWhenItGoesAndStartedAgainWhenItComesBack)
{
    remove (catalogue.inputs, "Pedal");
    in.devicesChanged (catalogue);

    EXPECT_FALSE (in.hasOpenInput());
    EXPECT_TRUE (rig.log.contains ("MIDI input lost: Pedal"));
    EXPECT_EQ (catalogue.events, (std::vector<std::string> { "stop Pedal", "close Pedal" }));

    catalogue.events.clear();
    catalogue.addInput ("Pedal");
    in.devicesChanged (catalogue);

    EXPECT_EQ (in.openInputIdentifier(), "in-0-Pedal");
    EXPECT_TRUE (rig.log.contains ("MIDI input back: Pedal"));
    EXPECT_EQ (catalogue.events, (std::vector<std::string> { "open in in-0-Pedal", "start Pedal" }));
    EXPECT_TRUE (in.hasOpenOutput()); // the output was never touched
}

TEST (OutputLine, NamesTheOutputOrSaysHowToChooseOneAndLogsEachChange)
{
    Rig rig (false);
    auto& in = rig.instrument;

    EXPECT_EQ (in.updateOutputLine(), Instrument::noOutputText);
    EXPECT_EQ (in.updateOutputLine(), Instrument::noOutputText);

    own::devices (in).useOutput (std::make_unique<RecordingPort> (rig.clock, rig.wire, "Built-in Synth", "builtin:synth"));
    EXPECT_EQ (in.updateOutputLine(), "Built-in Synth");

    EXPECT_EQ (rig.log.linesStartingWith ("Output line: "),
               (std::vector<std::string> { std::string ("Output line: ") + Instrument::noOutputText, "Output line: Built-in Synth" }));
}

TEST (OutputLine, AKeyPressWithoutAnOutputShowsTheMessageInsteadOfTheNote)
{
    Rig rig (false);
    rig.press (chord);
    rig.advance (100);

    const auto shown = rig.instrument.updateNoteDisplay();
    EXPECT_EQ (shown.kind, NoteDisplay::Kind::hint);
    EXPECT_EQ (shown.text, Instrument::noOutputText);

    // It lingers like a name once the keys are up, in the same small letters.
    rig.release (chord);
    rig.advance (100);
    const auto after = rig.instrument.updateNoteDisplay();
    EXPECT_EQ (after.kind, NoteDisplay::Kind::hint);
}

} // namespace
} // namespace quill::test
