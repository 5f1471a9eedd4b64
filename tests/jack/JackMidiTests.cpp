// The JACK backend against real JACK servers: every case starts its own jackd (dummy driver,
// a server name of its own) and real peers from Debian's jackd2, and checks the exact bytes that
// cross the server.

#include "jack/JackAudioOutput.h"
#include "jack/JackDeviceCatalogue.h"
#include "JackTestRig.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <unistd.h>

namespace quill::jack::test
{
namespace
{

bool jackToolsInstalled()
{
    return toolInstalled ("jackd") && toolInstalled ("jack_lsp") && toolInstalled ("jack_midi_dump")
        && toolInstalled ("jack_midiseq") && toolInstalled ("stdbuf");
}

bool listsIdentifier (const std::vector<MidiDeviceInfo>& devices, const std::string& identifier)
{
    return std::any_of (devices.begin(), devices.end(), [&] (const auto& d) { return d.identifier == identifier; });
}

/** Collects what the input handler is given (on the JACK process thread). */
class ReceivedMessages
{
public:
    JackMidiClient::InputHandler handler()
    {
        return [this] (const std::uint8_t* data, std::size_t size)
        {
            std::lock_guard lock (mutex);
            messages.emplace_back (data, data + size);
        };
    }

    std::vector<WireBytes> snapshot()
    {
        std::lock_guard lock (mutex);
        return messages;
    }

    std::size_t count() { return snapshot().size(); }

private:
    std::mutex mutex;
    std::vector<WireBytes> messages;
};

WireBytes bytesOf (const MidiMessage& m)
{
    return { m.bytes.begin(), m.bytes.begin() + m.size };
}

class RealJack : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (! jackToolsInstalled())
            GTEST_SKIP() << "jackd2 (jackd, jack_lsp, jack_midi_dump, jack_midiseq) is not installed";

        ASSERT_TRUE (server.start()) << "jackd did not come up; see " << server.logFile();
        client = std::make_shared<JackMidiClient>();
        catalogue = std::make_unique<JackDeviceCatalogue> (client);
    }

    /** Waits until the catalogue lists the device (a new JACK client takes a moment to activate). */
    bool waitForOutputDevice (const std::string& identifier)
    {
        return waitUntil ([&] { return listsIdentifier (catalogue->listOutputs(), identifier); });
    }

    bool waitForInputDevice (const std::string& identifier)
    {
        return waitUntil ([&] { return listsIdentifier (catalogue->listInputs(), identifier); });
    }

    /** A new JACK client lists its ports a moment before it accepts connections to them. */
    std::unique_ptr<MidiOutputPort> openOutputWhenReady (const std::string& identifier)
    {
        std::unique_ptr<MidiOutputPort> port;
        waitUntil ([&] { return (port = catalogue->openOutput (identifier)) != nullptr; });
        return port;
    }

    std::unique_ptr<MidiInputPort> openInputWhenReady (const std::string& identifier)
    {
        std::unique_ptr<MidiInputPort> port;
        waitUntil ([&] { return (port = catalogue->openInput (identifier)) != nullptr; });
        return port;
    }

    /** Sends the messages to a fresh jack_midi_dump and returns what it printed. The port is
        closed straight after the last send, as the program does at shut-down: whatever was
        queued must still arrive. */
    std::vector<WireBytes> sendThroughDump (const std::vector<MidiMessage>& messages, const std::string& dumpName)
    {
        MidiDump dump (dumpName);
        EXPECT_TRUE (dump.start());
        auto port = openOutputWhenReady ("jack:" + dump.inputPort());
        EXPECT_NE (port, nullptr) << dump.rawOutput();
        if (port == nullptr)
            return {};

        {

            for (const auto& m : messages)
                port->sendMessageNow (m);

            port.reset();
        }

        return dump.waitForMessages (messages.size());
    }

    JackTestServer server;
    std::shared_ptr<JackMidiClient> client;
    std::unique_ptr<JackDeviceCatalogue> catalogue;
};

