// Whether this process may capture and send raw frames.
#pragma once

#include <string>

// False only when the kernel refuses a raw socket for lack of privilege
// (CAP_NET_RAW): run as root, or give the program the capabilities with
// setcap (privilege_fix_text). Any other failure is left for the capture layer to report.
bool may_capture_frames();

// Path of the running program; `fallback` when the kernel does not say.
std::string executable_path(const char* fallback = "");

// Path of pathfinch-probe beside the running program.
std::string probe_helper_path();

// The command that gives the probe helper, the one program that needs it,
// its capability: what every front end names when capturing lacks rights.
std::string privilege_fix_text();
