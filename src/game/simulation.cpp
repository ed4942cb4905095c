// Level simulation with the autoplay bot, in this process or in worker processes.
#include "game/simulation.h"

#include <poll.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <thread>

#include "game/autoplay.h"
#include "game/game_manager.h"
#include "game/level_manager.h"
#include "platform/files.h"
#include "platform/random.h"
#include "platform/resources.h"
#include "platform/settings.h"
#include "runner/player.h"

namespace twinblade {

namespace {

// One frame per physics step (0.02 s, as the game's physics runs): nothing happens between two
// steps that the game's logic could see. Routines counted in frames (the hurt's 64 frames) then
// last 64 steps.
constexpr float kFrame = 0.02f;
// At 0.02 s a frame this is about 20000 frames. A level cut off here still has GameStart set,
// which is why SimulateLevel does not count it as won.
constexpr float kLevelLimit = 400.f;  // game seconds before a level counts as lost

// The SplitMix64 generator's step and mixing, with unsigned wrap-around intended. The seed depends
// only on the run's seed and the level number, so a level gets the same one whichever process
// plays it and whatever was played before.
uint64_t LevelSeed(uint64_t seed, int level) {
    uint64_t z = seed + 0x9E3779B97F4A7C15ull * static_cast<uint64_t>(level);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// Points the data folder at `dir` (made empty) for its lifetime, then removes it.
class LevelFolder {
  public:
    // The current data path is saved before the switch, so the destructor can put it back.
    explicit LevelFolder(std::filesystem::path dir)
        : _parent(platform::Files::PersistentDataPath()), _dir(std::move(dir)) {
        std::error_code ec;
        std::filesystem::remove_all(_dir, ec);
        std::filesystem::create_directories(_dir, ec);
        if (ec)
            throw std::runtime_error("cannot create the data folder " + _dir.string() + ": " +
                                     ec.message());
        platform::Files::SetPersistentDataPath(_dir);
    }
    // The old path is restored before the folder goes, so the data path does not point at a
    // removed folder. The error code overload is used because a destructor must not throw.
    ~LevelFolder() {
        platform::Files::SetPersistentDataPath(_parent);
        std::error_code ec;
        std::filesystem::remove_all(_dir, ec);
    }
    // A copy would restore the path and delete the folder while the other object still relies on
    // them.
    LevelFolder(const LevelFolder&) = delete;
    LevelFolder& operator=(const LevelFolder&) = delete;

  private:
    std::filesystem::path _parent, _dir;
};

// A write to a pipe may take only part of the text or be interrupted by a signal, so it goes on
// from `done` until all is out.
void WriteAll(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) throw std::runtime_error(std::string("worker pipe: ") + std::strerror(errno));
        done += static_cast<size_t>(n);
    }
}

// The parent's view of one child. fd is the read end of its result pipe and becomes -1 at end of
// file; pid is kept for the final wait.
struct Worker {
    pid_t pid = -1;
    int fd = -1;
    std::string pending;  // a line read in part
};

// Plays the levels in `jobs` worker processes and hands each result to `done` as it arrives.
void RunWorkers(const SimulationOptions& o, int jobs,
                const std::function<void(const SimulatedLevel&)>& done) {
    std::fflush(nullptr);  // nothing buffered may be written twice by a child
    // The levels wait in a pipe that every worker reads from, one level number (one atomic
    // read of a few bytes) at a time: a worker that drew short levels takes more of them.
    int queue[2];
    if (::pipe(queue) != 0)
        throw std::runtime_error(std::string("cannot start the workers: ") + std::strerror(errno));
    for (int level = o.fromLevel; level < o.fromLevel + o.count; ++level) {
        const int32_t n = level;
        if (::write(queue[1], &n, sizeof n) != static_cast<ssize_t>(sizeof n))
            throw std::runtime_error(std::string("cannot queue the levels: ") +
                                     std::strerror(errno));
    }
    ::close(queue[1]);
    // The queue's write end is closed before the first fork, so no process holds one and an empty
    // queue reads as end of file instead of blocking the workers.
    std::vector<Worker> workers;
    for (int w = 0; w < jobs; ++w) {
        int fds[2];
        if (::pipe(fds) != 0)
            throw std::runtime_error(std::string("cannot start a worker: ") + std::strerror(errno));
        const pid_t pid = ::fork();
        if (pid < 0)
            throw std::runtime_error(std::string("cannot start a worker: ") + std::strerror(errno));
        if (pid == 0) {
            ::close(fds[0]);
            // The child inherits the read ends of the workers started before it; closing them
            // leaves the parent as their only reader.
            for (const Worker& other : workers) ::close(other.fd);
            int status = 0;
            try {
                // The newline marks the end of a result for the parent, so Json() must stay on one
                // line.
                for (int32_t level; ::read(queue[0], &level, sizeof level) == sizeof level;)
                    WriteAll(fds[1], SimulateLevel(o, level).Json() + "\n");
            } catch (const std::exception& e) {
                std::fprintf(stderr, "twinblade: simulation worker %d: %s\n", w + 1, e.what());
                status = 1;
            }
            ::close(fds[1]);
            ::close(queue[0]);
            // _exit runs neither exit handlers nor static destructors, which belong to the parent,
            // and it does not flush stdio, hence the flush first.
            std::fflush(nullptr);
            ::_exit(status);
        }
        ::close(fds[1]);
        // The write end is closed in the parent before the next fork, so later children do not
        // inherit it and this worker's exit shows up as end of file.
        workers.push_back({pid, fds[0], {}});
    }
    ::close(queue[0]);
    size_t open = workers.size();
    std::vector<pollfd> polls;
    char buf[4096];
    while (open > 0) {
        polls.clear();
        for (const Worker& w : workers)
            if (w.fd >= 0) polls.push_back({w.fd, POLLIN, 0});
        if (::poll(polls.data(), polls.size(), -1) < 0) {
            if (errno == EINTR) continue;
            throw std::runtime_error(std::string("waiting for workers: ") + std::strerror(errno));
        }
        for (Worker& w : workers) {
            if (w.fd < 0) continue;
            // Matched by descriptor because finished workers are missing from polls: with the
            // second of three closed, the third worker sits at polls[1].
            const auto p = std::find_if(polls.begin(), polls.end(),
                                        [&](const pollfd& q) { return q.fd == w.fd; });
            // Any event counts, not just POLLIN: a worker that has exited may report only a
            // hang-up, and the read then returns 0 and closes it.
            if (p == polls.end() || !p->revents) continue;
            const ssize_t n = ::read(w.fd, buf, sizeof buf);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                ::close(w.fd);
                w.fd = -1;
                --open;
                continue;
            }
            w.pending.append(buf, static_cast<size_t>(n));
            // One read may hold several lines or end inside one. Complete lines are handed on and
            // the rest stays in pending until more bytes arrive.
            for (size_t nl; (nl = w.pending.find('\n')) != std::string::npos;) {
                SimulatedLevel r;
                if (SimulatedLevel::FromJson(w.pending.substr(0, nl), r)) done(r);
                w.pending.erase(0, nl + 1);
            }
        }
    }
    // All pipes have reached end of file by now, so no child can be stuck writing while it is
    // waited for. Death by a signal counts as a failure too.
    int failed = 0;
    for (const Worker& w : workers) {
        int status = 0;
        while (::waitpid(w.pid, &status, 0) < 0 && errno == EINTR) {
        }
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) ++failed;
    }
    if (failed)
        throw std::runtime_error(std::to_string(failed) + " of " + std::to_string(jobs) +
                                 " simulation workers failed");
}

}  // namespace

