// Runs the real executable the way a player or CI does, and reads its exit code and output.
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/run_game.h"

namespace {

using testing_support::RunGame;

// The process id in the name keeps test processes running side by side apart. Within one process
// the same name gives the same path, so whatever an earlier call left there is wiped and the
// caller starts with an existing, empty folder.
std::filesystem::path TempDir(const std::string& name) {
    auto d = std::filesystem::temp_directory_path() / ("twinblade-e2e-" + name + "-" + std::to_string(::getpid()));
    std::filesystem::remove_all(d);
    std::filesystem::create_directories(d);
    return d;
}

TEST(App, HeadlessRunExitsCleanly) {
    auto data = TempDir("run");
    auto r = RunGame("--headless --frames 600 --data-dir " + data.string());
    EXPECT_EQ(r.code, 0) << r.output;
}

TEST(App, CommandLineErrorsExitWithUsage) {
    struct Case {
        const char* args;
        const char* says;
    };
    // Each case ends in exit code 2, the message for its own mistake and the usage text. The
    // messages are matched as substrings, so a case may give only the beginning of one, as the
    // `--jobs` case does.
    for (const Case& c :
         {Case{"--bogus", "unknown option '--bogus'"},
          Case{"--headless --frames ten", "--frames needs a number of frames"},
          Case{"--headless --seed", "missing value for --seed"},
          Case{"--headless --data-dir ''", "--data-dir needs a value, got an empty one"},
          Case{"--headless --assets ''", "--assets needs a value, got an empty one"},
          Case{"--headless --simulate-levels 2 --jobs 0", "--jobs needs a number from 1"}}) {
        auto r = RunGame(c.args);
        EXPECT_EQ(r.code, 2) << c.args;
        EXPECT_NE(r.output.find(c.says), std::string::npos) << r.output;
        EXPECT_NE(r.output.find("usage: twinblade"), std::string::npos) << r.output;
    }
}

// The installation id and offline events would be lost: the run does not start.
TEST(App, ADataFolderThatCannotBeWrittenStopsTheRun) {
    auto d = TempDir("unwritable");
    std::ofstream(d / "file") << "not a folder";
    // The parent of the requested folder is a regular file, so creating it fails for every user.
    // Taking permissions away would not stop the super-user.
    auto r = RunGame("--headless --frames 1 --data-dir " + (d / "file" / "data").string());
    EXPECT_EQ(r.code, 2) << r.output;
    EXPECT_NE(
        r.output.find("twinblade: cannot create the data folder " + (d / "file" / "data").string()),
        std::string::npos)
        << r.output;
}

// Runs with a given environment and working folder.
testing_support::RunResult RunIn(const std::filesystem::path& cwd, const std::string& env,
                                 const std::string& args) {
    // The assignments stand after `&&`, directly before the executable, so they apply to the game
    // alone. `2>&1` puts its log into the captured output that the checks search and print.
    return testing_support::RunCommand("cd " + cwd.string() + " && " + env + " " +
                                       TWINBLADE_BINARY_DIR + "/twinblade " + args + " 2>&1");
}

TEST(App, ARelativeXdgDataHomeIsIgnored) {
    auto d = TempDir("xdg");
    // The run starts inside `d`, so a game that took the relative value would create `d/relative`,
    // just where the check below looks. HOME also points into `d`, which keeps the fallback folder
    // out of the real home.
    auto r =
        RunIn(d, "XDG_DATA_HOME=relative HOME=" + (d / "home").string(), "--headless --frames 1");
    EXPECT_EQ(r.code, 0) << r.output;
    EXPECT_FALSE(std::filesystem::exists(d / "relative")) << r.output;
    EXPECT_TRUE(std::filesystem::exists(d / "home" / ".local" / "share" / "twinblade")) << r.output;
}

TEST(App, EachLaunchPicksItsOwnSeedAndLogsIt) {
    auto data = TempDir("seed");
    // Runs one frame and returns the word after "Random seed ", or "none" when the log has no such
    // text. For "Random seed 7 " the head is 12 characters long, the next space is at `at + 13`,
    // and the length comes out as 13 - 12 = 1, giving "7".
    auto seedOf = [&](const std::string& more) {
        auto r = RunGame("--headless --frames 1 --data-dir " + data.string() + more);
        EXPECT_EQ(r.code, 0) << r.output;
        const std::string head = "Random seed ";
        const size_t at = r.output.find(head);
        return at == std::string::npos
                   ? std::string("none")
                   : r.output.substr(at + head.size(),
                                     r.output.find(' ', at + head.size()) - at - head.size());
    };
    // Both launches use the same data folder, so a seed that was stored there and reused would
    // show up as two equal values.
    const std::string first = seedOf(""), second = seedOf("");
    EXPECT_NE(first, "none");
    EXPECT_NE(first, second);
    EXPECT_EQ(seedOf(" --seed 7"), "7");
}

// An installed game keeps its content beside the executable, and finds it from any folder.
TEST(App, FindsItsAssetsBesideTheExecutable) {
    // A hard link keeps the executable's own path (and needs the same file system as the build).
    const auto install =
        std::filesystem::path(TWINBLADE_BINARY_DIR) / ("installed-" + std::to_string(::getpid()));
    // A process id can come round again, so a folder left under this name by an earlier run is
    // cleared before the link and the content are made.
    std::filesystem::remove_all(install);
    std::filesystem::create_directories(install / "assets" / "scenes");
    // The game is started from this empty sibling folder, so a search relative to the working
    // folder finds no assets.
    std::filesystem::create_directories(install / "elsewhere");
    std::error_code ec;
    std::filesystem::create_hard_link(std::filesystem::path(TWINBLADE_BINARY_DIR) / "twinblade",
                                      install / "twinblade", ec);
    // The error_code overload reports a failed link here instead of throwing. The skip also
    // returns from the test, so nothing below runs without the linked executable.
    if (ec) GTEST_SKIP() << "no hard link here: " << ec.message();
    // The scene exists under this name only in the new folder, so a run that loads it has used the
    // assets beside the link. The temporary stream closes at the end of the statement, which
    // completes the file before the game starts.
    std::ofstream(install / "assets" / "scenes" / "only_here.json")
        << R"({"objects": [{"name": "A"}]})";
    auto r = testing_support::RunCommand("cd " + (install / "elsewhere").string() + " && " +
                                         (install / "twinblade").string() +
                                         " --headless --frames 1 --scene only_here --data-dir " +
                                         (install / "data").string() + " 2>&1");
    EXPECT_EQ(r.code, 0) << r.output;
    std::filesystem::remove_all(install);
}

TEST(App, HelpPrintsUsage) {
    auto r = RunGame("--help");
    EXPECT_EQ(r.code, 0);
    EXPECT_NE(r.output.find("--headless"), std::string::npos);
}

// The message gives the file relative to the assets folder and then the path to the bad value
// inside it: first object, first component, its type, written as /objects/0/components/0/type.
TEST(App, ContentErrorNamesFileAndExits2) {
    auto assets = TempDir("assets");
    std::filesystem::create_directories(assets / "scenes");
    std::ofstream(assets / "scenes" / "broken.json") << R"({"objects": [{"name": "A", "components": [{"type": "NoSuchThing"}]}]})";
    auto r = RunGame("--headless --frames 1 --assets " + assets.string() + " --scene broken");
    EXPECT_EQ(r.code, 2);
    EXPECT_NE(r.output.find("scenes/broken.json: /objects/0/components/0/type: unknown component type 'NoSuchThing'"),
              std::string::npos)
        << r.output;
}

// Every level is played on its own, so worker processes change nothing but the wall time: the
// same lines in level order, the summary counting them, and the given data folder left as found.
TEST(App, SimulatedLevelsAreTheSameWithWorkers) {
    auto data = TempDir("simulate");
    // Returns the level lines of one run in the order printed and puts the summary line into
    // `summary`. Only stdout is captured, so log text on stderr cannot get between the lines being
    // compared.
    auto lines = [&](int jobs, std::string& summary) {
        auto r = RunGame("--headless --simulate-levels 3 --from-level 2 --seed 7 --jobs " +
                             std::to_string(jobs) + " --data-dir " + data.string(),
                         /*stdoutOnly=*/true);
        EXPECT_EQ(r.code, 0) << r.output;
        std::vector<std::string> out;
        std::istringstream in(r.output);
        for (std::string line; std::getline(in, line);)
            if (line.rfind("{\"summary\"", 0) == 0)
                summary = line;
            else if (!line.empty())
                out.push_back(line);
        return out;
    };
    std::string summary1, summary3;
    const auto one = lines(1, summary1);
    const auto three = lines(3, summary3);
    // This has to be an ASSERT: the loop below indexes elements 0 to 2 and must not run on a
    // shorter list.
    ASSERT_EQ(one.size(), 3u);
    EXPECT_EQ(three, one);
    for (int i = 0; i < 3; ++i) {
        const std::string& l = one[static_cast<size_t>(i)];
        // `rfind(prefix, 0) == 0` means "starts with". Counting begins at `--from-level 2`, so the
        // three lines must carry levels 2, 3 and 4 in that order.
        EXPECT_EQ(l.rfind("{\"level\": " + std::to_string(2 + i) + ", \"entry\": ", 0), 0u) << l;
        for (const char* key :
             {"won", "heartsLeft", "cuts", "scoreGain", "fireModes", "gameSeconds"})
            EXPECT_NE(l.find(std::string("\"") + key + "\": "), std::string::npos) << l;
    }
    const int won =
        static_cast<int>(std::count_if(one.begin(), one.end(), [](const std::string& l) {
            return l.find("\"won\": true") != std::string::npos;
        }));
    // The expected count comes from the level lines themselves, so the summary has to agree with
    // them. The comma after the number ends it: a count of 1 does not match a summary that says
    // 10. What follows the comma is not compared.
    for (const std::string& s : {summary1, summary3})
        EXPECT_EQ(
            s.rfind("{\"summary\": true, \"levels\": 3, \"won\": " + std::to_string(won) + ",", 0),
            0u)
            << s;
    EXPECT_TRUE(std::filesystem::is_empty(data)) << "the levels' folders are gone";
}

// A script the game cannot read, or whose values would take it gigabytes or forever, stops the
// run at once (exit 2) with a message naming the file, before any scene loads.
TEST(App, HostileScriptsAreUsageOrContentErrors) {
    auto d = TempDir("hostile-script");
    std::filesystem::create_directories(d / "folder");
    // Opening a FIFO for reading normally blocks until a writer appears, and none ever does here,
    // so the game has to recognise the file's kind instead of waiting on it.
    ASSERT_EQ(::mkfifo((d / "fifo").c_str(), 0600), 0);
    std::ofstream(d / "file") << "1 press 1 1\n";
    std::ofstream(d / "locked") << "1 press 1 1\n";
    std::filesystem::permissions(d / "locked", std::filesystem::perms::none);
    // 17u << 20 is 17825792 bytes, one MiB over the limit in the expected message. Opening the
    // stream creates the file, which resize_file needs. The stream lives until the end of the
    // statement, so its short text is written at the start of the grown file and leaves the size
    // unchanged.
    std::filesystem::resize_file((std::ofstream(d / "huge") << "1 press 1 1\n", d / "huge"),
                                 17u << 20);
    // Writes a script and returns its path. The calls happen while the case list is being built,
    // so these files are complete before the first run.
    auto script = [&](const char* name, const std::string& text) {
        std::ofstream(d / name) << text;
        return (d / name).string();
    };
    struct Case {
        std::string path;
        std::string says;
    };
    const std::vector<Case> cases = {
        {(d / "folder").string(), "cannot read the script " + (d / "folder").string() +
                                      ": it is a folder"},
        {(d / "fifo").string(), "cannot read the script " + (d / "fifo").string() +
                                    ": it is not a regular file"},
        {"/dev/zero", "cannot read the script /dev/zero: it is not a regular file"},
        {(d / "missing").string(), "cannot read the script " + (d / "missing").string() +
                                       ": No such file or directory"},
        {(d / "file" / "x").string(), "cannot read the script " + (d / "file" / "x").string() +
                                          ": Not a directory"},
        {(d / "huge").string(), "cannot read the script " + (d / "huge").string() +
                                    ": it is larger than 16 MiB"},
        {::geteuid() == 0 ? std::string() : (d / "locked").string(),
         "cannot read the script " + (d / "locked").string() + ": Permission denied"},
        {script("swipe.txt", "# a long swipe\n60 swipe 540 600 700 600 2000000000\n"),
         "content error: " + (d / "swipe.txt").string() +
             ": line 2: FRAMES: a swipe needs a number of frames of at least 1 and at most "
             "100000, got 2000000000"},
        {script("frame.txt", "9223372036854775807 press 1 1\n"),
         "content error: " + (d / "frame.txt").string() +
             ": line 1: FRAME: frames count from 1 to 1000000000"},
        {script("finger.txt", "1 press 1 1 2000000\n"),
         "content error: " + (d / "finger.txt").string() +
             ": line 1: POINTER: fingers are numbered 0 to 9, got 2000000"},
    };
    for (const Case& c : cases) {
        if (c.path.empty()) continue;  // the super-user reads any file
        // The time limit and the allocation cap keep a regression from hanging the run or
        // taking the machine's memory.
        auto r = testing_support::RunCommand(
            "ASAN_OPTIONS=$ASAN_OPTIONS:max_allocation_size_mb=1024:allocator_may_return_null=1 "
            "timeout 30 " +
            std::string(TWINBLADE_BINARY_DIR) + "/twinblade --headless --frames 1 --offline " +
            "--data-dir " + (d / "data").string() + " --script " + c.path + " 2>&1");
        // A run stopped by `timeout` exits with 124, so a hang fails this check as well.
        EXPECT_EQ(r.code, 2) << c.path << "\n" << r.output;
        EXPECT_NE(r.output.find("twinblade: " + c.says), std::string::npos) << r.output;
    }
    std::filesystem::remove_all(d);
}

// A simulation running in the background: its stdout read line by line, its stderr in a file.
class Simulation {
  public:
    Simulation(const std::vector<std::string>& args, const std::filesystem::path& errors) {
        int p[2];
        // With no pipe, `_pid` and `_out` both stay -1: the destructor then does nothing, and the
        // test's check on `pid()` reports the failure.
        if (::pipe(p) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The child performs these actions in the order added. The write end must become its
        // stdout before both original descriptors are closed.
        posix_spawn_file_actions_adddup2(&actions, p[1], 1);
        posix_spawn_file_actions_addclose(&actions, p[0]);
        posix_spawn_file_actions_addclose(&actions, p[1]);
        posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        const std::string exe = std::string(TWINBLADE_BINARY_DIR) + "/twinblade";
        // posix_spawn takes non-const pointers and a list closed by a null pointer. They point
        // into `exe` and `args`, which both outlive the call.
        std::vector<char*> argv{const_cast<char*>(exe.c_str())};
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        if (::posix_spawn(&_pid, exe.c_str(), &actions, nullptr, argv.data(), environ) != 0)
            _pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(p[1]);
        // The parent has just given up its copy of the write end. If it kept one, the pipe would
        // never report its end and `OutputEnds` could not succeed.
        _out = p[0];
    }
    // `Wait` sets `_pid` to -1, so a process already collected is not signalled again under a
    // number that may have passed to another. The test for a positive value matters too: kill with
    // -1 addresses every process the user may signal.
    ~Simulation() {
        if (_pid > 0) {
            ::kill(_pid, SIGKILL);
            Wait();
        }
        if (_out >= 0) ::close(_out);
    }
    pid_t pid() const { return _pid; }
    // The next line of stdout; empty at its end or when none comes in time.
    std::string Line(std::chrono::seconds limit) {
        // One deadline covers the whole call, so output that trickles in without a newline does
        // not extend the wait.
        const auto end = std::chrono::steady_clock::now() + limit;
        for (;;) {
            // One read may bring several lines. The rest stays in `_buffer` and is served by later
            // calls before the pipe is read again.
            if (const auto nl = _buffer.find('\n'); nl != std::string::npos) {
                std::string line = _buffer.substr(0, nl);
                _buffer.erase(0, nl + 1);
                return line;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                end - std::chrono::steady_clock::now());
            pollfd p{_out, POLLIN, 0};
            if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0)
                return {};
            char buf[4096];
            const ssize_t n = ::read(_out, buf, sizeof buf);
            if (n <= 0) return {};
            _buffer.append(buf, static_cast<size_t>(n));
        }
    }
    // True once every process that holds stdout (the simulation and its workers) is gone.
    bool OutputEnds(std::chrono::seconds limit) {
        // Output is read and thrown away while waiting, so a process blocked on a full pipe can go
        // on and finish. The 200 ms slices let the loop look at its deadline even when nothing
        // arrives.
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            pollfd p{_out, POLLIN, 0};
            if (::poll(&p, 1, 200) > 0) {
                char buf[4096];
                // A read of 0 bytes is the end of the pipe, which comes only when the last copy of
                // the write end is closed. A surviving worker that inherited stdout therefore
                // keeps this from returning true.
                if (::read(_out, buf, sizeof buf) <= 0) return true;
            }
        }
        return false;
    }
    // Collects the process and returns the raw wait status, to be taken apart with WIFSIGNALED and
    // WTERMSIG. A wait interrupted by a signal is simply repeated.
    int Wait() {
        int status = 0;
        while (::waitpid(_pid, &status, 0) < 0 && errno == EINTR) {
        }
        _pid = -1;
        return status;
    }

