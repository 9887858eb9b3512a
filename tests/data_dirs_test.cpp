/*
 * Checks that data_directories returns two candidates in order: the program's own directory, then
 * share/pathfinch under its parent.
 */
#include <gtest/gtest.h>

#include "data_dirs.h"

namespace {

// A build directory finds the copies beside its executables; an installed
// program finds share/pathfinch beside its bin/.
TEST(data_directories, beside_the_program_then_share_pathfinch_beside_its_parent)
{
    // The root counts as its own parent, so "/" and "/bin" share one result. Spaces and # must
    // pass through unchanged.
    const struct {
        const char* program_directory;
        const char* shared;
    } cases[] = {
        {"/usr/bin", "/usr/share/pathfinch"},
        {"/usr/local/bin", "/usr/local/share/pathfinch"},
        {"/home/ann/src/pathfinch/build", "/home/ann/src/pathfinch/share/pathfinch"},
        {"/tmp/root #1/usr/bin", "/tmp/root #1/usr/share/pathfinch"},
        {"/bin", "/share/pathfinch"},
        {"/", "/share/pathfinch"},
    };
    for (const auto& c : cases) {
        const std::vector<wxString> directories = data_directories(c.program_directory);
        // Stops here on a wrong count, before the indexing below.
        ASSERT_EQ(directories.size(), 2u) << c.program_directory;
        EXPECT_EQ(directories[0], c.program_directory);
        EXPECT_EQ(directories[1], c.shared) << c.program_directory;
    }
}

}  // namespace
