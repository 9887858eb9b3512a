// The per-hop lookup thread: for one hop address it finds the host name
// (or "Private Network"), the whois text and the network owner, and posts
// them to the window as one hop_record of kind 2 on hop_result_event.
#pragma once

#include <memory>

#include <wx/event.h>
#include <wx/string.h>
#include <wx/thread.h>

#include "liveness.h"

class reverse_dns : public wxThread {
public:
    // `target` is not owned; nothing is posted to it once `alive` has ended.
    reverse_dns(wxEvtHandler* target, std::shared_ptr<liveness_token> alive);

    // The hop's dotted address, its hop number and the number of the trace
    // the reply record belonged to.
    void set_address(const wxString& address, int hop, unsigned trace);

protected:
    ExitCode Entry() override;

private:
    wxString address;
    int hop = 0;
    unsigned trace = 0;
    wxEvtHandler* target;
    std::shared_ptr<liveness_token> alive;
};
