// Collects what a trace engine posts, in arrival order, for tests that run
// the engine in a console process without a window.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

#include <wx/app.h>
#include <wx/event.h>
#include <wx/utils.h>

#include "events.h"
#include "hop_record.h"

struct engine_event {
    bool is_log = false;
    wxString text;
    hop_record record;
};

class engine_sink : public wxEvtHandler {
public:
    engine_sink()
    {
        Connect(log_line_event, payload_event_handler(engine_sink::on_log_line));
        Connect(hop_result_event, payload_event_handler(engine_sink::on_hop_result));
    }

    std::vector<engine_event> events;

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

private:
    void on_log_line(payload_event& event)
    {
        std::unique_ptr<wxString> text(static_cast<wxString*>(event.GetClientData()));
        engine_event entry;
        entry.is_log = true;
        entry.text = text ? *text : wxString("<null payload>");
        events.push_back(entry);
    }

    void on_hop_result(payload_event& event)
    {
        std::unique_ptr<hop_record> record(static_cast<hop_record*>(event.GetClientData()));
        engine_event entry;
        if (record)
            entry.record = *record;
        else
            entry.record.hop = -1;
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