//==============================================================================
TEST_F (RealJack, ListsOtherClientsMidiPortsWithJackNamesAndNeverItsOwn)
{
    MidiDump dump ("quilldump");
    ASSERT_TRUE (dump.start());
    ChildProcess sequencer;
    ASSERT_TRUE (sequencer.start ({ "jack_midiseq", "quillseq", "24000", "0", "60", "8000" }, "/dev/null"));

    ASSERT_TRUE (waitForOutputDevice ("jack:quilldump:input"));
    ASSERT_TRUE (waitForInputDevice ("jack:quillseq:out"));

    const auto outputs = catalogue->listOutputs();
    const auto inputs = catalogue->listInputs();
    const auto own = client->outputPortFullName().substr (0, client->outputPortFullName().find (':') + 1);
    ASSERT_EQ (own, "quillhorn1:");

    const auto dumpDevice = std::find_if (outputs.begin(), outputs.end(), [] (const auto& d) { return d.identifier == "jack:quilldump:input"; });
    ASSERT_NE (dumpDevice, outputs.end());
    EXPECT_EQ (dumpDevice->name, "JACK: quilldump:input");

    const auto seqDevice = std::find_if (inputs.begin(), inputs.end(), [] (const auto& d) { return d.identifier == "jack:quillseq:out"; });
    ASSERT_NE (seqDevice, inputs.end());
    EXPECT_EQ (seqDevice->name, "JACK: quillseq:out");

    // Only MIDI ports of other clients, each in its own direction: not our ports, not the dummy
    // driver's audio ports, not the dump's input among the sources.
    for (const auto* list : { &outputs, &inputs })
        for (const auto& d : *list)
        {
            EXPECT_EQ (d.identifier.find ("jack:" + own), std::string::npos) << d.identifier;
            EXPECT_EQ (d.identifier.find ("system:"), std::string::npos) << d.identifier;
        }

    EXPECT_FALSE (listsIdentifier (inputs, "jack:quilldump:input"));
    EXPECT_FALSE (listsIdentifier (outputs, "jack:quillseq:out"));
}

//==============================================================================
struct SendCase
{
    const char* name;
    std::vector<MidiMessage> sent;
    std::vector<WireBytes> expected;
};

std::vector<MidiMessage> focusLossReset()
{
    std::vector<MidiMessage> m;
    for (int channel = 1; channel <= 16; ++channel)
        for (int controller : { 123, 120, 123 })
            m.push_back (MidiMessage::controller (channel, controller, 0));
    for (int controller : { 123, 120, 123 })
        m.push_back (MidiMessage::controller (1, controller, 0));
    return m;
}

std::vector<WireBytes> focusLossResetBytes()
{
    std::vector<WireBytes> b;
    for (std::uint8_t status = 0xb0; status <= 0xbf; ++status)
        b.insert (b.end(), { { status, 0x7b, 0 }, { status, 0x78, 0 }, { status, 0x7b, 0 } });
    b.insert (b.end(), { { 0xb0, 0x7b, 0 }, { 0xb0, 0x78, 0 }, { 0xb0, 0x7b, 0 } });
    return b;
}

std::vector<MidiMessage> transpositionBurst()
{
    std::vector<MidiMessage> m;
    for (int channel = 1; channel <= 16; ++channel)
    {
        m.push_back (MidiMessage::controller (channel, 123, 0));
        m.push_back (MidiMessage::controller (channel, 121, 0));
    }
    return m;
}

std::vector<WireBytes> transpositionBurstBytes()
{
    std::vector<WireBytes> b;
    for (std::uint8_t status = 0xb0; status <= 0xbf; ++status)
        b.insert (b.end(), { { status, 0x7b, 0 }, { status, 0x79, 0 } });
    return b;
}

template <typename T>
std::vector<T> concat (std::initializer_list<std::vector<T>> parts)
{
    std::vector<T> all;
    for (const auto& p : parts)
        all.insert (all.end(), p.begin(), p.end());
    return all;
}

void PrintTo (const SendCase& c, std::ostream* os) { *os << c.name; }

class RealJackSend : public RealJack, public ::testing::WithParamInterface<SendCase> {};

TEST_P (RealJackSend, ArrivesAtJackMidiDumpInOrderWithExactBytes)
{
    const auto& c = GetParam();
    const auto received = sendThroughDump (c.sent, "quilldump");
    EXPECT_EQ (received, c.expected) << "received:\n" << describe (received) << "expected:\n" << describe (c.expected);
}

