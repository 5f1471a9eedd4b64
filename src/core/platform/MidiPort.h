#pragma once

#include "core/platform/MidiMessage.h"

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
    /** False once the device behind the port has gone (its program quit, its server stopped),
        even when a device of the same name is listed again: the port itself reaches nothing
        any more. Asked on the message thread. */
    virtual bool stillThere() const { return true; }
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
    /** As for an output: false once the device behind the port has gone. */
    virtual bool stillThere() const { return true; }
};

} // namespace quill
