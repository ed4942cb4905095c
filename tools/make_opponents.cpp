// Writes the ranking board's opponent table (assets/resources/NameAndScore.json): one opponent
// per line of the names text, each with a random score, sorted by descending score.
//   make-opponents [--names NAME] [--min N] [--max N] [--seed N] [--assets DIR]
// NAME is the names text asset (default resources/PlayerNames); scores are drawn in [min, max).
// Without --min/--max the bounds of the current table are kept.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "interface/name_and_score.h"
#include "platform/content.h"
#include "platform/resources.h"

int main(int argc, char** argv) {
    using twinblade::NameAndScore;
    std::string names = "resources/PlayerNames";
    std::string assets;
    int minScore = -1, maxScore = -1;
    uint64_t seed = platform::Random::FreshSeed();
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (i + 1 >= argc) {
            std::fprintf(stderr,
                         "usage: make-opponents [--names NAME] [--min N] [--max N] [--seed N] "
                         "[--assets DIR]\n");
            return 2;
        }
        const std::string v = argv[++i];
        if (a == "--names")
            names = v;
        else if (a == "--min")
            minScore = std::atoi(v.c_str());
        else if (a == "--max")
            maxScore = std::atoi(v.c_str());
        else if (a == "--seed")
            seed = std::strtoull(v.c_str(), nullptr, 10);
        else if (a == "--assets")
            assets = v;
        else {
            std::fprintf(stderr, "make-opponents: unknown option %s\n", a.c_str());
            return 2;
        }
    }
    try {
        if (!assets.empty()) platform::Resources::SetRoot(assets);
        NameAndScore table;
        if (auto current = platform::Resources::Load<NameAndScore>("resources/NameAndScore")) {
            table.minScore = current->minScore;
            table.maxScoreScore = current->maxScoreScore;
        }
        if (minScore >= 0) table.minScore = minScore;
        if (maxScore >= 0) table.maxScoreScore = maxScore;
        if (table.maxScoreScore <= table.minScore) {
            std::fprintf(stderr, "make-opponents: --max must be above --min\n");
            return 2;
        }
        table.playerNameTxt = platform::Resources::Load<platform::TextAsset>(names);
        if (!table.playerNameTxt) {
            std::fprintf(stderr, "make-opponents: no names text %s\n", names.c_str());
            return 1;
        }
        platform::Rng rng(seed);
        table.GenereTableValue(rng);
        table.SortValue();
        const auto out = platform::Resources::Root() / "resources" / "NameAndScore.json";
        const auto tmp = out.string() + ".tmp";
        {
            std::ofstream f(tmp, std::ios::binary | std::ios::trunc);
            f << table.ToJson(names);
            if (!f.flush()) {
                std::fprintf(stderr, "make-opponents: cannot write %s\n", tmp.c_str());
                return 1;
            }
        }
        std::filesystem::rename(tmp, out);
        std::printf("%zu opponents written to %s\n", table.playerScore.size(), out.c_str());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "make-opponents: %s\n", e.what());
        return 1;
    }
    return 0;
}
