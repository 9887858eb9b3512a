/*
 * Loads the HTTP library at the first call of http() and fills a table of its functions, which
 * callers use in place of linked symbols. A failure is kept in the table's error text, so a caller
 * must find that empty before it calls through a pointer.
 */
#include "metrics_http_library.h"

#include <dlfcn.h>

namespace {

constexpr const char* http_library_name = "libmicrohttpd.so.12";

template <typename Function>
void resolve(void* handle, const char* name, Function& to, std::string& error)
{
    to = reinterpret_cast<Function>(dlsym(handle, name));
    // The first missing function is the one told; the rest are still looked up.
    if (to == nullptr && error.empty())
        error = std::string(http_library_name) + " has no " + name;
}

http_library open_http_library()
{
    http_library lib;
    // RTLD_NOW makes an unresolved symbol fail here and not at a later call; RTLD_LOCAL keeps the
    // library's symbols from those loaded after it.
    void* handle = dlopen(http_library_name, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* why = dlerror();
        lib.error = why != nullptr ? why : std::string("cannot open ") + http_library_name;
        return lib;
    }
    std::string& error = lib.error;
    resolve(handle, "MHD_start_daemon", lib.start_daemon, error);
    resolve(handle, "MHD_stop_daemon", lib.stop_daemon, error);
    resolve(handle, "MHD_run_wait", lib.run_wait, error);
    resolve(handle, "MHD_create_response_from_buffer", lib.create_response, error);
    resolve(handle, "MHD_add_response_header", lib.add_header, error);
    resolve(handle, "MHD_queue_response", lib.queue_response, error);
    resolve(handle, "MHD_destroy_response", lib.destroy_response, error);
    resolve(handle, "MHD_get_connection_info", lib.connection_info, error);
    resolve(handle, "MHD_basic_auth_get_username_password", lib.basic_auth, error);
    resolve(handle, "MHD_queue_basic_auth_fail_response", lib.queue_auth_fail, error);
    resolve(handle, "MHD_free", lib.free, error);
    resolve(handle, "MHD_is_feature_supported", lib.feature, error);
    return lib;  // the handle stays open for the life of the process
}

}  // namespace

const http_library& http()
{
    // A failed load is kept as well and not tried again.
    static const http_library lib = open_http_library();
    return lib;
}
