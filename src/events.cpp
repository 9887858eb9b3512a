#include "events.h"

// Made during static initialisation, in this order, before any window
// connects a handler to them.
const wxEventType hop_result_event = wxNewEventType();
const wxEventType log_line_event = wxNewEventType();
