// twinblade: the game's executable. Headless runs advance fixed 1/60 s frames; windowed and
// screenshot runs draw with the GLES3 backend (app/window_run).
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "app/command_line.h"
#include "app/level_preview.h"
#include "app/window_run.h"
#include "game/autoplay.h"
#include "game/level_summary.h"
#include "game/simulation.h"
#include "platform/app_info.h"
#include "platform/canvas.h"
#include "platform/content.h"
#include "platform/files.h"
#include "platform/http.h"
#include "platform/input_script.h"
#include "platform/log.h"
#include "platform/loop.h"
#include "platform/random.h"
#include "platform/resources.h"
#include "platform/scenes.h"
#include "telemetry/telemetry_overrides.h"
#include "util/performance_indicator.h"

namespace {

using namespace platform;
using Orn::GameEventProto::TelemetryOverrides;
using twinblade::app::Options;

// The telemetry flags, checked the way the telemetry reads them (std::invalid_argument).
TelemetryOverrides TelemetryFlags(const Options& o) {
    TelemetryOverrides t;
    auto read = [&](const char* flag, const std::string& value) {
        const char* argv[] = {flag, value.c_str()};
        Orn::GameEventProto::ParseTelemetryArgument(2, argv, 0, t);
    };
    if (!o.telemetryEndpoint.empty()) read("--telemetry-endpoint", o.telemetryEndpoint);
    if (!o.telemetryCa.empty()) read("--telemetry-ca", o.telemetryCa);
    t.offline = o.offline;
    return t;
}

// Headless frames take no real time, so a batch posted near the end would still be on its way:
// frames go on (its routine then sees the answer) until no transfer runs, for a few seconds.
void LetTransfersFinish(Engine& engine) {
    auto* http = engine.FindService<HttpClient>();
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (http && http->ActiveCount() > 0 && std::chrono::steady_clock::now() < end) {
        engine.Step();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// Every launch builds different levels unless --seed asks for a replay; the log names the seed
// so that any run can be replayed.
void SeedRandom(const std::optional<uint64_t>& asked) {
    const uint64_t seed = asked ? *asked : Random::FreshSeed();
    Random::InitState(seed);
    Log::Info("Random seed " + std::to_string(seed) + " (replay with --seed " +
              std::to_string(seed) + ")");
}

// The installation id and the offline events live in the data folder: a run that cannot write
// there would lose them, so it does not start. Empty when the folder is usable.
std::string DataFolderProblem() {
    namespace fs = std::filesystem;
    const fs::path dir = Files::PersistentDataPath();
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) return "cannot create the data folder " + dir.string() + ": " + ec.message();
    const fs::path probe = dir / ".twinblade-write-check";
    const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0 || ::write(fd, "ok", 2) != 2) {
        const std::string why = std::strerror(errno);
        if (fd >= 0) ::close(fd);
        return "cannot write in the data folder " + dir.string() + ": " + why;
    }
    ::close(fd);
    fs::remove(probe, ec);
    return {};
}

// The game in a fresh engine: telemetry flags, the seed, the scene, the --script steps.
void SetUpGame(Engine& engine, const Options& o, const TelemetryOverrides& telemetry,
               const std::string& scriptText) {
    Orn::GameEventProto::ApplyTelemetryOverrides(engine, telemetry);
    SeedRandom(o.seed);
    Screen::SetSize(o.windowWidth, o.windowHeight);  // the real window may report another size
    Resources::LoadScene(engine, o.scene);
    engine.Service<SceneManager>().Adopt(o.scene);
    if (o.autoplay) engine.CreateGameObject("Autoplay").AddComponent<twinblade::AutoplayDriver>();
    // Development windows always measure themselves; elsewhere the flag asks for it.
    const bool windowed = !o.headless && o.screenshot.empty();
    if (o.perfOverlay || (windowed && engine.Service<AppInfo>().isDevelopmentBuild))
        twinblade::PerformanceIndicator::Spawn(engine);
    if (!o.script.empty()) engine.Service<InputScript>().Parse(scriptText, o.script);
}

int RunHeadless(const Options& o, const TelemetryOverrides& telemetry,
                const std::string& scriptText) {
    // No sound card is needed (or probed) without a window.
    ::setenv("ALSOFT_DRIVERS", "null", 0);
    EngineOptions eo;
    Engine engine(eo);
    SetUpGame(engine, o, telemetry, scriptText);
    const int frames = o.frames < 0 ? 600 : o.frames;
    for (int i = 0; i < frames; ++i) engine.Step();
    LetTransfersFinish(engine);
    engine.SendApplicationQuit();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    auto parsed = twinblade::app::ParseCommandLine(args);
    if (!parsed.error.empty()) {
        std::fprintf(stderr, "twinblade: %s\n%s", parsed.error.c_str(),
                     twinblade::app::Usage().c_str());
        return 2;
    }
    const Options& o = parsed.options;
    if (o.help) {
        std::printf("%s", twinblade::app::Usage().c_str());
        return 0;
    }
    TelemetryOverrides telemetry;
    try {
        telemetry = TelemetryFlags(o);
    } catch (const std::invalid_argument& e) {
        std::fprintf(stderr, "twinblade: %s\n%s", e.what(), twinblade::app::Usage().c_str());
        return 2;
    }
    // A script that cannot be read (a folder, a pipe nobody writes to, a missing file) is
    // told at once, before any window opens.
    std::string scriptText;
    if (!o.script.empty()) {
        std::string why;
        auto text = InputScript::ReadFile(o.script, why);
        if (!text) {
            std::fprintf(stderr, "twinblade: cannot read the script %s: %s\n", o.script.c_str(),
                         why.c_str());
            return 2;
        }
        scriptText = std::move(*text);
    }
    if (!o.dataDir.empty()) Files::SetPersistentDataPath(o.dataDir);
    if (!o.assetsDir.empty()) Resources::SetRoot(o.assetsDir);
    try {
        // A bad line is found before any scene loads or window opens.
        if (!o.script.empty()) InputScript().Parse(scriptText, o.script);
        if (!o.generateLevel.empty() && !o.preview.empty())
            return twinblade::app::RunLevelPreview(o.generateLevel, o.seed, o.preview);
        if (!o.generateLevel.empty())
            return twinblade::LevelSummary::Run(o.generateLevel, o.seed, std::cout, std::cerr);
        if (const std::string problem = DataFolderProblem(); !problem.empty()) {
            std::fprintf(stderr, "twinblade: %s\n", problem.c_str());
            return 2;
        }
        if (o.simulateLevels > 0) {
            // A fresh data folder of its own unless one is given, so no progress is touched;
            // removed however the simulation ends.
            struct Fresh {
                std::filesystem::path dir;
                ~Fresh() {
                    std::error_code ec;
                    if (!dir.empty()) std::filesystem::remove_all(dir, ec);
                }
            } folder;
            std::filesystem::path& fresh = folder.dir;
            if (o.dataDir.empty()) {
                // In memory where the system has one (/dev/shm): the game saves its settings
                // and statistics as it plays, and a throwaway folder need not wait for a disk.
                auto make = [](std::string tmpl) {
                    return ::mkdtemp(tmpl.data()) ? std::filesystem::path(tmpl)
                                                  : std::filesystem::path();
                };
                fresh = make("/dev/shm/twinblade-simulation-XXXXXX");
                if (fresh.empty()) fresh = make("/tmp/twinblade-simulation-XXXXXX");
                if (fresh.empty()) throw std::runtime_error("cannot create a data folder");
                Files::SetPersistentDataPath(fresh);
                Log::Info("Simulation data folder " + fresh.string() + " (removed at the end)");
            }
            ::setenv("ALSOFT_DRIVERS", "null", 0);
            Orn::GameEventProto::TelemetryOverrides offline = telemetry;
            offline.offline = true;  // a simulation sends nothing to the collector
            const uint64_t seed = o.seed ? *o.seed : 1;
            auto setup = [&](Engine& engine) {
                Orn::GameEventProto::ApplyTelemetryOverrides(engine, offline);
                Screen::SetSize(o.windowWidth, o.windowHeight);
            };
            twinblade::SimulationOptions so;
            so.scene = o.scene;
            so.count = o.simulateLevels;
            so.seed = seed;
            so.fromLevel = o.fromLevel;
            so.jobs = o.jobs > 0 ? o.jobs : twinblade::AvailableCores();
            so.setup = setup;
            twinblade::SimulateLevels(so, std::cout);
            return 0;
        }
        if (o.headless && o.screenshot.empty()) return RunHeadless(o, telemetry, scriptText);
        auto setup = [&](Engine& engine) { SetUpGame(engine, o, telemetry, scriptText); };
        if (!o.screenshot.empty()) {
            ::setenv("ALSOFT_DRIVERS", "null", 0);
            return twinblade::app::RunScreenshot(o, setup);
        }
        return twinblade::app::RunWindow(o, setup);
    } catch (const twinblade::SimulationInterrupted& e) {
        // Its folders are gone by now: end the way the signal would have ended the run.
        std::fflush(nullptr);
        std::signal(e.signal(), SIG_DFL);
        std::raise(e.signal());
        return 128 + e.signal();
    } catch (const ContentError& e) {
        std::fprintf(stderr, "twinblade: content error: %s\n", e.what());
        return 2;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "twinblade: %s\n", e.what());
        return 1;
    }
}
