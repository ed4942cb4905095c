// Level simulation with the autoplay bot, in this process or in worker processes.
#include "game/simulation.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <thread>
#include <utility>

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
// At 0.02 s a step this allows about 20000 steps, which bounds a run whose game never ends.
constexpr float kLevelLimit = 400.f;  // game seconds before a level counts as lost

// The seed depends only on the run's seed and the level number, so a level plays from the same
// seed whichever worker takes it and in whatever order. The shifts and multiplications spread the
// bits so that neighbouring levels get very different seeds; unsigned overflow simply wraps.
uint64_t LevelSeed(uint64_t seed, int level) {
    uint64_t z = seed + 0x9E3779B97F4A7C15ull * static_cast<uint64_t>(level);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// The signal that asked the running simulation to stop (0: none), and the write end of the pipe
// that wakes its parent process out of poll (-1 in workers and outside a simulation).
volatile std::sig_atomic_t g_stopSignal = 0;
volatile std::sig_atomic_t g_wakeFd = -1;

// Runs in signal context, so it may only set flags and call async-signal-safe functions such as
// write. It keeps `errno` because the interrupted code may be about to read it.
void OnStopSignal(int signal) {
    const int saved = errno;
    g_stopSignal = signal;
    if (g_wakeFd >= 0) {
        const char c = 1;
        // The result can be ignored: the pipe does not block, and if it is full, unread bytes are
        // already there to wake the parent.
        [[maybe_unused]] const ssize_t n = ::write(g_wakeFd, &c, 1);
    }
    errno = saved;
}

// SIGTERM and SIGINT stop the simulation for its lifetime; the handlers before it come back.
class StopSignals {
  public:
    StopSignals() {
        if (::pipe2(_wake, O_CLOEXEC | O_NONBLOCK) != 0)
            throw std::runtime_error(std::string("cannot watch for signals: ") +
                                     std::strerror(errno));
        // The flag and the descriptor are set before the handlers are installed, so that the first
        // signal already finds both valid.
        g_stopSignal = 0;
        g_wakeFd = _wake[1];
        // The flags stay zero, without SA_RESTART, so a signal makes blocking calls fail with
        // EINTR; the loops around poll, read, write and waitpid handle that.
        struct sigaction sa {};
        sa.sa_handler = OnStopSignal;
        sigemptyset(&sa.sa_mask);
        ::sigaction(SIGTERM, &sa, &_term);
        ::sigaction(SIGINT, &sa, &_int);
    }
    ~StopSignals() {
        ::sigaction(SIGTERM, &_term, nullptr);
        ::sigaction(SIGINT, &_int, nullptr);
        // Comes after the old handlers are back and before the pipe closes, so OnStopSignal cannot
        // write to a descriptor that has been closed or reused.
        g_wakeFd = -1;
        g_stopSignal = 0;
        CloseFds();
    }
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;
    int wakeFd() const { return _wake[0]; }
    // In a worker: stop signals still stop it, but it wakes nobody.
    void ForgetInWorker() {
        // The child inherits the parent's pipe: a byte written here would look to the parent like
        // a signal of its own. The handler stays installed and still sets `g_stopSignal`.
        g_wakeFd = -1;
        CloseFds();
    }

  private:
    void CloseFds() {
        // Each descriptor becomes -1 as it is closed, so a second call does nothing.
        for (int& fd : _wake)
            if (fd >= 0) ::close(std::exchange(fd, -1));
    }
    int _wake[2] = {-1, -1};
    struct sigaction _term {}, _int {};
};

// Turns the flag into an exception at points chosen by the caller, so that destructors such as
// LevelFolder's run on the way out, which a signal handler could not do.
void ThrowIfStopped() {
    if (const int signal = g_stopSignal) throw SimulationInterrupted(signal);
}

// Where a level plays: a folder of its own under the simulation's data folder.
std::filesystem::path LevelFolderPath(int level) {
    // Call it while the data path is the simulation's own folder: inside a LevelFolder's lifetime
    // the result would be nested. The worker and the parent's cleanup both rely on getting the
    // same path.
    return platform::Files::PersistentDataPath() / ("level-" + std::to_string(level));
}

// Points the data folder at `dir` (made empty) for its lifetime, then removes it.
class LevelFolder {
  public:
    explicit LevelFolder(std::filesystem::path dir)
        : _parent(platform::Files::PersistentDataPath()), _dir(std::move(dir)) {
        std::error_code ec;
        std::filesystem::remove_all(_dir, ec);
        std::filesystem::create_directories(_dir, ec);
        if (ec)
            throw std::runtime_error("cannot create the data folder " + _dir.string() + ": " +
                                     ec.message());
        // Done last: if the constructor throws, the destructor does not run, and the data path
        // must then still be the old one.
        platform::Files::SetPersistentDataPath(_dir);
    }
    ~LevelFolder() {
        // The path is restored first so that it does not point at a removed folder. Removal errors
        // are dropped, as a destructor must not throw.
        platform::Files::SetPersistentDataPath(_parent);
        std::error_code ec;
        std::filesystem::remove_all(_dir, ec);
    }
    LevelFolder(const LevelFolder&) = delete;
    LevelFolder& operator=(const LevelFolder&) = delete;

  private:
    std::filesystem::path _parent, _dir;
};

// write may accept only part of the text or be interrupted, so this loops until everything is out.
void WriteAll(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) throw std::runtime_error(std::string("worker pipe: ") + std::strerror(errno));
        done += static_cast<size_t>(n);
    }
}

