#include "ModelledEngineTestAccess.h"
#include "SynthTestSupport.h"

#include "synth/BuiltInSynthCatalogue.h"
#include "synth/RenderSlot.h"
#include "synth/SynthVoice.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

namespace quill::synth::test
{
namespace
{

using quill::test::CapturedLog;

struct Catalogue : ::testing::Test
{
    void SetUp() override
    {
        if (! isReadableFile (testSoundFont()))
            GTEST_SKIP() << testSoundFont() << " is not installed";
    }

    std::unique_ptr<BuiltInSynthCatalogue> make (std::vector<AudioOutput*> outputs,
                                                 std::vector<std::string> fonts = { testSoundFont() })
    {
        return std::make_unique<BuiltInSynthCatalogue> (log, std::move (outputs), std::move (fonts),
                                                        [this] { return voiceProgramFor (alto, tenor); });
    }

    CapturedLog log;
    bool alto = false, tenor = false;
    PulledAudioOutput jack { "JACK" }, alsa { "ALSA" };
};

TEST_F (Catalogue, OfferedAsOneOutputNamedBuiltInSynth)
{
    auto catalogue = make ({ &jack, &alsa });
    const auto outputs = catalogue->listOutputs();

    ASSERT_EQ (outputs.size(), 1u);
    EXPECT_EQ (outputs[0].name, "Built-in Synth");
    EXPECT_EQ (outputs[0].identifier, "builtin:synth");
    EXPECT_TRUE (catalogue->listInputs().empty());
    EXPECT_EQ (catalogue->openInput ("builtin:synth"), nullptr);
    EXPECT_EQ (catalogue->openOutput ("out-0-USB Synth"), nullptr);
}

TEST_F (Catalogue, NotOfferedWithoutASoundFontAndSaysSoOnce)
{
    auto catalogue = make ({ &jack }, { "/nonexistent/a.sf2", "/nonexistent/b.sf2" });

    EXPECT_TRUE (catalogue->listOutputs().empty());
    EXPECT_TRUE (catalogue->listOutputs().empty());
    EXPECT_EQ (catalogue->openOutput ("builtin:synth"), nullptr);

    const auto lines = log.linesStartingWith ("Built-in Synth: no General MIDI sound font found");
    ASSERT_EQ (lines.size(), 1u) << log.dump();
    EXPECT_NE (lines[0].find ("/nonexistent/a.sf2, /nonexistent/b.sf2"), std::string::npos);
    EXPECT_EQ (jack.starts, 0);
}

TEST_F (Catalogue, NotOfferedWhenNoAudioOutputCanPlay)
{
    jack.availableNow = false;
    alsa.availableNow = false;
    auto catalogue = make ({ &jack, &alsa });

    EXPECT_TRUE (catalogue->listOutputs().empty());
    EXPECT_EQ (catalogue->openOutput ("builtin:synth"), nullptr);
    EXPECT_TRUE (log.contains ("Built-in Synth: no audio output could be started")) << log.dump();
}

TEST_F (Catalogue, OpensThroughTheFirstOutputThatStartsAndSaysHow)
{
    jack.failWith = "the server went away";
    auto catalogue = make ({ &jack, &alsa });

    auto port = catalogue->openOutput ("builtin:synth");
    ASSERT_NE (port, nullptr) << log.dump();
    EXPECT_EQ (port->getName(), "Built-in Synth");
    EXPECT_FALSE (jack.running);
    EXPECT_TRUE (alsa.running);

    EXPECT_TRUE (log.containsInOrder ({
        "Built-in Synth: cannot play through JACK: the server went away",
        "Built-in Synth: playing through ALSA (ALSA device), 48000 Hz, 256 frames per block (5.3 ms), output latency 10.7 ms",
    })) << log.dump();
    EXPECT_EQ (log.linesStartingWith ("Built-in Synth: sound font " + testSoundFont() + " loaded in ").size(), 1u) << log.dump();
}

TEST_F (Catalogue, PlaysWhatIsSentAndFollowsTheTransposition)
{
    auto catalogue = make ({ &alsa });
    auto port = catalogue->openOutput ("builtin:synth");
    ASSERT_NE (port, nullptr);

    struct Step { bool alto, tenor; int note; int program; };
    const Step steps[] = {
        { false, false, 68, GmProgram::altoSax },
        { false, true, 66, GmProgram::tenorSax },
        { true, false, 71, GmProgram::altoSax },
    };

    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.note);
        alto = step.alto;
        tenor = step.tenor;
        port->sendMessageNow (quill::test::NoteMessages::noteOn (1, step.note, 100));
        const auto sound = alsa.pull ((std::size_t) sampleRate / 2);
        port->sendMessageNow (quill::test::NoteMessages::noteOff (1, step.note, 64));
        alsa.pull ((std::size_t) sampleRate / 2);

