// The level queue of a simulation: worker processes forked after it share its levels out, each
// level once, however many levels there are.
#include "game/simulation.h"

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace twinblade {
namespace {

// More levels than a pipe could ever hold as level numbers (64 KiB of 4-byte numbers), taken by
// two processes at once while this one reads what they took.
TEST(LevelQueue, ForkedWorkersShareManyLevelsEachOnce) {
    constexpr int kFrom = 7, kCount = 20000, kWorkers = 2;
    LevelQueue queue(kFrom, kCount);
    std::vector<int> fds;
    std::vector<pid_t> pids;
    for (int w = 0; w < kWorkers; ++w) {
        int p[2];
        ASSERT_EQ(::pipe(p), 0);
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::close(p[0]);
            for (int fd : fds) ::close(fd);
            while (const auto level = queue.Take()) {
                const int32_t n = *level;
                if (::write(p[1], &n, sizeof n) != static_cast<ssize_t>(sizeof n)) ::_exit(1);
            }
            ::_exit(0);
        }
        ::close(p[1]);
        fds.push_back(p[0]);
        pids.push_back(pid);
    }
    std::vector<int> seen(kCount, 0);
    std::vector<int> perWorker(kWorkers, 0);
    for (size_t open = fds.size(); open > 0;) {
        std::vector<pollfd> polls;
        for (int fd : fds) polls.push_back({fd, POLLIN, 0});
        ASSERT_GT(::poll(polls.data(), polls.size(), 30000), 0) << "the workers stopped taking";
        for (size_t w = 0; w < fds.size(); ++w) {
            if (fds[w] < 0 || !polls[w].revents) continue;
            int32_t n = 0;
            const ssize_t got = ::read(fds[w], &n, sizeof n);
            if (got <= 0) {
                ::close(fds[w]);
                fds[w] = -1;
                --open;
                continue;
            }
            ASSERT_EQ(got, static_cast<ssize_t>(sizeof n));
            ASSERT_GE(n, kFrom);
            ASSERT_LT(n, kFrom + kCount);
            ++seen[static_cast<size_t>(n - kFrom)];
            ++perWorker[w];
        }
    }
    for (pid_t pid : pids) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    int twice = 0, never = 0;
    for (int s : seen) {
        twice += s > 1;
        never += s == 0;
    }
    EXPECT_EQ(twice, 0);
    EXPECT_EQ(never, 0);
    EXPECT_EQ(perWorker[0] + perWorker[1], kCount);
    EXPECT_EQ(queue.taken(), kCount);
    EXPECT_FALSE(queue.Take().has_value()) << "an empty queue stays empty";
}

}  // namespace
}  // namespace twinblade
