// The two process-wide event types through which the engine and the lookup
// threads talk to a window. Both carry a heap payload as client data of a
// wxCommandEvent (a hop_record or a wxString) that belongs to the receiver.
#pragma once

#include <wx/event.h>

extern const wxEventType hop_result_event;
extern const wxEventType log_line_event;
