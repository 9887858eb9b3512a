// Collects what a trace engine reports, in order, for tests that run the
// engine in a console process without a window.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

#include <wx/app.h>
#include <wx/utils.h>

#include "hop_record.h"
#include "session_listener.h"

struct engine_event {
    bool is_log = false;
    wxString text;
    hop_record record;
};

// Every log line and every answer record (hop changes of kind reply) that
// the engine reports, in order.
class engine_sink : public session_listener {
public:
    std::vector<engine_event> events;
    // Hop changes of kind lookup, in order.
    std::vector<hop_record> lookups;
    // How each trace ended, in order.
    std::vector<trace_end> ends;

    void on_trace_ended(const trace_session&, trace_end how) override { ends.push_back(how); }

    std::vector<wxString> logs(size_t from = 0) const
    {
        std::vector<wxString> list;
        for (size_t i = from; i < events.size(); ++i)
            if (events[i].is_log)
                list.push_back(events[i].text);
        return list;
    }

    std::vector<hop_record> records(size_t from = 0) const
    {
        std::vector<hop_record> list;
        for (size_t i = from; i < events.size(); ++i)
            if (!events[i].is_log)
                list.push_back(events[i].record);
        return list;
    }

    void on_log_line(const wxString& text) override
    {
        engine_event entry;
        entry.is_log = true;
        entry.text = text;
        events.push_back(entry);
    }

    void on_hop_changed(const trace_session& session, const hop_update& update) override
    {
        if (update.change == hop_change::lookup) {
            lookups.push_back(session.record(update.hop));
            return;
        }
        engine_event entry;
        entry.record = update.reply;
        events.push_back(entry);
    }
};

// Handles queued events until done() holds or the time is up.
inline bool pump_until(const std::function<bool()>& done, double seconds)
{
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::microseconds(static_cast<long long>(seconds * 1e6));
    for (;;) {
        wxAppConsole::GetInstance()->ProcessPendingEvents();
        if (done())
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        wxMilliSleep(5);
    }
}

inline void pump_for(double seconds)
{
    pump_until([] { return false; }, seconds);
}
