// Command-line parsing for twinblade; strict, so a typo never runs a different game.
#include "app/command_line.h"

#include <charconv>

namespace twinblade::app {
namespace {
// Succeeds only if the whole string is one number: "12x" stops at the x and fails, as do "", "
// 12", "+12" and a value too large for T. After a failure out may still have been written ("12x"
// leaves 12), so callers must give up on false.
template <class T>
bool ParseNumber(const std::string& s, T& out) {
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    return ec == std::errc() && p == s.data() + s.size();
}
// A folder or file flag given "" would otherwise be taken as not given at all.
bool Empty(const std::string& flag, const std::string& value, std::string& error) {
    // True means the caller has to stop: the error text is then set.
    if (!value.empty()) return false;
    error = flag + " needs a value, got an empty one";
    return true;
}
}  // namespace

// The defaults in this text are written by hand. The window size repeats the one in Options and
// the 600 headless frames repeat RunHeadless in main.cpp, so a change there needs one here.
std::string Usage() {
    return "usage: twinblade [options]\n"
           "  --headless              run without a window (fixed 1/60 s frames)\n"
           "  --frames N              stop after N frames (headless default: 600)\n"
           "  --window WxH            window size in points (default: 720x1280)\n"
           "  --screenshot FILE.png   render offscreen (no display needed) and write the last\n"
           "                          of --frames frames (default 60) as PNG\n"
           "  --scene NAME            scene under assets/scenes/ (default: game)\n"
           "  --script FILE           replay pointer presses, drags and releases from FILE\n"
           "  --data-dir DIR          folder for settings and telemetry files\n"
           "  --assets DIR            content folder (default: the packaged assets)\n"
           "  --seed N                seed for random numbers (repeatable runs)\n"
           "  --generate-level FILE   build the level of a random-pool setting, print a summary\n"
           "  --preview OUT.png       with --generate-level: a top-down picture of the level\n"
           "  --telemetry-endpoint URL  collector base URL (development and tests)\n"
           "  --telemetry-ca FILE     CA certificate file for the collector's TLS\n"
           "  --offline               report no internet connection\n"
           "  --perf-overlay          show the mean frame time in the top-left corner\n"
           "  --no-interface          with --screenshot: the 3D view without the interface\n"
           "  --autoplay              the bot plays (with --headless: for --frames frames)\n"
           "  --simulate-levels N     with --headless: the bot plays N levels in a fresh data\n"
           "                          folder, one JSON line per level and a summary\n"
           "  --from-level L          with --simulate-levels: start at level L (default 1)\n"
           "  --jobs J                with --simulate-levels: J worker processes (default: one\n"
           "                          per core); the results are the same for any J\n"
           "  --help                  this text\n";
}

// Reads the arguments from left to right, without the program name. The first bad one returns at
// once, leaving the options half filled, so they count only when error is empty. A flag given
// twice keeps its last value.
ParseResult ParseCommandLine(const std::vector<std::string>& args) {
    ParseResult r;
    Options& o = r.options;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Takes the argument after the flag and moves i onto it, so the loop goes on behind the
        // value. Whatever stands there is taken, even another flag: "--script --headless" names a
        // script file "--headless".
        auto value = [&](std::string& out) {
            if (i + 1 >= args.size()) {
                r.error = "missing value for " + a;
                return false;
            }
            out = args[++i];
            return true;
        };
        std::string v;
        if (a == "--headless") {
            o.headless = true;
        } else if (a == "--help" || a == "-h") {
            // Parsing goes on after this flag, so "--help --bogus" is still an error.
            o.help = true;
        } else if (a == "--offline") {
            o.offline = true;
        } else if (a == "--perf-overlay") {
            o.perfOverlay = true;
        } else if (a == "--no-interface") {
            o.noInterface = true;
        } else if (a == "--autoplay") {
            o.autoplay = true;
        } else if (a == "--simulate-levels" || a == "--from-level" || a == "--jobs") {
            if (!value(v)) return r;
            // The reference picks the field the flag fills, so that one range check and one
            // message serve all three.
            int& out = a == "--simulate-levels" ? o.simulateLevels
                       : a == "--from-level"    ? o.fromLevel
                                                : o.jobs;
            // The lower limit of 1 keeps 0 free to mean "not given" for simulateLevels and jobs.
            if (!ParseNumber(v, out) || out < 1 || out > 100000) {
                r.error = a + " needs a number from 1 to 100000, got '" + v + "'";
                return r;
            }
        } else if (a == "--frames") {
            if (!value(v)) return r;
            // Zero frames is a valid request; negative numbers are refused because -1 in Options
            // stands for no limit given.
            if (!ParseNumber(v, o.frames) || o.frames < 0) {
                r.error = "--frames needs a number of frames, got '" + v + "'";
                return r;
            }
        } else if (a == "--seed") {
            if (!value(v)) return r;
            // Being unsigned, this takes the full 64-bit range, and the parser refuses a minus
            // sign.
            uint64_t s = 0;
            if (!ParseNumber(v, s)) {
                r.error = "--seed needs a non-negative integer, got '" + v + "'";
                return r;
            }
            o.seed = s;
        } else if (a == "--window") {
            if (!value(v)) return r;
            // Splits at the first x: "720x1280" gives "720" and "1280", while "720x1280x2" leaves
            // "1280x2", which is no number.
            const auto x = v.find('x');
            int w = 0, h = 0;
            if (x == std::string::npos || !ParseNumber(v.substr(0, x), w) ||
                !ParseNumber(v.substr(x + 1), h) || w < 16 || h < 16 || w > 8192 || h > 8192) {
                r.error = "--window needs a size WxH from 16x16 to 8192x8192, got '" + v + "'";
                return r;
            }
            // Stored only once both halves have passed, so a bad size never changes just one of
            // them.
            o.windowWidth = w;
            o.windowHeight = h;
        } else if (a == "--script") {
            if (!value(o.script)) return r;
        } else if (a == "--screenshot") {
            if (!value(o.screenshot)) return r;
        } else if (a == "--preview") {
            if (!value(o.preview)) return r;
        } else if (a == "--scene") {
            // The order matters: value() has to fill the field before Empty looks at it, and when
            // the value is missing its own error stays.
            if (!value(o.scene) || Empty(a, o.scene, r.error)) return r;
        } else if (a == "--data-dir") {
            if (!value(o.dataDir) || Empty(a, o.dataDir, r.error)) return r;
        } else if (a == "--assets") {
            if (!value(o.assetsDir) || Empty(a, o.assetsDir, r.error)) return r;
        } else if (a == "--generate-level") {
            if (!value(o.generateLevel) || Empty(a, o.generateLevel, r.error)) return r;
        } else if (a == "--telemetry-endpoint") {
            // Kept as plain text here; main hands it to the telemetry's own argument parser, which
            // reports a bad one by exception.
            if (!value(o.telemetryEndpoint)) return r;
        } else if (a == "--telemetry-ca") {
            if (!value(o.telemetryCa)) return r;
        } else {
            // Plain words without dashes and the "--seed=5" form end up here too, since a value
            // has to be an argument of its own.
            r.error = "unknown option '" + a + "'";
            return r;
        }
    }
    // Flags may come in any order, so the ones that depend on each other can be checked only after
    // the loop.
    if (!o.preview.empty() && o.generateLevel.empty())
        r.error = "--preview draws the level of --generate-level FILE; give both";
    else if (o.simulateLevels > 0 && !o.headless)
        r.error = "--simulate-levels runs headless; add --headless";
    return r;
}

}  // namespace twinblade::app