const std::vector<MidiMessage> noteOnOff { quill::test::NoteMessages::noteOn (1, 60, 70), quill::test::NoteMessages::noteOff (1, 60, 0) };
const std::vector<WireBytes> noteOnOffBytes { { 0x90, 0x3c, 0x46 }, { 0x80, 0x3c, 0x00 } };

INSTANTIATE_TEST_SUITE_P (Sequences, RealJackSend, ::testing::Values (
    SendCase { "NoteOnThenNoteOff", noteOnOff, noteOnOffBytes },
    SendCase { "TranspositionControllerBurst", transpositionBurst(), transpositionBurstBytes() },
    SendCase { "FocusLossReset", focusLossReset(), focusLossResetBytes() },
    SendCase { "EverythingBackToBack",
               concat<MidiMessage> ({ noteOnOff, transpositionBurst(), { MidiMessage::controller (1, 11, 93) }, focusLossReset(), noteOnOff }),
               concat<WireBytes> ({ noteOnOffBytes, transpositionBurstBytes(), { { 0xb0, 0x0b, 0x5d } }, focusLossResetBytes(), noteOnOffBytes }) }),
    [] (const auto& info) { return std::string (info.param.name); });

//==============================================================================
TEST_F (RealJack, MessagesSentAcrossManyCyclesKeepTheirOrder)
{
    MidiDump dump ("quilldump");
    ASSERT_TRUE (dump.start());
    ASSERT_TRUE (waitForOutputDevice ("jack:quilldump:input"));
    auto port = openOutputWhenReady ("jack:quilldump:input");
    ASSERT_NE (port, nullptr);

    std::vector<WireBytes> expected;
    for (int note = 40; note < 80; ++note)
    {
        port->sendMessageNow (quill::test::NoteMessages::noteOn (1, note, 70));
        port->sendMessageNow (quill::test::NoteMessages::noteOff (1, note, 0));
        expected.push_back ({ 0x90, static_cast<std::uint8_t> (note), 70 });
        expected.push_back ({ 0x80, static_cast<std::uint8_t> (note), 0 });

        if (note % 8 == 0)
        {
            ASSERT_TRUE (client->flush()); // the rest goes out in later cycles
        }
    }

    const auto received = dump.waitForMessages (expected.size());
    EXPECT_EQ (received, expected) << describe (received);
}

//==============================================================================
TEST_F (RealJack, InputFromAnotherClientReachesTheHandlerOnlyWhileStarted)
{
    ReceivedMessages received;
    ASSERT_TRUE (client->setInputHandler (received.handler()));

    // A second client of ours in the same process plays the pedal.
    auto pedal = std::make_shared<JackMidiClient>();
    JackDeviceCatalogue pedalCatalogue (pedal);
    ASSERT_TRUE (pedal->ensureOpen());
    ASSERT_TRUE (client->ensureOpen());
    EXPECT_FALSE (client->setInputHandler ({})) << "the handler cannot change while the client runs";

    const auto pedalId = "jack:" + pedal->outputPortFullName();
    ASSERT_TRUE (waitForInputDevice (pedalId));
    auto input = catalogue->openInput (pedalId);
    ASSERT_NE (input, nullptr);
    EXPECT_EQ (input->getName(), "JACK: " + pedal->outputPortFullName());

    auto pedalOut = pedalCatalogue.openOutput ("jack:" + client->inputPortFullName());
    ASSERT_NE (pedalOut, nullptr);

    pedalOut->sendMessageNow (MidiMessage::controller (5, 11, 10));
    ASSERT_TRUE (pedal->flush());
    EXPECT_EQ (received.count(), 0u) << "an input that was not started delivers nothing";

    input->start();
    pedalOut->sendMessageNow (MidiMessage::controller (5, 11, 99));
    pedalOut->sendMessageNow (quill::test::NoteMessages::noteOn (1, 60, 70));
    ASSERT_TRUE (waitUntil ([&] { return received.count() >= 2; }));
    EXPECT_EQ (received.snapshot(), (std::vector<WireBytes> { { 0xb4, 0x0b, 0x63 }, { 0x90, 0x3c, 0x46 } }));

    input->stop();
    pedalOut->sendMessageNow (MidiMessage::controller (5, 11, 1));
    ASSERT_TRUE (pedal->flush());
    EXPECT_EQ (received.count(), 2u) << "a stopped input delivers nothing";
}