struct Worker {
    pid_t pid = -1;
    int fd = -1;
    std::string pending;  // a line read in part
};

// Plays the levels in `jobs` worker processes and hands each result to `done` as it arrives.
void RunWorkers(const SimulationOptions& o, int jobs, StopSignals& signals,
                const std::function<void(const SimulatedLevel&)>& done) {
    std::fflush(nullptr);  // nothing buffered may be written twice by a child
    // Must be created before the first fork, so that all workers inherit the same shared counter.
    LevelQueue queue(o.fromLevel, o.count);
    // Levels whose result has arrived; the cleanup in `stop` skips their folders.
    std::set<int> received;
    const pid_t parent = ::getpid();
    std::vector<Worker> workers;
    // Kills the workers left, removes the folders of the levels they were playing, and reports
    // the signal that asked for it.
    auto stop = [&](int signal) {
        // SIGKILL gives the workers no chance to run LevelFolder's destructor, so their folders
        // are removed here, and only after every worker has been waited for, or one might still be
        // writing. With levels from 10, four taken and 10 and 12 received, the folders of 11 and
        // 13 go.
        for (const Worker& w : workers) ::kill(w.pid, SIGKILL);
        for (const Worker& w : workers) {
            if (w.fd >= 0) ::close(w.fd);
            int status = 0;
            while (::waitpid(w.pid, &status, 0) < 0 && errno == EINTR) {
            }
        }
        workers.clear();
        std::error_code ec;
        for (int level = o.fromLevel; level < o.fromLevel + queue.taken(); ++level)
            if (!received.count(level)) std::filesystem::remove_all(LevelFolderPath(level), ec);
        // `stop` never returns, so no code after a call to it needs to handle the killed workers.
        throw SimulationInterrupted(signal);
    };
    for (int w = 0; w < jobs; ++w) {
        int fds[2];
        if (::pipe(fds) != 0)
            throw std::runtime_error(std::string("cannot start a worker: ") + std::strerror(errno));
        const pid_t pid = ::fork();
        if (pid < 0)
            throw std::runtime_error(std::string("cannot start a worker: ") + std::strerror(errno));
        if (pid == 0) {
            // A worker dies with the simulation, whatever ends it: SIGTERM lets it remove the
            // folder of the level it plays.
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
            // If the parent ended between fork and prctl, no death signal would come; a changed
            // parent id reveals that.
            if (::getppid() != parent) ::_exit(1);
            signals.ForgetInWorker();
            ::close(fds[0]);
            // Read ends of earlier workers, inherited through fork; only the parent should hold
            // them.
            for (const Worker& other : workers) ::close(other.fd);
            int status = 0;
            try {
                // Takes levels until the queue is empty, so a fast worker plays more of them. The
                // newline marks the end of a result for the parent.
                while (const auto level = queue.Take()) {
                    ThrowIfStopped();
                    WriteAll(fds[1], SimulateLevel(o, *level).Json() + "\n");
                }
            } catch (const SimulationInterrupted& e) {
                // The usual shell convention: SIGTERM, 15, gives 143.
                status = 128 + e.signal();
            } catch (const std::exception& e) {
                std::fprintf(stderr, "twinblade: simulation worker %d: %s\n", w + 1, e.what());
                status = 1;
            }
            ::close(fds[1]);
            // _exit runs no destructors or exit handlers, which belong to the parent's state, and
            // flushes nothing, so stdio is flushed by hand.
            std::fflush(nullptr);
            ::_exit(status);
        }
        ::close(fds[1]);
        // The parent has just closed its write end, and later workers do not inherit it, so the
        // pipe reaches end of file when this worker ends.
        workers.push_back({pid, fds[0], {}});
        if (g_stopSignal) stop(g_stopSignal);
    }
    size_t open = workers.size();
    std::vector<pollfd> polls;
    char buf[4096];
    while (open > 0) {
        // A signal that arrives after this check is not lost: its byte in the wake pipe makes poll
        // return at once.
        if (g_stopSignal) stop(g_stopSignal);
        polls.clear();
        polls.push_back({signals.wakeFd(), POLLIN, 0});
        for (const Worker& w : workers)
            if (w.fd >= 0) polls.push_back({w.fd, POLLIN, 0});
        if (::poll(polls.data(), polls.size(), -1) < 0) {
            if (errno == EINTR) continue;
            throw std::runtime_error(std::string("waiting for workers: ") + std::strerror(errno));
        }
        if (polls.front().revents) stop(g_stopSignal ? g_stopSignal : SIGTERM);
        for (Worker& w : workers) {
            if (w.fd < 0) continue;
            // Closed pipes are left out of `polls`, so positions in the two lists do not match and
            // the entry is looked up by descriptor.
            const auto p = std::find_if(polls.begin(), polls.end(),
                                        [&](const pollfd& q) { return q.fd == w.fd; });
            if (p == polls.end() || !p->revents) continue;
            const ssize_t n = ::read(w.fd, buf, sizeof buf);
            if (n < 0 && errno == EINTR) continue;
            // End of file, or a read error, means that this worker will send no more; its exit
            // status is judged after the loop.
            if (n <= 0) {
                ::close(w.fd);
                w.fd = -1;
                --open;
                continue;
            }
            w.pending.append(buf, static_cast<size_t>(n));
            // A read can end anywhere: after one full line and half of the next, the first is
            // handed on and the half stays in `pending` until the rest arrives.
            for (size_t nl; (nl = w.pending.find('\n')) != std::string::npos;) {
                SimulatedLevel r;
                if (SimulatedLevel::FromJson(w.pending.substr(0, nl), r)) {
                    received.insert(r.level);
                    done(r);
                }
                w.pending.erase(0, nl + 1);
            }
        }
    }
    // Catches a signal that came as the last pipe closed; the workers have not been waited for
    // yet, so `stop` can still do that.
    if (g_stopSignal) stop(g_stopSignal);
    int failed = 0;
    for (const Worker& w : workers) {
        int status = 0;
        while (::waitpid(w.pid, &status, 0) < 0 && errno == EINTR) {
        }
        // A worker killed by a signal counts as failed too, not just one with a nonzero status.
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) ++failed;
    }
    if (failed)
        throw std::runtime_error(std::to_string(failed) + " of " + std::to_string(jobs) +
                                 " simulation workers failed");
}

}  // namespace

