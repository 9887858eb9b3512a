// libmicrohttpd, opened when the /metrics server starts: it brings GnuTLS
// and a dozen libraries more, whose loading and initialisers every run of
// pathfinch-cli would pay for at start-up, while only --metrics needs them.
#pragma once

#include <microhttpd.h>

#include <string>

struct http_library {
    decltype(&MHD_start_daemon) start_daemon = nullptr;
    decltype(&MHD_stop_daemon) stop_daemon = nullptr;
    decltype(&MHD_run_wait) run_wait = nullptr;
    decltype(&MHD_create_response_from_buffer) create_response = nullptr;
    decltype(&MHD_add_response_header) add_header = nullptr;
    decltype(&MHD_queue_response) queue_response = nullptr;
    decltype(&MHD_destroy_response) destroy_response = nullptr;
    decltype(&MHD_get_connection_info) connection_info = nullptr;
    decltype(&MHD_basic_auth_get_username_password) basic_auth = nullptr;
    decltype(&MHD_queue_basic_auth_fail_response) queue_auth_fail = nullptr;
    decltype(&MHD_free) free = nullptr;
    decltype(&MHD_is_feature_supported) feature = nullptr;
    std::string error;  // why it could not be opened; empty when it was
};

// Opened once, for the life of the process.
const http_library& http();