  private:
    pid_t _pid = -1;
    int _out = -1;
    std::string _buffer;
};

// A simulation of more levels than a pipe holds starts at once with any number of workers, and
// SIGTERM or SIGINT ends it, workers and all, leaving no folder behind: neither its own fresh
// data folder (named on stderr) nor a level's folder in a given one.
TEST(App, ASimulationOfManyLevelsStartsAndASignalEndsItWithoutLeftovers) {
    struct Case {
        int jobs;
        bool givenFolder;
        int signal;
    };
    // Together the rounds cover one and several workers, both signals, and both a fresh and a
    // given data folder.
    for (const Case& c : {Case{2, false, SIGTERM}, Case{1, true, SIGTERM}, Case{3, true, SIGINT}}) {
        const std::string name = std::to_string(c.jobs) + (c.givenFolder ? " given" : " fresh") +
                                 " signal " + std::to_string(c.signal);
        auto d = TempDir("simulate-signal");
        std::vector<std::string> args{"--headless", "--simulate-levels", "20000",
                                      "--seed",     "3",                 "--jobs",
                                      std::to_string(c.jobs)};
        if (c.givenFolder) {
            args.push_back("--data-dir");
            args.push_back((d / "data").string());
        }
        Simulation sim(args, d / "stderr.txt");
        ASSERT_GT(sim.pid(), 0);
        // Waiting for the first line makes sure levels are being played when the signal arrives.
        // With 20000 levels asked for, the run still has nearly all of its work ahead.
        const std::string first = sim.Line(std::chrono::seconds(60));
        EXPECT_EQ(first.rfind("{\"level\": 1, ", 0), 0u) << name << ": " << first;
        ASSERT_EQ(::kill(sim.pid(), c.signal), 0);
        EXPECT_TRUE(sim.OutputEnds(std::chrono::seconds(30))) << name << ": workers left running";
        const int status = sim.Wait();
        // The process must have died of the signal itself. A handler that cleans up and then exits
        // with a code of its own fails this check.
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal) << name << " " << status;
        std::ifstream errors(d / "stderr.txt");
        const std::string log((std::istreambuf_iterator<char>(errors)),
                              std::istreambuf_iterator<char>());
        if (c.givenFolder) {
            // is_empty throws for a path that does not exist, so the given folder itself has to
            // remain and only its contents must be gone.
            EXPECT_TRUE(std::filesystem::is_empty(d / "data")) << name << "\n" << log;
        } else {
            const std::string head = "Simulation data folder ";
            const size_t at = log.find(head);
            EXPECT_NE(at, std::string::npos) << name << "\n" << log;
            // The EXPECT above records a missing line but does not stop the test, so this guard
            // keeps `substr` from working with npos.
            if (at != std::string::npos) {
                const std::string folder = log.substr(
                    at + head.size(), log.find(' ', at + head.size()) - at - head.size());
                EXPECT_FALSE(std::filesystem::exists(folder)) << name << ": " << folder;
            }
        }
        std::filesystem::remove_all(d);
    }
}

// No `--assets` is given, so the scene is looked up in the game's usual content, and an unknown
// name ends with the same exit code 2 as a broken scene file.
TEST(App, MissingSceneIsAContentError) {
    auto r = RunGame("--headless --frames 1 --scene nowhere");
    EXPECT_EQ(r.code, 2);
    EXPECT_NE(r.output.find("no scene named 'nowhere'"), std::string::npos) << r.output;
}

}  // namespace
