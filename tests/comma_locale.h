// Switches the process to a locale whose decimal separator is a comma, for
// tests of texts whose format demands a full stop. The Debian image carries
// no compiled locales, so German is compiled into a private directory with
// localedef and found through LOCPATH.
#pragma once

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <locale>
#include <string>

#include <gtest/gtest.h>

class comma_locale : public ::testing::Test {
protected:
    void SetUp() override
    {
        const std::string dir = ::testing::TempDir() + "pathfinch_comma_locale";
        // localedef exits non-zero on mere warnings, so the compiled
        // category is what counts.
        const std::string numeric = dir + "/de_DE.UTF-8/LC_NUMERIC";
        const std::string command = "test -f " + numeric + " || { mkdir -p " + dir +
                                    " && localedef -i de_DE -f UTF-8 " + dir +
                                    "/de_DE.UTF-8 >/dev/null 2>&1; test -f " +
                                    numeric + "; }";
        if (std::system(command.c_str()) != 0)
            GTEST_SKIP() << "localedef cannot build de_DE.UTF-8";
        setenv("LOCPATH", dir.c_str(), 1);
        if (std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr)
            GTEST_SKIP() << "de_DE.UTF-8 not usable";
        std::locale::global(std::locale("de_DE.UTF-8"));
        char probe[16];
        std::snprintf(probe, sizeof probe, "%.1f", 1.5);
        ASSERT_STREQ(probe, "1,5") << "the locale did not switch";
    }
    void TearDown() override
    {
        std::locale::global(std::locale::classic());
        std::setlocale(LC_ALL, "C");
        unsetenv("LOCPATH");
    }
};
