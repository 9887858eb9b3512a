#include "main_frame.h"

#include "hop_record.h"

void larkhopFrame::on_hop_result(payload_event& event)
{
    delete static_cast<hop_record*>(event.GetClientData());
}
