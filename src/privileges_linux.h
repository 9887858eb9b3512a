// Whether this process may capture and send raw frames.
#pragma once

#include <string>

// False only when the kernel refuses a packet socket for lack of privilege
// (CAP_NET_RAW): run as root, or give the program the capabilities with
// setcap. Any other failure is left for the capture layer to report.
bool may_capture_frames();

// Path of the running program (for the setcap command that fixes missing
// rights); `fallback` when the kernel does not say.
std::string executable_path(const char* fallback = "");
