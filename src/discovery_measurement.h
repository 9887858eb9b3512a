// A multipath discovery as a measurement: discovery_strategy decides which
// flows go out and when a hop was tried with enough of them; this adds what
// the engine sees of it (which answers count, the Log lines of silent
// routers and of the end). Several targets are discovered one after the
// other, each with the capture opened for its own destination. Pure.
#pragma once

#include <functional>
#include <memory>
#include <utility>

#include "discovery_strategy.h"
#include "measurement_strategy.h"

class discovery_measurement : public measurement_strategy {
public:
    // The discovery towards `destination`, whose answers are the engine's
    // target `target`; `prefix` starts its Log lines (the target's name
    // when there are several).
    discovery_measurement(const ip_address& destination, int target, std::string prefix,
                          double confidence, int64_t start_us);

    measurement_step next(int64_t now_us) override;
    void sent(const probe_list& list, int64_t at_us) override;
    std::vector<int> answered(const reply& answer, int64_t now_us) override;
    bool done(int64_t now_us) override;
    int probes_sent() const override { return strategy_.probes_sent(); }

private:
    void report_silences();

    ip_address destination_;
    int target_;
    std::string prefix_;
    discovery_strategy strategy_;
    bool done_ = false;
};

// Measurements one after the other, each of its own target: the engine
// opens the capture for the next one when the one before is done, and the
// next one starts then.
class measurement_sequence : public measurement_strategy {
public:
    using maker = std::function<std::unique_ptr<measurement_strategy>(int64_t start_us)>;
    struct part {
        int target;
        maker make;
    };
    measurement_sequence(std::vector<part> parts, int64_t start_us);

    measurement_step next(int64_t now_us) override;
    void sent(const probe_list& list, int64_t at_us) override;
    std::vector<int> answered(const reply& answer, int64_t now_us) override;
    void waited(int64_t now_us) override;
    bool done(int64_t now_us) override;
    int probes_sent() const override { return probes_before_ + current_probes(); }

private:
    int current_probes() const
    {
        return running_ ? running_->probes_sent() : 0;
    }
    void pass_events();

    std::vector<part> parts_;
    std::unique_ptr<measurement_strategy> running_;
    size_t current_ = 0;
    int probes_before_ = 0;
};