struct LevelQueue::Shared {
    std::atomic<int64_t> next{0};
};

// Placed in mapped memory, so it is destroyed by hand and unmapped rather than deleted. This
// releases only the calling process's mapping.
void LevelQueue::Unmap::operator()(Shared* shared) const {
    std::destroy_at(shared);
    ::munmap(shared, sizeof(Shared));
}

LevelQueue::LevelQueue(int from, int count) : _from(from), _count(std::max(0, count)) {
    static_assert(std::atomic<int64_t>::is_always_lock_free, "the count is shared by processes");
    // A shared anonymous mapping stays the same memory after fork; ordinary memory would give each
    // worker its own copy of the counter and every level would be played several times.
    void* memory =
        ::mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED)
        throw std::runtime_error(std::string("cannot share the levels out: ") +
                                 std::strerror(errno));
    _shared.reset(std::construct_at(static_cast<Shared*>(memory)));
}

std::optional<int> LevelQueue::Take() {
    // The atomic increment gives each caller a different index, across processes as well: from 10
    // with a count of 3, the takes give 10, 11, 12 and then nothing.
    const int64_t i = _shared->next.fetch_add(1);
    if (i >= _count) return std::nullopt;
    return _from + static_cast<int>(i);
}

int LevelQueue::taken() const {
    // Failed takes raise the counter too: 3 levels and 4 workers leave it at 7 once all have
    // finished, so it is capped at the count.
    return static_cast<int>(std::min<int64_t>(_shared->next.load(), _count));
}

