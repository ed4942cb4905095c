// twinblade: the game's executable. Headless runs advance fixed 1/60 s frames; the window build
// draws through the GLES3 backend.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "platform/content.h"
#include "platform/files.h"
#include "platform/log.h"
#include "platform/loop.h"
#include "platform/random.h"
#include "platform/resources.h"

namespace {

using namespace platform;
using twinblade::app::Options;

int RunHeadless(const Options& o) {
    // No sound card is needed (or probed) without a window.
    ::setenv("ALSOFT_DRIVERS", "null", 0);
    EngineOptions eo;
    Engine engine(eo);
    if (o.seed) Random::InitState(*o.seed);
    Resources::LoadScene(engine, o.scene);
    const int frames = o.frames < 0 ? 600 : o.frames;
    for (int i = 0; i < frames; ++i) engine.Step();
    engine.SendApplicationQuit();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    auto parsed = twinblade::app::ParseCommandLine(args);
    if (!parsed.error.empty()) {
        std::fprintf(stderr, "twinblade: %s\n%s", parsed.error.c_str(), twinblade::app::Usage().c_str());
        return 2;
    }
    const Options& o = parsed.options;
    if (o.help) {
        std::printf("%s", twinblade::app::Usage().c_str());
        return 0;
    }
    if (!o.dataDir.empty()) Files::SetPersistentDataPath(o.dataDir);
    if (!o.assetsDir.empty()) Resources::SetRoot(o.assetsDir);
    try {
        if (!o.generateLevel.empty()) {
            std::fprintf(stderr, "twinblade: --generate-level is not available in this build\n");
            return 2;
        }
        if (o.headless) return RunHeadless(o);
        std::fprintf(stderr, "twinblade: this build has no window backend; run with --headless\n");
        return 2;
    } catch (const ContentError& e) {
        std::fprintf(stderr, "twinblade: content error: %s\n", e.what());
        return 2;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "twinblade: %s\n", e.what());
        return 1;
    }
}
