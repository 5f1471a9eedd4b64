#pragma once

#include "MidiMessage.h"

#include <string>

namespace quill
{

/** An open MIDI output device. sendMessageNow may throw std::exception; the caller catches. */
class MidiOutputPort
{
public:
    virtual ~MidiOutputPort() = default;
    virtual void sendMessageNow (const MidiMessage& message) = 0;
    virtual std::string getName() const = 0;
    virtual std::string getIdentifier() const = 0;
};

/** An open MIDI input device. Its messages arrive on another thread through the callback that
    the device catalogue attached when it opened the device. */
class MidiInputPort
{
public:
    virtual ~MidiInputPort() = default;
    virtual void start() = 0;
    virtual void stop() = 0;
    virtual std::string getName() const = 0;
    virtual std::string getIdentifier() const = 0;
};

} // namespace quill
