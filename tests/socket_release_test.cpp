// Descriptors handed over with release_after_exit stay open while the
// program runs and after it has closed its own copies, are let go once it
// has ended; a pipe reading the program's output sees its end.
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "socket_release_linux.h"

namespace {

// True when the pipe's read end shows that every writer is gone, within
// `timeout_ms`.
bool writers_gone(int read_end, int timeout_ms)
{
    pollfd entry{read_end, POLLIN, 0};
    if (poll(&entry, 1, timeout_ms) != 1) return false;
    char byte;
    return read(read_end, &byte, 1) == 0;
}

TEST(socket_release, held_until_the_program_ends_and_not_its_output)
{
    int kept[2], output[2], go[2];
    ASSERT_EQ(pipe2(kept, O_CLOEXEC), 0);
    ASSERT_EQ(pipe2(output, O_CLOEXEC), 0);
    ASSERT_EQ(pipe(go), 0);
    const pid_t program = fork();
    ASSERT_GE(program, 0);
    if (program == 0) {
        dup2(output[1], STDOUT_FILENO);
        dup2(output[1], STDERR_FILENO);
        close(output[1]);
        close(go[1]);
        const bool handed = release_after_exit({kept[1], -1});
        close(kept[1]);
        char byte;
        while (read(go[0], &byte, 1) < 0) {
        }
        _exit(handed ? 0 : 3);
    }
    close(kept[1]);
    close(output[1]);
    close(go[0]);

    // The program has closed its copy; the holder keeps the descriptor.
    EXPECT_FALSE(writers_gone(kept[0], 200));

    close(go[1]);
    int status = 0;
    ASSERT_EQ(waitpid(program, &status, 0), program);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_TRUE(writers_gone(output[0], 5000));
    EXPECT_TRUE(writers_gone(kept[0], 5000));
    close(kept[0]);
    close(output[0]);
}

TEST(socket_release, nothing_to_hand_over)
{
    EXPECT_TRUE(release_after_exit({}));
    EXPECT_TRUE(release_after_exit({-1, -1}));
}

}  // namespace
