// The probe helper's client with several targets: the targets beside the
// opened one are added on the helper's one capture, and their answers come
// back naming their target; and the tag each list's answers carry.
#include "helper_client.h"

void helper_client::tag_list(const probe_list& list)
{
    const probe_id& first = list.probes.front();
    const bool new_trace = list.matching == probe_matching::one_shot ||
                           (list.matching == probe_matching::rounds && !added_targets_ &&
                            first.target == 0 && first.round == 1);
    if (!new_trace && !untagged_) return;
    untagged_ = false;
    ++round_;
}

void helper_client::take_may_send(const log_sink& log)
{
    if (!may_send_asked_) return;
    may_send_asked_ = false;
    std::string reply;
    may_send_answer_ = await_reply(probe_request_kind::may_send, reply, log) && parse_may_send(reply);
}

bool helper_client::add_target(const ip_address& destination, uint16_t port, const log_sink& log)
{
    // The may-send question went out with the open: its answer comes first.
    take_may_send(log);
    probe_request add;
    add.kind = probe_request_kind::add;
    add.destination = destination;
    add.port = port;
    std::string reply;
    const bool added = request(add, reply, log) && parse_added(reply) > 0;
    if (added) added_targets_ = true;
    return added;
}