TEST_F (RealJack, TheOwnInputIsHeardWhateverIsConnectedToItOnceAskedTo)
{
    // No input device is opened: a controller is patched to our input from its own side, as a
    // patchbay or jack_connect would after start-up.
    ReceivedMessages received;
    ASSERT_TRUE (client->setInputHandler (received.handler()));
    auto controller = std::make_shared<JackMidiClient> (std::make_shared<JackLibrary>(), "quillctl");
    JackDeviceCatalogue controllerCatalogue (controller);
    ASSERT_TRUE (controller->ensureOpen());
    ASSERT_TRUE (client->ensureOpen());

    auto patched = controllerCatalogue.openOutput ("jack:" + client->inputPortFullName());
    ASSERT_NE (patched, nullptr);
    patched->sendMessageNow (MidiMessage::controller (4, 2, 20));
    ASSERT_TRUE (controller->flush());
    EXPECT_EQ (received.count(), 0u) << "without an input started, the gate is closed";

    client->hearOwnInputAlways();
    patched->sendMessageNow (MidiMessage::controller (4, 2, 100));
    ASSERT_TRUE (waitUntil ([&] { return received.count() >= 1; }));
    EXPECT_EQ (received.snapshot(), (std::vector<WireBytes> { { 0xb3, 0x02, 0x64 } }));
}

/** Connects or disconnects two ports as a patchbay does: a client that is neither of them. */
bool patchbay (JackLibrary& library, bool connect, const std::string& source, const std::string& destination)
{
    int status = 0;
    Client* bay = library.client_open ("quillbay", optionNoStartServer, &status);

    if (bay == nullptr)
        return false;

    const int result = connect ? library.connect (bay, source.c_str(), destination.c_str())
                               : library.disconnect (bay, source.c_str(), destination.c_str());
    library.client_close (bay);
    return result == 0;
}

TEST_F (RealJack, AConnectionToTheInputRemovedFromOutsideIsReportedAndTheDeviceStaysOpenUnconnected)
{
    auto news = std::make_shared<std::atomic<int>>(0);
    ASSERT_TRUE (client->setConnectionChangeHandler ([news] { news->fetch_add (1); }));
    auto library = std::make_shared<JackLibrary>();
    auto controller = std::make_shared<JackMidiClient> (library, "quillctl");
    ASSERT_TRUE (controller->ensureOpen());
    const auto source = controller->outputPortFullName();
    ASSERT_TRUE (waitForInputDevice ("jack:" + source));

    auto input = openInputWhenReady ("jack:" + source);
    ASSERT_NE (input, nullptr);
    ASSERT_TRUE (waitUntil ([&] { return news->load() > 0; })) << "our own connection is news too";
    EXPECT_TRUE (client->takeInputConnectionsRemovedByOthers().empty()) << "only a removal is reported";

    // Removed from outside: reported once, and the device stays open, unconnected.
    auto before = news->load();
    ASSERT_TRUE (patchbay (*library, false, source, client->inputPortFullName()));
    ASSERT_TRUE (waitUntil ([&] { return news->load() > before; }));
    EXPECT_EQ (client->takeInputConnectionsRemovedByOthers(), (std::vector<std::string> { source }));
    EXPECT_TRUE (client->takeInputConnectionsRemovedByOthers().empty());
    EXPECT_TRUE (input->stillThere()) << "the port is still there: not a lost device to connect again";
    EXPECT_FALSE (client->isInputConnectedFrom (source));

    // The player connects it again, then the program closes the device: its own removal is none
    // of the player's.
    before = news->load();
    ASSERT_TRUE (patchbay (*library, true, source, client->inputPortFullName()));
    ASSERT_TRUE (waitUntil ([&] { return news->load() > before; }));
    EXPECT_TRUE (client->takeInputConnectionsRemovedByOthers().empty());
    before = news->load();
    input.reset();
    ASSERT_TRUE (waitUntil ([&] { return news->load() > before; }));
    EXPECT_FALSE (client->isInputConnectedFrom (source));
    EXPECT_TRUE (client->takeInputConnectionsRemovedByOthers().empty());

    // A controller that goes away takes its connection with it: a gone device, not a removal.
    before = news->load();
    ASSERT_TRUE (patchbay (*library, true, source, client->inputPortFullName()));
    ASSERT_TRUE (waitUntil ([&] { return news->load() > before; }));
    EXPECT_TRUE (client->takeInputConnectionsRemovedByOthers().empty());
    before = news->load();
    controller.reset();
    ASSERT_TRUE (waitUntil ([&] { return news->load() > before && client->otherClientsMidiPorts (portIsOutput).empty(); }));
    EXPECT_TRUE (client->takeInputConnectionsRemovedByOthers().empty());
}

