// A note ends when its last reason goes: for each set of reasons note 64 sounds for and the one
// that goes, what still keeps it (asked of reasonGone directly) and, through the instrument's own
// event for that reason, whether its note-off goes out and what is logged.

#include "TestSupport.h"
#include "core/midi/ReasonGone.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace quill::test
{
namespace
{

enum class Play { keysOnly, breath };

/** What a hold is doing: off, or on and holding note 64, another note (62), or no note yet. */
enum class Hold { off, thisNote, otherNote, noNote };

struct Present
{
    Play play = Play::keysOnly;
    bool current = true; ///< note 64 is the current note (otherwise nothing is)
    bool keys = false;   ///< a fingering is held
    bool breathing = false;
    Hold noteHold = Hold::off;
    Hold qHold = Hold::off;
};

/** Note 64 sounding for the reasons given. */
void setUp (Rig& rig, const Present& p)
{
    auto& in = rig.instrument;

    if (p.play == Play::breath)
        in.setBreathSource (BreathSource::midi);

    ASSERT_TRUE (in.sendNoteOn (64, 70));

    if (p.current)
        own::sounding (in).makeCurrent (64, "e3");

    if (p.keys)
    {
        rig.press ("asd");
        own::heldKeys (in).holdKeys (keys ("a s d"));
    }

    if (p.breathing)
        own::breath (in).follow (100, in.now());

    auto holdNote = [] (Hold h) { return h == Hold::thisNote ? 64 : h == Hold::otherNote ? 62 : -1; };
    auto holdName = [] (Hold h) { return h == Hold::thisNote ? "e3" : h == Hold::otherNote ? "d3" : ""; };

    if (p.noteHold != Hold::off)
    {
        own::sounding (in).noteHold.switchTo (true);

        if (p.noteHold != Hold::noNote)
            own::sounding (in).noteHold.hold (holdNote (p.noteHold), holdName (p.noteHold));
    }

    if (p.qHold != Hold::off)
        own::sounding (in).qHold.start (holdNote (p.qHold), holdName (p.qHold));

    rig.wire.clear();
    rig.log.clear();
}

/** The reason goes from the state alone, as the event that takes it would leave it. */
void takeAway (Instrument& in, NoteReason gone)
{
    switch (gone)
    {
        case NoteReason::keys:     own::heldKeys (in).holdKeys ({}); break;
        case NoteReason::breath:   own::breath (in).follow (0, in.now()); break;
        case NoteReason::noteHold: own::sounding (in).noteHold.switchTo (false); break;
        case NoteReason::qHold:    own::sounding (in).qHold.stop(); break;
    }
}

/** The instrument's own event for the reason going. */
void playTheEvent (Rig& rig, NoteReason gone)
{
    switch (gone)
    {
        case NoteReason::keys:     rig.releaseAll(); break;
        case NoteReason::breath:   rig.instrument.breathChanged (0); break;
        case NoteReason::noteHold: rig.instrument.setNoteHold (false, HoldControl::holdSwitch); break;
        case NoteReason::qHold:    rig.instrument.setQHold (false); break;
    }
}

bool noteOffSentFor (const Rig& rig, int note)
{
    for (const auto& m : rig.wire.plain())
        if (m.isNoteOff() && m.data1() == note)
            return true;

    return false;
}

struct Kept
{
    bool keys = false, breath = false, noteHold = false, qHold = false;
};

struct Case
{
    const char* name;
    Present present;
    NoteReason gone;
    Kept keptBy;          ///< none of them: the note ends
    bool noteHoldTakesIt; ///< the note hold had no note and takes this one
    const char* line;     ///< logged by the instrument's event
};

TEST (ReasonGone, ANoteEndsWhenItsLastReasonGoes)
{
    using R = NoteReason;
    const Kept none {};
    const Kept byKeys { true, false, false, false };
    const Kept byBreath { false, true, false, false };
    const Kept byNoteHold { false, false, true, false };
    const Kept byQHold { false, false, false, true };

    const Case cases[] = {
        { "keys alone, let go", { Play::keysOnly, true, true }, R::keys, none, false,
          "All keys released - releasing note: 64" },
        { "keys let go under a note hold with no note: it takes the note", { Play::keysOnly, true, true, false, Hold::noNote }, R::keys,
          byNoteHold, true, "NOTE HOLD MODE: Sustaining note 64 (e3)" },
        { "keys let go under a note hold holding another: the current note sounds on", { Play::keysOnly, true, true, false, Hold::otherNote }, R::keys,
          byNoteHold, false, "NOTE HOLD MODE: Sustaining note 64 (e3)" },
        { "keys let go, the Q hold holds it", { Play::keysOnly, true, true, false, Hold::off, Hold::thisNote }, R::keys,
          byQHold, false, "NOTE HOLD ACTIVE: Sustaining held note 64 (e3) even though keys are released" },
        { "keys let go, the Q hold holds another: the keys' note ends", { Play::keysOnly, true, true, false, Hold::off, Hold::otherNote }, R::keys,
          none, false, "All keys released - releasing note: 64" },
        { "breath alone, falls away", { Play::breath, true, true, true }, R::breath, none, false,
          "Breath released: note off 64" },
        { "breath falls under a note hold with no note: it takes the note", { Play::breath, true, true, true, Hold::noNote }, R::breath,
          byNoteHold, true, "Breath released: hold keeps note 64" },
        { "breath falls, the Q hold holds it", { Play::breath, true, true, true, Hold::off, Hold::thisNote }, R::breath,
          byQHold, false, "Breath released: hold keeps note 64" },
        { "breath falls, the Q hold is on with no note: nothing keeps it", { Play::breath, true, true, true, Hold::off, Hold::noNote }, R::breath,
          none, false, "Breath released: note off 64" },
        { "Q hold goes, the keys still play it", { Play::keysOnly, true, true, false, Hold::off, Hold::thisNote }, R::qHold,
          byKeys, false, "Hold ended: note 64 (e3) goes on under the keys held" },
        { "Q hold goes under a note hold with no note: a hold going hands it to nobody", { Play::keysOnly, true, false, false, Hold::noNote, Hold::thisNote }, R::qHold,
          none, false, "Q KEY: Releasing held note 64 (e3)" },
        { "Q hold goes under breath play, keys held without breath", { Play::breath, true, true, false, Hold::off, Hold::thisNote }, R::qHold,
          none, false, "Q KEY: Releasing held note 64 (e3)" },
        { "Q hold goes while the breath sounds it", { Play::breath, true, true, true, Hold::off, Hold::thisNote }, R::qHold,
          byBreath, false, "Hold ended: note 64 (e3) goes on under the keys held" },
        { "note hold goes, the Q hold keeps it", { Play::keysOnly, false, false, false, Hold::thisNote, Hold::thisNote }, R::noteHold,
          byQHold, false, "Hold ended: note 64 (e3) goes on under the keys held" },
        { "note hold goes, nothing left", { Play::keysOnly, true, false, false, Hold::thisNote }, R::noteHold, none, false,
          "Releasing held note 64 (e3)" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const bool ends = ! (c.keptBy.keys || c.keptBy.breath || c.keptBy.noteHold || c.keptBy.qHold);

        {
            SCOPED_TRACE ("asked directly");
            Rig rig;
            auto& in = rig.instrument;
            setUp (rig, c.present);
            takeAway (in, c.gone);

            const auto after = notes::reasonGone (own::sounding (in), in.playing(), 64, c.gone, { notes::NoteOff::keepTracked, 64 });

            EXPECT_EQ (after.ended(), ends);
            EXPECT_EQ (after.keptBy.has (NoteReason::keys), c.keptBy.keys);
            EXPECT_EQ (after.keptBy.has (NoteReason::breath), c.keptBy.breath);
            EXPECT_EQ (after.keptBy.has (NoteReason::noteHold), c.keptBy.noteHold);
            EXPECT_EQ (after.keptBy.has (NoteReason::qHold), c.keptBy.qHold);
            EXPECT_EQ (after.noteHoldTookIt, c.noteHoldTakesIt);
            EXPECT_EQ (noteOffSentFor (rig, 64), ends);
            EXPECT_TRUE (rig.log.lines.empty()) << "the line is the caller's: " << rig.log.dump();

            if (c.noteHoldTakesIt)
            {
                EXPECT_EQ (in.sounding.noteHold.note(), 64);
                EXPECT_TRUE (in.reasonsFor (64).has (NoteReason::noteHold)) << "the hold's reason is stored on the note";
            }
        }

        {
            SCOPED_TRACE ("through the instrument");
            Rig rig;
            setUp (rig, c.present);
            playTheEvent (rig, c.gone);

            EXPECT_EQ (noteOffSentFor (rig, 64), ends) << rig.wire.dump() << rig.log.dump();
            EXPECT_TRUE (rig.log.contains (c.line)) << rig.log.dump();

            if (c.noteHoldTakesIt)
            {
                EXPECT_EQ (rig.instrument.sounding.noteHold.note(), 64);
            }
        }
    }
}

/** A reason that goes counts as gone though the state still shows it as the call is made: the
    breath source lost or switched while the breath sounds, the keys' play switched to breath
    with the keys held. */
TEST (ReasonGone, TheReasonThatWentIsGoneThoughItsStateLags)
{
    struct LagCase
    {
        const char* name;
        Present present;
        NoteReason gone;
        std::function<void (Instrument&)> event;
    };

    const LagCase cases[] = {
        { "breath source lost while breathing", { Play::breath, true, true, true }, NoteReason::breath,
          [] (Instrument& in) { in.breathSourceLost(); } },
        { "breath play switched off while breathing", { Play::breath, true, true, true }, NoteReason::breath,
          [] (Instrument& in) { in.setBreathSource (BreathSource::off); } },
        { "keys' play switched to breath with the keys held", { Play::keysOnly, true, true }, NoteReason::keys,
          [] (Instrument& in) { in.setBreathSource (BreathSource::midi); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);

        {
            Rig rig;
            setUp (rig, c.present);
            ASSERT_TRUE (rig.instrument.reasonsFor (64).has (c.gone));
            EXPECT_TRUE (notes::reasonGone (own::sounding (rig.instrument), rig.instrument.playing(), 64, c.gone, { notes::NoteOff::untrack, 64 }).ended());
            EXPECT_TRUE (noteOffSentFor (rig, 64));
        }

        {
            Rig rig;
            setUp (rig, c.present);
            c.event (rig.instrument);
            EXPECT_TRUE (noteOffSentFor (rig, 64)) << rig.wire.dump();
            EXPECT_TRUE (rig.log.contains ("Breath released: note off 64")) << rig.log.dump();
        }
    }
}

/** The note hold keeps what sounds as the playing stops: the current note, not one beside it. */
TEST (ReasonGone, TheNoteHoldTakesOnlyTheCurrentNote)
{
    Rig rig;
    auto& in = rig.instrument;
    setUp (rig, { Play::keysOnly, false, false, false, Hold::noNote });

    const auto after = notes::reasonGone (own::sounding (in), in.playing(), 64, NoteReason::keys, { notes::NoteOff::keepTracked, 64 });

    EXPECT_TRUE (after.ended());
    EXPECT_FALSE (after.noteHoldTookIt);
    EXPECT_EQ (in.sounding.noteHold.note(), -1);
    EXPECT_TRUE (noteOffSentFor (rig, 64));
}

/** How the note-off goes out once nothing keeps the note: as the caller asks, with its velocity;
    nothing with MIDI off, or for a note never struck when asked only if it sounds. */
TEST (ReasonGone, TheNoteOffGoesOutAsTheCallerAsks)
{
    struct OffCase
    {
        const char* name;
        notes::NoteOff off;
        bool struck, midiOn;
        bool sent, trackedAfter;
    };

    const OffCase cases[] = {
        { "note-off alone: still tracked", notes::NoteOff::keepTracked, true, true, true, true },
        { "note-off and untracked", notes::NoteOff::untrack, true, true, true, false },
        { "only if sounding, and it sounds", notes::NoteOff::untrackIfSounding, true, true, true, false },
        { "only if sounding, never struck: nothing to end", notes::NoteOff::untrackIfSounding, false, true, false, false },
        { "MIDI off: nothing sent, nothing untracked", notes::NoteOff::untrack, true, false, false, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Rig rig;
        auto& in = rig.instrument;

        if (c.struck)
        {
            ASSERT_TRUE (in.sendNoteOn (64, 70));
        }

        own::sounding (in).makeCurrent (64, "e3");
        in.settings.midiActive = c.midiOn;
        rig.wire.clear();

        const auto after = notes::reasonGone (own::sounding (in), in.playing(), 64, NoteReason::keys, { c.off, 50 });

        EXPECT_TRUE (after.ended());
        ASSERT_EQ (rig.wire.plain().size(), c.sent ? 1u : 0u);

        if (c.sent)
        {
            EXPECT_EQ (toHex (rig.wire.plain().front()), toHex (NoteMessages::noteOff (1, 64, 50)));
        }

        EXPECT_EQ (in.sounding.isTracked (64), c.trackedAfter);
        EXPECT_EQ (in.sounding.currentNote(), 64) << "the current note is the caller's to clear";
    }
}

} // namespace
} // namespace quill::test
