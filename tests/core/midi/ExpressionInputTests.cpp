#include "TestSupport.h"
#include "core/midi/ExpressionInput.h"

#include <gtest/gtest.h>

#include <thread>

namespace quill::test
{
namespace
{

using Bytes = std::vector<std::uint8_t>;

std::optional<int> classify (const Bytes& bytes)
{
    return expressionValueFrom (bytes.data(), bytes.size());
}

TEST (ExpressionInput, OnlyController11OnAnyChannelCarriesAValue)
{
    struct Case { const char* what; Bytes bytes; std::optional<int> value; };
    const Case cases[] = {
        { "controller 11, channel 1",       { 0xb0, 11, 64 },   64 },
        { "controller 11, channel 5",       { 0xb4, 11, 100 },  100 },
        { "controller 11, channel 16",      { 0xbf, 11, 0 },    0 },
        { "controller 11, full travel",     { 0xb0, 11, 127 },  127 },
        { "controller 7 (volume)",          { 0xb0, 7, 64 },    std::nullopt },
        { "controller 1 (modulation)",      { 0xb4, 1, 64 },    std::nullopt },
        { "pitch bend",                     { 0xe0, 11, 64 },   std::nullopt },
        { "note-on",                        { 0x90, 11, 64 },   std::nullopt },
        { "note-off",                       { 0x80, 60, 64 },   std::nullopt },
        { "channel pressure",               { 0xd0, 11 },       std::nullopt },
        { "sysex",                          { 0xf0, 0x7e, 0x7f, 0x06, 0x01, 0xf7 }, std::nullopt },
        { "truncated controller",           { 0xb0, 11 },       std::nullopt },
        { "status byte only",               { 0xb0 },           std::nullopt },
        { "empty",                          {},                 std::nullopt },
        { "value byte with the top bit",    { 0xb0, 11, 0x80 }, std::nullopt },
        { "value byte is a status byte",    { 0xb0, 11, 0xf8 }, std::nullopt },
        { "running-status data only",       { 11, 64, 0 },      std::nullopt },
    };

    for (const auto& c : cases)
        EXPECT_EQ (classify (c.bytes), c.value) << c.what;

    EXPECT_EQ (expressionValueFrom (nullptr, 3), std::nullopt);
}

TEST (ExpressionInput, TheBreathControllerIsController2AndNeverTheExpression)
{
    struct Case { const char* what; Bytes bytes; std::optional<int> breath, expression; };
    const Case cases[] = {
        { "controller 2, channel 1",    { 0xb0, 2, 64 },   64, std::nullopt },
        { "controller 2, channel 16",   { 0xbf, 2, 127 },  127, std::nullopt },
        { "controller 11",              { 0xb0, 11, 64 },  std::nullopt, 64 },
        { "controller 1",               { 0xb0, 1, 64 },   std::nullopt, std::nullopt },
        { "truncated controller 2",     { 0xb0, 2 },       std::nullopt, std::nullopt },
        { "broken value byte",          { 0xb0, 2, 0x90 }, std::nullopt, std::nullopt },
        { "aftertouch on note 2",       { 0xa0, 2, 64 },   std::nullopt, std::nullopt },
    };

    for (const auto& c : cases)
    {
        EXPECT_EQ (breathValueFrom (c.bytes.data(), c.bytes.size()), c.breath) << c.what;
        EXPECT_EQ (expressionValueFrom (c.bytes.data(), c.bytes.size()), c.expression) << c.what;
    }
}

TEST (ExpressionInput, PedalValueMovesTheSliderWhichSendsTheExpression)
{
    Rig rig;

    const Bytes fromPedal { 0xb4, 11, 90 }; // channel 5
    const auto value = classify (fromPedal);
    ASSERT_TRUE (value.has_value());
    rig.instrument.onExpressionPedalValue (*value);

    EXPECT_EQ (rig.panel.expressionSliderValue, 90);
    EXPECT_EQ (rig.log.lines, std::vector<std::string> { "Expression pedal value: 90" });

    rig.advance (0); // the slider reports its change after the posted call has returned

    EXPECT_EQ (rig.instrument.settings.expressionValue, 90);
    ASSERT_EQ (rig.wire.messages.size(), 1u) << rig.wire.dump();
    EXPECT_EQ (toHex (rig.wire.messages[0].message), "b0 0b 5a"); // always out on channel 1
    EXPECT_TRUE (rig.log.containsInOrder ({ "Expression pedal value: 90", "Expression changed to: 90" })) << rig.log.dump();
}

TEST (ExpressionInput, OtherPedalMessagesChangeNothing)
{
    Rig rig;

    for (const Bytes& bytes : { Bytes { 0xb4, 7, 90 }, Bytes { 0xe4, 0, 90 }, Bytes { 0x94, 60, 90 }, Bytes { 0xb4, 11 } })
        if (auto value = classify (bytes))
            rig.instrument.onExpressionPedalValue (*value);

    rig.advance (10);

    EXPECT_EQ (rig.panel.expressionSliderValue, 0);
    EXPECT_EQ (rig.instrument.settings.expressionValue, 0);
    EXPECT_TRUE (rig.wire.messages.empty());
    EXPECT_TRUE (rig.log.lines.empty()) << rig.log.dump();
}

TEST (ExpressionInput, ClassifierRunsOnAnotherThreadWhileTheInstrumentIsInUse)
{
    // The input thread only reads the bytes it is given and hands values over by copy; the
    // instrument sees them when the message thread delivers them.
    Rig rig;

    std::vector<Bytes> stream;
    for (int i = 0; i < 2000; ++i)
        stream.push_back (i % 2 == 0 ? Bytes { (std::uint8_t) (0xb0 | (i % 16)), 11, (std::uint8_t) (i % 128) }
                                     : Bytes { 0xb0, 7, (std::uint8_t) (i % 128) });

    std::vector<int> handedOver;
    std::thread inputThread ([&] {
        for (const auto& bytes : stream)
            if (auto value = expressionValueFrom (bytes.data(), bytes.size()))
                handedOver.push_back (*value);
    });

    // Meanwhile the message thread keeps working the controls.
    for (int i = 0; i < 200; ++i)
    {
        rig.instrument.onVelocityChanged (1 + i % 127);
        rig.advance (1);
    }

    inputThread.join();

    EXPECT_EQ (rig.panel.expressionSliderValue, 0) << "nothing reaches the instrument before delivery";
    ASSERT_EQ (handedOver.size(), 1000u);
    EXPECT_EQ (handedOver[1], 2);

    for (int value : handedOver)
        rig.instrument.onExpressionPedalValue (value);

    EXPECT_EQ (rig.panel.expressionSliderValue, handedOver.back());
}

} // namespace
} // namespace quill::test