TEST_F (RealJack, InputFromJackMidiseqReachesTheHandler)
{
    ReceivedMessages received;
    ASSERT_TRUE (client->setInputHandler (received.handler()));

    ChildProcess sequencer;
    ASSERT_TRUE (sequencer.start ({ "jack_midiseq", "quillseq", "4800", "0", "64", "2400" }, "/dev/null"));
    ASSERT_TRUE (waitForInputDevice ("jack:quillseq:out"));

    auto input = openInputWhenReady ("jack:quillseq:out");
    ASSERT_NE (input, nullptr);
    input->start();

    // The sequencer plays note 64 ten times a second; its first note-on must arrive intact.
    const auto hasNoteOn = [&]
    {
        const auto all = received.snapshot();
        return std::any_of (all.begin(), all.end(), [] (const WireBytes& m)
                            { return m.size() == 3 && (m[0] & 0xf0) == 0x90 && m[1] == 64 && m[2] > 0; });
    };
    EXPECT_TRUE (waitUntil (hasNoteOn)) << describe (received.snapshot());
}

//==============================================================================
TEST_F (RealJack, ServerShutdownSilencesSendsAndAReturningServerIsUsedAfresh)
{
    std::unique_ptr<MidiOutputPort> oldPort;
    {
        MidiDump dump ("quilldump");
        ASSERT_TRUE (dump.start());
        ASSERT_TRUE (waitForOutputDevice ("jack:quilldump:input"));
        oldPort = openOutputWhenReady ("jack:quilldump:input");
        ASSERT_NE (oldPort, nullptr);

        oldPort->sendMessageNow (quill::test::NoteMessages::noteOn (1, 60, 70));
        EXPECT_EQ (dump.waitForMessages (1), (std::vector<WireBytes> { { 0x90, 0x3c, 0x46 } }));

        server.stop();
        ASSERT_TRUE (waitUntil ([&] { return ! client->isRunning(); })) << "the shutdown was not noticed";
    }

    EXPECT_NO_THROW (oldPort->sendMessageNow (quill::test::NoteMessages::noteOff (1, 60, 0)));
    EXPECT_FALSE (client->send (bytesOf (quill::test::NoteMessages::noteOff (1, 60, 0)).data(), 3));
    EXPECT_TRUE (catalogue->listOutputs().empty());
    EXPECT_EQ (catalogue->openOutput ("jack:quilldump:input"), nullptr);

    // The same server comes back: the client reconnects and plays again, while the port opened
    // under the old server stays silent and its closing leaves the new connection alone.
    ASSERT_TRUE (server.start());
    ASSERT_TRUE (waitUntil ([&] { return client->reconnect(); }));
    MidiDump dump ("quilldump");
    ASSERT_TRUE (dump.start());
    ASSERT_TRUE (waitForOutputDevice ("jack:quilldump:input"));
    auto newPort = openOutputWhenReady ("jack:quilldump:input");
    ASSERT_NE (newPort, nullptr);

    oldPort->sendMessageNow (quill::test::NoteMessages::noteOn (1, 50, 70));
    oldPort.reset();
    newPort->sendMessageNow (quill::test::NoteMessages::noteOn (1, 62, 70));
    newPort->sendMessageNow (quill::test::NoteMessages::noteOff (1, 62, 0));

    const auto received = dump.waitForMessages (2);
    EXPECT_EQ (received, (std::vector<WireBytes> { { 0x90, 0x3e, 0x46 }, { 0x80, 0x3e, 0x00 } })) << describe (received);
}

/** Counts the news the client hands on from JACK's threads. */
struct News
{
    std::atomic<int> graphChanges { 0 };
    std::atomic<int> serverGone { 0 };
    std::mutex mutex;
    std::string reason;
};