std::string SimulatedLevel::Json() const {
    char buf[256];
    std::snprintf(buf, sizeof buf,
                  "{\"level\": %d, \"entry\": %d, \"won\": %s, \"heartsLeft\": %d, \"cuts\": %d, "
                  "\"scoreGain\": %d, \"fireModes\": %d, \"gameSeconds\": %.2f}",
                  level, entry, won ? "true" : "false", heartsLeft, cuts, scoreGain, fireModes,
                  gameSeconds);
    return buf;
}

// Malformed text gives a discarded value, which is not an object. A missing key or a wrong type
// throws inside the block and returns false, with `out` possibly filled in part.
bool SimulatedLevel::FromJson(const std::string& line, SimulatedLevel& out) {
    const auto j = nlohmann::json::parse(line, nullptr, /*allow_exceptions=*/false);
    if (!j.is_object()) return false;
    try {
        out.level = j.at("level").get<int>();
        out.entry = j.at("entry").get<int>();
        out.won = j.at("won").get<bool>();
        out.heartsLeft = j.at("heartsLeft").get<int>();
        out.cuts = j.at("cuts").get<int>();
        out.scoreGain = j.at("scoreGain").get<int>();
        out.fireModes = j.at("fireModes").get<int>();
        out.gameSeconds = j.at("gameSeconds").get<float>();
    } catch (const nlohmann::json::exception&) {
        return false;
    }
    return true;
}

int AvailableCores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    // The affinity mask counts the cores this process may run on, which can be fewer than the
    // machine has. The fallback may report 0 when unknown, hence the minimum of 1.
    if (::sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
    return std::max(1u, std::thread::hardware_concurrency());
}

