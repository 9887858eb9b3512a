// Tests of code that uses wxWidgets' base library (strings, threads, the
// engine's event relay) without a window: the library is set up once for
// the whole test program.
#pragma once

#include <gtest/gtest.h>
#include <wx/init.h>

class wx_environment : public testing::Environment {
public:
    void SetUp() override { ASSERT_TRUE(wxInitialize()); }
    void TearDown() override { wxUninitialize(); }
};

inline const auto* const wx_setup = testing::AddGlobalTestEnvironment(new wx_environment);