TEST_F (RealJack, AGoneDestinationIsNoticedAndItsPortReportsItEvenWhenItComesBackUnderTheSameName)
{
    auto news = std::make_shared<News>();
    ASSERT_TRUE (client->setGraphChangeHandler ([news] { news->graphChanges.fetch_add (1); }));

    MidiDump dump ("quilldump");
    ASSERT_TRUE (dump.start());
    ASSERT_TRUE (waitForOutputDevice ("jack:quilldump:input"));
    auto port = openOutputWhenReady ("jack:quilldump:input");
    ASSERT_NE (port, nullptr);
    EXPECT_TRUE (port->stillThere());

    const auto before = news->graphChanges.load();
    dump.stop();
    EXPECT_TRUE (waitUntil ([&] { return news->graphChanges.load() > before; })) << "no news of the client leaving";
    EXPECT_TRUE (waitUntil ([&] { return ! port->stillThere(); }));

    // A new monitor under the same name: the old port is still gone (it has no connection).
    MidiDump again ("quilldump");
    ASSERT_TRUE (again.start());
    ASSERT_TRUE (waitForOutputDevice ("jack:quilldump:input"));
    EXPECT_FALSE (port->stillThere());

    auto reopened = openOutputWhenReady ("jack:quilldump:input");
    ASSERT_NE (reopened, nullptr);
    EXPECT_TRUE (reopened->stillThere());
    reopened->sendMessageNow (quill::test::NoteMessages::noteOn (1, 62, 70));
    EXPECT_EQ (again.waitForMessages (1), (std::vector<WireBytes> { { 0x90, 0x3e, 0x46 } }));
}

TEST_F (RealJack, TheServersShutdownIsHandedOnAndAReconnectOpensANewClient)
{
    auto news = std::make_shared<News>();
    ASSERT_TRUE (client->setServerGoneHandler ([news] (const std::string& reason)
    {
        const std::lock_guard<std::mutex> lock (news->mutex);
        news->reason = reason;
        news->serverGone.fetch_add (1);
    }));
    ASSERT_TRUE (client->ensureOpen());
    EXPECT_FALSE (client->setServerGoneHandler ({})); // too late once open

    const auto first = client->generation();
    EXPECT_TRUE (client->reconnect()); // running: nothing happens
    EXPECT_EQ (client->generation(), first);

    server.stop();
    ASSERT_TRUE (waitUntil ([&] { return news->serverGone.load() == 1; })) << "the shutdown was not handed on";
    EXPECT_FALSE (client->isRunning());
    EXPECT_FALSE (client->reconnect()); // no server

    // Once the server is back, an ordinary use does not replace the dead client; reconnect does.
    ASSERT_TRUE (server.start());
    EXPECT_TRUE (waitUntil ([&] { return client->reconnect(); }));
    EXPECT_GT (client->generation(), first);
    EXPECT_FALSE (client->outputPortFullName().empty());
}

TEST_F (RealJack, TheOwnPortCarriesWhatIsSentToItWhileTheClientRuns)
{
    JackOwnOutputPort own (client);
    EXPECT_EQ (own.getIdentifier(), "jack:");
    EXPECT_NO_THROW (own.sendMessageNow (quill::test::NoteMessages::noteOn (1, 60, 70))); // not open yet: dropped

    ASSERT_TRUE (client->ensureOpen());
    EXPECT_EQ (own.getName(), client->outputPortFullName());

    MidiDump dump ("quillown");
    ASSERT_TRUE (dump.start());
    ASSERT_TRUE (waitForOutputDevice ("jack:quillown:input"));
    auto port = openOutputWhenReady ("jack:quillown:input"); // connects midi_out to the dump
    ASSERT_NE (port, nullptr);

    own.sendMessageNow (quill::test::NoteMessages::noteOn (1, 64, 70));
    EXPECT_EQ (dump.waitForMessages (1), (std::vector<WireBytes> { { 0x90, 0x40, 0x46 } }));
}

//==============================================================================
// The audio ports: there only while sound plays through them, since the server's every cycle
// costs a client for each audio port it has.

/** Counts its calls and renders a constant. */
struct CountingSource
{
    static void render (void* context, float* left, float* right, std::uint32_t frames) noexcept
    {
        std::fill (left, left + frames, 0.25f);
        std::fill (right, right + frames, 0.25f);
        static_cast<CountingSource*> (context)->calls.fetch_add (1);
    }