SimulatedLevel SimulateLevel(const SimulationOptions& o, int level) {
    SimulatedLevel r;
    r.level = level;
    // Declared before the engine, so that on an exception the engine is destroyed first and the
    // folder after it.
    LevelFolder folder(platform::Files::PersistentDataPath() / ("level-" + std::to_string(level)));
    // Stored before the scene loads, because the game manager restores its level from the
    // settings.
    platform::Settings::SetInt(GameManager::kLevelKey, level);
    platform::Settings::Save();
    platform::EngineOptions eo;
    eo.headlessFrameTime = kFrame;
    eo.presentation = false;  // nobody watches: no layout or geometry only drawing needs
    auto engine = std::make_unique<platform::Engine>(eo);
    if (o.setup) o.setup(*engine);
    // Seeded after the engine and the setup hook, so random draws made there do not shift the
    // level's own sequence.
    platform::Random::InitState(LevelSeed(o.seed, level));
    platform::Resources::LoadScene(*engine, o.scene);
    GameManager* gm = GameManager::instant.get();
    if (!gm) throw std::runtime_error("the scene '" + o.scene + "' has no game manager");
    AutoplayBot bot;
    const float start = platform::Time::time();
    bool started = false, wasFire = false;
    Player* last = nullptr;
    while (platform::Time::time() - start < kLevelLimit) {
        bot.BeforeFrame(*engine);
        engine->Step();
        Player* p = CurrentRunner();
        if (p) {
            last = p;
            r.heartsLeft = p->_heartsLeft;
            r.cuts = p->colorPick();
            // Counts the changes from vulnerable to invulnerable, not the frames: on, on, off, on
            // makes 2.
            if (p->isInvulnerable() && !wasFire) ++r.fireModes;
            wasFire = p->isInvulnerable();
        }
        // GameStart can also be down before play begins, so its fall ends the loop only once the
        // runner has been seen moving.
        if (GameManager::GameStart() && p && p->startMove()) started = true;
        if (started && !GameManager::GameStart()) break;
    }
    bot.Release(*engine);
    engine->Step();
    if (LevelManager* lm = gm->levelManager.get()) r.entry = lm->_elementLoad;
    Player* p = CurrentRunner();
    // The runner must be the one last seen in play: one spawned by a reload during the extra step
    // does not count. A level stopped by the time limit fails on GameStart.
    r.won = started && p && p == last && p->_heartsLeft > 0 && !GameManager::GameStart() &&
            p->progressionInPath() >= 1.f;
    if (!p) r.heartsLeft = 0;
    // Read before the engine is reset, since the manager belongs to its scene.
    r.scoreGain = gm->_newScore;
    r.gameSeconds = platform::Time::time() - start;
    engine.reset();
    return r;
}

std::vector<SimulatedLevel> SimulateLevels(const SimulationOptions& o, std::ostream& out) {
    const auto wallStart = std::chrono::steady_clock::now();
    std::vector<SimulatedLevel> played;
    std::map<int, SimulatedLevel> waiting;  // arrived ahead of their turn
    int next = o.fromLevel;
    // Results are printed in level order whatever order they arrive in. Starting from 1, arrivals
    // 2, 3, 1 print nothing for the first two and then 1, 2, 3 at once.
    auto done = [&](const SimulatedLevel& r) {
        waiting[r.level] = r;
        for (auto it = waiting.find(next); it != waiting.end(); it = waiting.find(next)) {
            out << it->second.Json() << "\n";
            out.flush();
            played.push_back(it->second);
            waiting.erase(it);
            ++next;
        }
    };
    // No more workers than levels: 8 jobs for 3 levels become 3. The inner max keeps the upper
    // bound at 1 for a count of 0, as clamp needs low not above high.
    const int jobs = std::clamp(o.jobs, 1, std::max(1, o.count));
    if (jobs == 1) {
        for (int level = o.fromLevel; level < o.fromLevel + o.count; ++level)
            done(SimulateLevel(o, level));
    } else {
        // The fflush in RunWorkers covers C streams only; `out` may have a buffer of its own that
        // a fork would copy.
        out.flush();
        RunWorkers(o, jobs, done);
    }
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
    int wins = 0;
    for (const auto& r : played) wins += r.won ? 1 : 0;
    char buf[200];
    // The "summary" key tells this last line from the level lines. Three wins in four levels give
    // a winRate of 0.750, and no levels give 0 rather than a division by zero.
    std::snprintf(buf, sizeof buf,
                  "{\"summary\": true, \"levels\": %zu, \"won\": %d, \"winRate\": %.3f, "
                  "\"levelsPerSecond\": %.2f}",
                  played.size(), wins,
                  played.empty() ? 0.0 : static_cast<double>(wins) / played.size(),
                  wall > 0 ? played.size() / wall : 0.0);
    out << buf << "\n";
    out.flush();
    return played;
}

}  // namespace twinblade
