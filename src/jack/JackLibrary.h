#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace quill::jack
{

// The few C types of the JACK client API that this code uses, declared here so that building
// needs neither the JACK headers nor the library: libjack is loaded at run time.
struct Client;
struct Port;

using NFrames = std::uint32_t;
using PortId = std::uint32_t;

struct MidiEvent
{
    NFrames time;
    std::size_t size;
    unsigned char* buffer;
};

struct LatencyRange
{
    NFrames min;
    NFrames max;
};

constexpr int playbackLatency = 1; // JackPlaybackLatency

using ProcessCallback  = int (*) (NFrames frames, void* arg);
using ShutdownCallback = void (*) (void* arg);
using InfoShutdownCallback = void (*) (int status, const char* reason, void* arg);
using PortRegistrationCallback = void (*) (std::uint32_t portId, int registered, void* arg);
using ClientRegistrationCallback = void (*) (const char* clientName, int registered, void* arg);
using PortConnectCallback = void (*) (PortId a, PortId b, int connected, void* arg);

constexpr int optionNoStartServer = 0x01;   // JackNoStartServer
constexpr unsigned long portIsInput  = 0x1; // JackPortIsInput
constexpr unsigned long portIsOutput = 0x2; // JackPortIsOutput
constexpr unsigned long portIsPhysical = 0x4; // JackPortIsPhysical
constexpr const char* midiPortType = "8 bit raw midi";
constexpr const char* audioPortType = "32 bit float mono audio";

/** The functions of the JACK client API that this code calls. */
struct JackFunctions
{
    Client* (*client_open) (const char* name, int options, int* status, ...) = nullptr;
    int (*client_close) (Client*) = nullptr;
    int (*activate) (Client*) = nullptr;
    int (*deactivate) (Client*) = nullptr;
    Port* (*port_register) (Client*, const char* name, const char* type, unsigned long flags, unsigned long bufferSize) = nullptr;
    int (*port_unregister) (Client*, Port*) = nullptr;
    void* (*port_get_buffer) (Port*, NFrames) = nullptr;
    void (*midi_clear_buffer) (void* portBuffer) = nullptr;
    int (*midi_event_write) (void* portBuffer, NFrames time, const unsigned char* data, std::size_t size) = nullptr;
    std::uint32_t (*midi_get_event_count) (void* portBuffer) = nullptr;
    int (*midi_event_get) (MidiEvent* event, void* portBuffer, std::uint32_t index) = nullptr;
    const char** (*get_ports) (Client*, const char* namePattern, const char* typePattern, unsigned long flags) = nullptr;
    Port* (*port_by_name) (Client*, const char* name) = nullptr;
    int (*port_flags) (const Port*) = nullptr;
    const char* (*port_type) (const Port*) = nullptr;
    const char* (*port_name) (const Port*) = nullptr;
    const char* (*port_short_name) (const Port*) = nullptr;
    int (*port_is_mine) (const Client*, const Port*) = nullptr;
    int (*connect) (Client*, const char* source, const char* destination) = nullptr;
    int (*disconnect) (Client*, const char* source, const char* destination) = nullptr;
    int (*set_process_callback) (Client*, ProcessCallback, void* arg) = nullptr;
    void (*on_shutdown) (Client*, ShutdownCallback, void* arg) = nullptr;
    void (*on_info_shutdown) (Client*, InfoShutdownCallback, void* arg) = nullptr;
    int (*set_port_registration_callback) (Client*, PortRegistrationCallback, void* arg) = nullptr;
    int (*set_client_registration_callback) (Client*, ClientRegistrationCallback, void* arg) = nullptr;
    int (*set_port_connect_callback) (Client*, PortConnectCallback, void* arg) = nullptr;
    Port* (*port_by_id) (Client*, PortId) = nullptr;
    const char** (*port_get_all_connections) (const Client*, const Port*) = nullptr;
    int (*port_connected_to) (const Port*, const char* portName) = nullptr;
    void (*free) (void* pointer) = nullptr;
    NFrames (*get_sample_rate) (Client*) = nullptr;
    NFrames (*get_buffer_size) (Client*) = nullptr;
    void (*port_get_latency_range) (Port*, int mode, LatencyRange* range) = nullptr;
};

/** The JACK client library, loaded with dlopen when this object is made. When the library or
    any of its functions is missing, isAvailable() is false and every pointer is null:
    callers check isAvailable() first and then use the functions freely. */
class JackLibrary final : public JackFunctions
{
public:
    static constexpr const char* defaultSoname = "libjack.so.0";

    explicit JackLibrary (const std::string& soname = defaultSoname);
    ~JackLibrary();

    JackLibrary (const JackLibrary&) = delete;
    JackLibrary& operator= (const JackLibrary&) = delete;

    bool isAvailable() const noexcept { return handle != nullptr; }

    /** Why loading failed (empty when it succeeded). */
    const std::string& loadError() const noexcept { return error; }

private:
    void* handle = nullptr;
    std::string error;
};

} // namespace quill::jack
