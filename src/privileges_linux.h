// Whether this process may capture and send raw frames.
#pragma once

// False only when the kernel refuses a packet socket for lack of privilege
// (CAP_NET_RAW): run as root, or give the program the capabilities with
// setcap. Any other failure is left for the capture layer to report.
bool may_capture_frames();