        EXPECT_EQ (catalogue->openEngine()->programOn (0), step.program);
        const auto hz = fundamentalHz (sound.data() + 7200, sound.size() - 7200);
        EXPECT_LE (std::fabs (centsBetween (hz, noteHz (step.note))), 50.0) << hz << " Hz";
    }
}

TEST_F (Catalogue, ClosingStopsTheOutputAndReopeningStartsClean)
{
    auto catalogue = make ({ &alsa });
    auto port = catalogue->openOutput ("builtin:synth");
    ASSERT_NE (port, nullptr);
    EXPECT_EQ (catalogue->openOutput ("builtin:synth"), nullptr); // one at a time
    EXPECT_TRUE (log.contains ("Built-in Synth: already open"));

    port->sendMessageNow (quill::test::NoteMessages::noteOn (1, 68, 100));
    alsa.pull (4800);
    // Closed with the note still sounding (no note-off): the next opening must not hear it.
    port.reset();
    EXPECT_FALSE (alsa.running);
    EXPECT_EQ (alsa.stops, 1);
    EXPECT_EQ (catalogue->openEngine(), nullptr);
    EXPECT_EQ (catalogue->listOutputs().size(), 1u);

    port = catalogue->openOutput ("builtin:synth");
    ASSERT_NE (port, nullptr);
    const auto sound = alsa.pull (9600);
    EXPECT_LT (peakDb (sound.data(), sound.size()), -100.0);
    EXPECT_EQ (catalogue->openEngine()->activeVoiceCount(), 0);
    // The sound font was loaded once for both openings.
    EXPECT_EQ (log.linesStartingWith ("Built-in Synth: sound font ").size(), 1u) << log.dump();
}

TEST_F (Catalogue, BreathResponseHoldsForEveryOpeningAndChangesWhileOpen)
{
    auto catalogue = make ({ &alsa });
    ASSERT_TRUE (catalogue->setBreathResponse (true)); // before the engine exists
    auto port = catalogue->openOutput ("builtin:synth");
    ASSERT_NE (port, nullptr);
    EXPECT_TRUE (catalogue->openEngine()->hasBreathResponse());

    // A note played with a soft breath, then released; its level in dBFS.
    const auto playSoftly = [&]
    {
        port->sendMessageNow (MidiMessage::controller (1, 2, 20));
        port->sendMessageNow (quill::test::NoteMessages::noteOn (1, 72, 100));
        const auto sound = alsa.pull ((std::size_t) sampleRate / 2);
        port->sendMessageNow (quill::test::NoteMessages::noteOff (1, 72, 64));
        alsa.pull ((std::size_t) sampleRate / 2);
        return rmsDb (sound.data() + 7200, sound.size() - 7200);
    };

    const auto withBreath = playSoftly();
    ASSERT_TRUE (catalogue->setBreathResponse (false)); // while open
    const auto without = playSoftly();
    EXPECT_GT (without, withBreath + 12.0);

    // Closed and opened again, the engine keeps the last choice.
    port.reset();
    ASSERT_TRUE (catalogue->setBreathResponse (true));
    port = catalogue->openOutput ("builtin:synth");
    ASSERT_NE (port, nullptr);
    EXPECT_TRUE (catalogue->openEngine()->hasBreathResponse());
    EXPECT_NEAR (playSoftly(), withBreath, 1.0);
}

TEST_F (Catalogue, FullQueueIsReportedAsAFailedSend)
{
    auto catalogue = make ({ &alsa });
    auto port = catalogue->openOutput ("builtin:synth");
    ASSERT_NE (port, nullptr);

    // Nothing renders, so nothing drains: the program change and the first capacity - 1 messages fit.
    for (std::size_t i = 0; i + 1 < SynthEngine::queueCapacity; ++i)
        port->sendMessageNow (MidiMessage::controller (1, 11, 100));

    EXPECT_THROW (port->sendMessageNow (MidiMessage::controller (1, 11, 100)), std::runtime_error);
}