SimulationInterrupted::SimulationInterrupted(int signal)
    : std::runtime_error("stopped by signal " + std::to_string(signal)), _signal(signal) {}

std::string SimulatedLevel::Json() const {
    // The text holds no newline, as that separates results in the worker pipe. The keys must match
    // those in FromJson, and a result read back there has its seconds rounded to two decimals.
    char buf[256];
    std::snprintf(buf, sizeof buf,
                  "{\"level\": %d, \"entry\": %d, \"won\": %s, \"heartsLeft\": %d, \"cuts\": %d, "
                  "\"scoreGain\": %d, \"fireModes\": %d, \"gameSeconds\": %.2f}",
                  level, entry, won ? "true" : "false", heartsLeft, cuts, scoreGain, fireModes,
                  gameSeconds);
    return buf;
}

bool SimulatedLevel::FromJson(const std::string& line, SimulatedLevel& out) {
    // Without exceptions a malformed line gives a discarded value, which is not an object and so
    // is refused below.
    const auto j = nlohmann::json::parse(line, nullptr, /*allow_exceptions=*/false);
    if (!j.is_object()) return false;
    // A missing key or a wrong type throws here. `out` may then be partly filled, so use it only
    // when the result is true.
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
    // Counts the cores this process may run on, which can be fewer than the machine has: pinned to
    // 2 of 16, it gives 2. The fallback may report 0 when unknown, hence the minimum of 1.
    if (::sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
    return std::max(1u, std::thread::hardware_concurrency());
}

SimulatedLevel SimulateLevel(const SimulationOptions& o, int level) {
    SimulatedLevel r;
    r.level = level;
    ThrowIfStopped();
    // Declared before the engine, so that it is destroyed after it, on an exception too.
    LevelFolder folder(LevelFolderPath(level));
    // Stored inside the level's own folder, and before the scene loads, so parallel workers do not
    // overwrite each other's level number.
    platform::Settings::SetInt(GameManager::kLevelKey, level);
    platform::Settings::Save();
    platform::EngineOptions eo;
    eo.headlessFrameTime = kFrame;
    eo.presentation = false;  // nobody watches: no layout or geometry only drawing needs
    auto engine = std::make_unique<platform::Engine>(eo);
    if (o.setup) o.setup(*engine);
    // Seeded after the setup hook and before the scene loads, so draws made while loading follow
    // the level's seed, whatever the hook drew.
    platform::Random::InitState(LevelSeed(o.seed, level));
    platform::Resources::LoadScene(*engine, o.scene);
    GameManager* gm = GameManager::instant.get();
    if (!gm) throw std::runtime_error("the scene '" + o.scene + "' has no game manager");
    AutoplayBot bot;
    const float start = platform::Time::time();
    bool started = false, wasFire = false;
    Player* last = nullptr;
    while (platform::Time::time() - start < kLevelLimit) {
        ThrowIfStopped();
        bot.BeforeFrame(*engine);
        engine->Step();
        Player* p = CurrentRunner();
        if (p) {
            // The values are copied every frame because the runner may be gone when the loop ends.
            // `last` is only compared later, never followed.
            last = p;
            r.heartsLeft = p->_heartsLeft;
            r.cuts = p->colorPick();
            // Counts the changes from vulnerable to invulnerable, not the frames: off, on, on,
            // off, on adds 2.
            if (p->isInvulnerable() && !wasFire) ++r.fireModes;
            wasFire = p->isInvulnerable();
        }
        if (GameManager::GameStart() && p && p->startMove()) started = true;
        // Ends only after the game has been seen running; before that, a false GameStart() just
        // means that it has not begun.
        if (started && !GameManager::GameStart()) break;
    }
    bot.Release(*engine);
    // One more step lets the engine process the bot's release before the results are read.
    engine->Step();
    if (LevelManager* lm = gm->levelManager.get()) r.entry = lm->_elementLoad;
    Player* p = CurrentRunner();
    // A win needs the same runner as in the last frame, with hearts left, at the end of the path
    // and with the game over. A level that hits the time limit still has GameStart() true, so it
    // is lost.
    r.won = started && p && p == last && p->_heartsLeft > 0 && !GameManager::GameStart() &&
            p->progressionInPath() >= 1.f;
    if (!p) r.heartsLeft = 0;
    r.scoreGain = gm->_newScore;
    r.gameSeconds = platform::Time::time() - start;
    // Torn down while the level's folder is still the data path. `gm` and the runner pointers must
    // not be used after this.
    engine.reset();
    return r;
}

std::vector<SimulatedLevel> SimulateLevels(const SimulationOptions& o, std::ostream& out) {
    const auto wallStart = std::chrono::steady_clock::now();
    std::vector<SimulatedLevel> played;
    std::map<int, SimulatedLevel> waiting;  // arrived ahead of their turn
    int next = o.fromLevel;
    auto done = [&](const SimulatedLevel& r) {
        // Prints in level order, whatever the order of arrival: starting at 5, results 7, 5, 6
        // hold 7 back, print 5, then print 6 and 7 together.
        waiting[r.level] = r;
        for (auto it = waiting.find(next); it != waiting.end(); it = waiting.find(next)) {
            out << it->second.Json() << "\n";
            out.flush();
            played.push_back(it->second);
            waiting.erase(it);
            ++next;
        }
    };
    // No more workers than levels: 8 jobs for 3 levels gives 3. A count of 0 gives 1 job, whose
    // loop plays nothing.
    const int jobs = std::clamp(o.jobs, 1, std::max(1, o.count));
    StopSignals signals;
    if (jobs == 1) {
        for (int level = o.fromLevel; level < o.fromLevel + o.count; ++level)
            done(SimulateLevel(o, level));
    } else {
        // Flushed before the workers fork, so that none of them inherits buffered output.
        out.flush();
        RunWorkers(o, jobs, signals, done);
    }
    ThrowIfStopped();  // a signal after the last level still ends the run by it
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
    int wins = 0;
    for (const auto& r : played) wins += r.won ? 1 : 0;
    char buf[200];
    // The rates fall back to 0 when no level was played or no time was measured, which avoids a
    // division by zero. With 7 wins in 10 levels the rate prints as 0.700.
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
