#include "jack/JackLibrary.h"

#include <dlfcn.h>

namespace quill::jack
{

namespace
{
    template <typename Function>
    bool resolve (void* handle, const char* symbol, Function& target, std::string& error)
    {
        dlerror();
        void* address = dlsym (handle, symbol);

        if (address == nullptr)
        {
            if (error.empty())
                error = std::string ("missing function ") + symbol;
            return false;
        }

        target = reinterpret_cast<Function> (address);
        return true;
    }
}

JackLibrary::JackLibrary (const std::string& soname)
{
    void* library = dlopen (soname.c_str(), RTLD_NOW | RTLD_LOCAL);

    if (library == nullptr)
    {
        const char* text = dlerror();
        error = text != nullptr ? text : ("cannot load " + soname);
        return;
    }

    bool ok = true;
    ok &= resolve (library, "jack_client_open", client_open, error);
    ok &= resolve (library, "jack_client_close", client_close, error);
    ok &= resolve (library, "jack_activate", activate, error);
    ok &= resolve (library, "jack_deactivate", deactivate, error);
    ok &= resolve (library, "jack_port_register", port_register, error);
    ok &= resolve (library, "jack_port_unregister", port_unregister, error);
    ok &= resolve (library, "jack_port_get_buffer", port_get_buffer, error);
    ok &= resolve (library, "jack_midi_clear_buffer", midi_clear_buffer, error);
    ok &= resolve (library, "jack_midi_event_write", midi_event_write, error);
    ok &= resolve (library, "jack_midi_get_event_count", midi_get_event_count, error);
    ok &= resolve (library, "jack_midi_event_get", midi_event_get, error);
    ok &= resolve (library, "jack_get_ports", get_ports, error);
    ok &= resolve (library, "jack_port_by_name", port_by_name, error);
    ok &= resolve (library, "jack_port_flags", port_flags, error);
    ok &= resolve (library, "jack_port_type", port_type, error);
    ok &= resolve (library, "jack_port_name", port_name, error);
    ok &= resolve (library, "jack_port_short_name", port_short_name, error);
    ok &= resolve (library, "jack_port_is_mine", port_is_mine, error);
    ok &= resolve (library, "jack_connect", connect, error);
    ok &= resolve (library, "jack_disconnect", disconnect, error);
    ok &= resolve (library, "jack_set_process_callback", set_process_callback, error);
    ok &= resolve (library, "jack_on_shutdown", on_shutdown, error);
    ok &= resolve (library, "jack_on_info_shutdown", on_info_shutdown, error);
    ok &= resolve (library, "jack_set_port_registration_callback", set_port_registration_callback, error);
    ok &= resolve (library, "jack_set_client_registration_callback", set_client_registration_callback, error);
    ok &= resolve (library, "jack_set_port_connect_callback", set_port_connect_callback, error);
    ok &= resolve (library, "jack_port_by_id", port_by_id, error);
    ok &= resolve (library, "jack_port_get_all_connections", port_get_all_connections, error);
    ok &= resolve (library, "jack_port_connected_to", port_connected_to, error);
    ok &= resolve (library, "jack_free", free, error);
    ok &= resolve (library, "jack_get_sample_rate", get_sample_rate, error);
    ok &= resolve (library, "jack_get_buffer_size", get_buffer_size, error);
    ok &= resolve (library, "jack_port_get_latency_range", port_get_latency_range, error);

    if (! ok)
    {
        // A library without every function is treated as absent.
        static_cast<JackFunctions&> (*this) = {};
        dlclose (library);
        return;
    }

    handle = library;
}

JackLibrary::~JackLibrary()
{
    // The library stays loaded for the life of the process: libjack keeps threads and exit
    // handlers of its own, and unloading it under them is not safe.
}

} // namespace quill::jack