/** The catalogue as the program makes it: both voices, in the order the command line asks. */
struct TwoVoices : Catalogue
{
    std::unique_ptr<BuiltInSynthCatalogue> makeWith (std::vector<BuiltInVoice> voices,
                                                     std::vector<std::string> fonts = { testSoundFont() })
    {
        return std::make_unique<BuiltInSynthCatalogue> (log, std::vector<AudioOutput*> { &alsa }, std::move (fonts),
                                                        [this] { return voiceProgramFor (alto, tenor); }, std::move (voices));
    }
};

TEST_F (TwoVoices, ListsTheVoicesInTheOrderOfferedAndTheModelledOneFirstNeedsNoSoundFont)
{
    using V = BuiltInVoice;
    struct Case { std::vector<V> voices; std::vector<std::string> fonts; std::vector<std::string> listed; };
    const std::string sampled = "builtin:synth", modelled = "builtin:synth:modelled";
    const Case cases[] = {
        { { V::sampled, V::modelled }, { testSoundFont() }, { sampled, modelled } },
        { { V::modelled, V::sampled }, { testSoundFont() }, { modelled, sampled } },
        { { V::modelled, V::sampled }, { "/nonexistent/a.sf2" }, { modelled } },
        { { V::sampled, V::modelled }, { "/nonexistent/a.sf2" }, {} }, // as before there was a choice
    };

    for (const auto& c : cases)
    {
        auto catalogue = makeWith (c.voices, c.fonts);
        std::vector<std::string> listed;
        for (const auto& device : catalogue->listOutputs())
        {
            listed.push_back (device.identifier);
            EXPECT_EQ (device.name, device.identifier == modelled ? "Built-in Synth: saxophone (modelled)" : "Built-in Synth");
        }
        EXPECT_EQ (listed, c.listed);
    }

    alsa.availableNow = false;
    EXPECT_TRUE (makeWith ({ V::modelled })->listOutputs().empty());
}

TEST_F (TwoVoices, TheModelledVoicePlaysWhatIsSentAndFollowsTheBreathResponse)
{
    auto catalogue = makeWith ({ BuiltInVoice::modelled, BuiltInVoice::sampled }, { "/nonexistent/a.sf2" });
    catalogue->setBreathResponse (true);
    auto port = catalogue->openOutput ("builtin:synth:modelled");
    ASSERT_NE (port, nullptr) << log.dump();
    EXPECT_EQ (port->getName(), "Built-in Synth: saxophone (modelled)");
    EXPECT_EQ (port->getIdentifier(), "builtin:synth:modelled");
    EXPECT_EQ (catalogue->openEngine(), nullptr);
    ASSERT_NE (catalogue->openModelledEngine(), nullptr);
    EXPECT_TRUE (catalogue->openModelledEngine()->hasBreathResponse());
    EXPECT_TRUE (log.contains ("Built-in Synth: modelled saxophone playing through ALSA (ALSA device), 48000 Hz, 256 frames per block (5.3 ms), output latency 10.7 ms"))
        << log.dump();
    EXPECT_EQ (catalogue->openOutput ("builtin:synth"), nullptr); // one at a time
    ASSERT_EQ (catalogue->listOutputs().size(), 1u); // the sampled voice has no sound font here
    EXPECT_EQ (catalogue->listOutputs()[0].identifier, "builtin:synth:modelled");

    // Breath play: no breath, no sound; the breath then sounds the note.
    port->sendMessageNow (quill::test::NoteMessages::noteOn (1, 66, 100));
    EXPECT_LT (peakDb (alsa.pull ((std::size_t) sampleRate / 10).data(), (std::size_t) sampleRate / 10), -200.0);
    port->sendMessageNow (MidiMessage::controller (1, 2, 90));
    const auto sound = alsa.pull ((std::size_t) sampleRate / 2);
    const auto hz = fundamentalHz (sound.data() + 12000, sound.size() - 12000);
    EXPECT_NEAR (centsBetween (hz, noteHz (66)), 0.0, 10.0) << hz << " Hz";

    // Closing takes the voice off the audio output; the sampled one cannot open without its font.
    port.reset();
    EXPECT_FALSE (alsa.running);
    EXPECT_EQ (catalogue->openOutput ("builtin:synth"), nullptr);
    port = catalogue->openOutput ("builtin:synth:modelled");
    ASSERT_NE (port, nullptr);
    EXPECT_FALSE (catalogue->openModelledEngine()->isSounding()); // reopened from rest
}