    std::atomic<int> calls { 0 };
};

TEST_F (RealJack, AudioPortsAreRegisteredWhileSoundPlaysThroughThemAndGoneAfterwards)
{
    auto library = std::make_shared<JackLibrary>();
    auto audioClient = std::make_shared<JackMidiClient> (library, "quillaudio");
    ASSERT_TRUE (audioClient->enableAudioOutput());
    JackAudioOutput output (audioClient);

    int status = 0;
    Client* probe = library->client_open ("quillprobe", optionNoStartServer, &status);
    ASSERT_NE (probe, nullptr);

    const auto audioPorts = [&]
    {
        std::vector<std::string> names;

        if (const char** found = library->get_ports (probe, "^quillaudio:", audioPortType, 0))
        {
            for (const char** name = found; *name != nullptr; ++name)
                names.emplace_back (*name);

            library->free (found);
        }

        return names;
    };

    CountingSource counting;
    const AudioSource source { &CountingSource::render, &counting };

    ASSERT_TRUE (output.isAvailable()); // opens the client, with its MIDI ports only
    EXPECT_TRUE (audioPorts().empty());
    EXPECT_FALSE (audioClient->hasAudioOutput());

    for (int round = 0; round < 2; ++round) // a second start registers the ports anew
    {
        SCOPED_TRACE ("start " + std::to_string (round + 1));
        std::string error;
        const auto format = output.start (source, error);
        ASSERT_TRUE (format.has_value()) << error;

        EXPECT_EQ (audioPorts(), (std::vector<std::string> { "quillaudio:out_left", "quillaudio:out_right" }));
        EXPECT_NE (format->device.find ("-> system:playback_1, system:playback_2"), std::string::npos) << format->device;

        const auto callsAtStart = counting.calls.load();
        EXPECT_TRUE (waitUntil ([&] { return counting.calls.load() > callsAtStart + 2; })) << "the source is not rendered";

        output.stop();
        EXPECT_TRUE (audioPorts().empty());
        EXPECT_FALSE (audioClient->hasAudioOutput());
        EXPECT_TRUE (output.isAvailable());
    }

    library->client_close (probe);
}

//==============================================================================
// Without a running server, or without the library, the backend offers nothing and never fails.

void expectNothingAvailable (const std::shared_ptr<JackMidiClient>& client)
{
    JackDeviceCatalogue catalogue (client);

    EXPECT_TRUE (catalogue.listOutputs().empty());
    EXPECT_TRUE (catalogue.listInputs().empty());
    EXPECT_EQ (catalogue.openOutput ("jack:quilldump:input"), nullptr);
    EXPECT_EQ (catalogue.openInput ("jack:quillseq:out"), nullptr);
    EXPECT_FALSE (client->ensureOpen());
    EXPECT_FALSE (client->isRunning());

    const std::uint8_t noteOn[] { 0x90, 60, 70 };
    EXPECT_FALSE (client->send (noteOn, 3));
    EXPECT_FALSE (client->flush());
    EXPECT_EQ (client->outputPortFullName(), "");
}

TEST (JackUnavailable, NoServerRunningMeansEmptyListsAndNoDevices)
{
    const auto unusedName = "quillnoserver" + std::to_string (getpid());
    setenv ("JACK_DEFAULT_SERVER", unusedName.c_str(), 1);
    setenv ("JACK_NO_START_SERVER", "1", 1);

    auto client = std::make_shared<JackMidiClient>();
    expectNothingAvailable (client);
    EXPECT_TRUE (client->setInputHandler ([] (const std::uint8_t*, std::size_t) {}));
}

TEST (JackUnavailable, MissingOrForeignLibraryMeansNothingIsAvailable)
{
    // A library that does not exist, and one that exists but is not JACK.
    for (const char* soname : { "libquill-no-such-jack.so.0", "libm.so.6" })
    {
        SCOPED_TRACE (soname);
        auto library = std::make_shared<JackLibrary> (soname);
        EXPECT_FALSE (library->isAvailable());
        EXPECT_FALSE (library->loadError().empty());
        EXPECT_EQ (library->client_open, nullptr);

        expectNothingAvailable (std::make_shared<JackMidiClient> (library));
    }
}

} // namespace
} // namespace quill::jack::test
