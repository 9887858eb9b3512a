// The two process-wide event types through which the engine and the lookup
// threads talk to a window. Both carry a heap payload as client data of a
// payload_event (a hop_record or a wxString) that belongs to the receiver.
#pragma once

#include <wx/event.h>

extern const wxEventType hop_result_event;
extern const wxEventType log_line_event;

// wxCommandEvent lives in wx's GUI library, and the engine and the lookup
// threads are built on wxBase alone, so the payload travels on this small
// base event with the same client-data calls. Cloning copies the pointer,
// never the payload.
class payload_event : public wxEvent {
public:
    explicit payload_event(wxEventType type = wxEVT_NULL, int id = 0) : wxEvent(id, type) {}

    void SetClientData(void* data) { client_data_ = data; }
    void* GetClientData() const { return client_data_; }

    wxEvent* Clone() const override { return new payload_event(*this); }
    wxEventCategory GetEventCategory() const override { return wxEVT_CATEGORY_THREAD; }

private:
    void* client_data_ = nullptr;
};

typedef void (wxEvtHandler::*payload_event_function)(payload_event&);
#define payload_event_handler(func) wxEVENT_HANDLER_CAST(payload_event_function, func)