TEST_F (TwoVoices, AModelledVoiceThatBlowsUpIsLoggedOnceFromTheMessageThread)
{
    auto catalogue = makeWith ({ BuiltInVoice::modelled }, { "/nonexistent/a.sf2" });
    catalogue->setBreathResponse (true);
    auto port = catalogue->openOutput ("builtin:synth:modelled");
    ASSERT_NE (port, nullptr) << log.dump();
    port->sendMessageNow (MidiMessage::controller (1, 2, 90));
    port->sendMessageNow (quill::test::NoteMessages::noteOn (1, 66, 100));
    alsa.pull ((std::size_t) sampleRate / 10);

    ModelledEngineTestAccess::blowUp (*catalogue->openModelledEngine());
    const auto blownUp = alsa.pull (256, 256);
    EXPECT_TRUE (std::all_of (blownUp.end() - 256, blownUp.end(), [] (float v) { return v == 0.0f; }));

    // Said at the next message and never again, however often the voice is used or closed.
    const std::string said = "Built-in Synth: the modelled voice gave a sample that was not a finite number; it was put back to rest";
    port->sendMessageNow (quill::test::NoteMessages::noteOn (1, 69, 100));
    EXPECT_EQ (log.linesStartingWith (said).size(), 1u) << log.dump();
    const auto again = alsa.pull ((std::size_t) sampleRate / 2);
    EXPECT_NEAR (centsBetween (fundamentalHz (again.data() + 12000, again.size() - 12000), noteHz (69)), 0.0, 10.0);
    port->sendMessageNow (quill::test::NoteMessages::noteOff (1, 69, 0));
    port.reset();
    EXPECT_EQ (log.linesStartingWith (said).size(), 1u) << log.dump();
}

TEST_F (TwoVoices, WhileOneVoiceIsOpenBothAreListedAndTheOtherOpensOnceItCloses)
{
    auto catalogue = makeWith ({ BuiltInVoice::sampled, BuiltInVoice::modelled });
    auto port = catalogue->openOutput ("builtin:synth");
    ASSERT_NE (port, nullptr);
    EXPECT_EQ (catalogue->listOutputs().size(), 2u);

    // As the I/O dialog replaces an output: the old one closes first.
    port.reset();
    port = catalogue->openOutput ("builtin:synth:modelled");
    ASSERT_NE (port, nullptr);
    EXPECT_EQ (catalogue->listOutputs().size(), 2u);
    port.reset();
    port = catalogue->openOutput ("builtin:synth");
    ASSERT_NE (port, nullptr);
    EXPECT_NE (catalogue->openEngine(), nullptr);
}

TEST_F (Catalogue, TheModelledVoiceIsNotOfferedUnlessAsked)
{
    auto catalogue = make ({ &alsa });
    EXPECT_EQ (catalogue->openOutput ("builtin:synth:modelled"), nullptr);
    EXPECT_EQ (catalogue->listOutputs().size(), 1u);
}

TEST (RenderSlotTest, DetachWaitsUntilTheAudioThreadIsOutOfTheEngine)
{
    if (! isReadableFile (testSoundFont()))
        GTEST_SKIP();

    std::string error;
    auto engine = SynthEngine::create (testSoundFont(), sampleRate, error);
    ASSERT_NE (engine, nullptr) << error;

    RenderSlot slot;
    std::atomic<bool> stop { false };
    std::thread audio ([&]
    {
        std::vector<float> left (64), right (64);
        while (! stop.load())
            slot.render (left.data(), right.data(), 64);
    });

    // The engine is reset (which the audio thread must never see) after every detach.
    const std::uint8_t noteOn[] = { 0x90, 68, 100 };
    for (int i = 0; i < 2000; ++i)
    {
        engine->post (noteOn, 3, 0);
        slot.attach (engine.get());
        std::this_thread::yield();
        ASSERT_EQ (slot.detach(), engine.get());
        engine->reset();
    }

    stop = true;
    audio.join();
    EXPECT_FALSE (slot.hasEngine());
}

} // namespace
} // namespace quill::synth::test
