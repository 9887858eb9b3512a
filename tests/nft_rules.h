// nft rules loaded into a namespace of a test bed (a router that filters or
// drops), with nft's own output when they are refused.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "testbed.h"

inline ::testing::AssertionResult load_rules(const std::string& name_space, const std::string& rules)
{
    const command_result r = run_command("printf '%s\\n' " + shell_quote(rules) +
                                         " | ip netns exec " + name_space + " nft -f - 2>&1");
    if (r.status == 0)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << r.output;
}
