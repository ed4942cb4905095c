// The opponent table: reading it, and the two authoring steps that make it.
#include "interface/name_and_score.h"

#include <algorithm>

#include "platform/content.h"

namespace twinblade {

// Generates, sorts, writes and loads the table of computer opponents, and ranks a player's score
// against it. Authoring runs in a fixed order: GenereTableValue fills the table with random
// scores, SortValue puts it in descending order, and ToJson writes it. The loader refuses a table
// that is out of order, because GetClassmentByScore depends on that order.
std::vector<std::string> NameAndScore::GetNames() const {
    std::vector<std::string> names;
    names.reserve(playerScore.size());
    for (const auto& p : playerScore) names.push_back(p.name);
    return names;
}

// The first lower score marks the rank, which is right only in a descending table. With scores 90,
// 70, 70, 40, a player with 70 gets 3, one with 95 gets 0 and one with 10 gets 4, the table's
// size. An empty table gives 0.
int NameAndScore::GetClassmentByScore(int score) const {
    for (size_t i = 0; i < playerScore.size(); ++i)
        if (playerScore[i].score < score) return static_cast<int>(i);
    return static_cast<int>(playerScore.size());
}

// Replaces the whole table. Scores are drawn in line order, so the same text and generator state
// give the same table.
void NameAndScore::GenereTableValue(platform::Rng& rng) {
    playerScore.clear();
    const std::string text = playerNameTxt ? playerNameTxt->text : std::string();
    size_t from = 0;
    while (true) {
        const size_t lf = text.find('\n', from);
        PlayerNameScore p;
        p.name = text.substr(from, lf == std::string::npos ? std::string::npos : lf - from);
        p.score = rng.Range(minScore, maxScoreScore);
        playerScore.push_back(std::move(p));
        // Tested after the entry is added, so a last line without a line feed still counts:
        // "Ann\nBob" gives two opponents. An empty or absent text gives one with an empty name.
        if (lf == std::string::npos) break;
        from = lf + 1;
    }
}

void NameAndScore::GenereTableValue() {
    platform::Rng rng(platform::Random::FreshSeed());
    GenereTableValue(rng);
}

// Compares scores, not names, with the sign turned round: the higher score yields -1 and so sorts
// first.
int NameAndScore::ComparisonByName(const PlayerNameScore& classM1, const PlayerNameScore& classM2) {
    if (classM1.score < classM2.score) return 1;
    if (classM1.score > classM2.score) return -1;
    return 0;
}

void NameAndScore::SortValue() {
    std::sort(playerScore.begin(), playerScore.end(),
              [](const PlayerNameScore& a, const PlayerNameScore& b) {
                  // Equal scores must yield false here, since std::sort needs a strict ordering.
                  return ComparisonByName(a, b) < 0;
              });
}

std::string NameAndScore::ToJson(const std::string& namesAssetName) const {
    platform::Json doc;
    doc["playerScore"] = platform::Json::array();
    for (const auto& p : playerScore)
        doc["playerScore"].push_back({{"name", p.name}, {"score", p.score}});
    doc["playerNameTxt"] = namesAssetName;
    doc["minScore"] = minScore;
    doc["maxScoreScore"] = maxScoreScore;
    // One opponent per line keeps the file readable and its diffs small.
    std::string out = "{\n  \"playerScore\": [\n";
    for (size_t i = 0; i < playerScore.size(); ++i) {
        // Taking each entry from the JSON document leaves the escaping to dump(), so a quote in a
        // name cannot break the file.
        out += "    " + doc["playerScore"][i].dump();
        out += i + 1 < playerScore.size() ? ",\n" : "\n";
    }
    out += "  ],\n  \"playerNameTxt\": " + doc["playerNameTxt"].dump() + ",\n";
    out += "  \"minScore\": " + std::to_string(minScore) + ",\n";
    out += "  \"maxScoreScore\": " + std::to_string(maxScoreScore) + "\n}\n";
    return out;
}

namespace {
const bool kRegistered = [] {
    platform::RegisterRecord<NameAndScore::PlayerNameScore>(
        "PlayerNameScore", [](platform::Fields<NameAndScore::PlayerNameScore>& f) {
            f.Field("name", &NameAndScore::PlayerNameScore::name);
            f.Field("score", &NameAndScore::PlayerNameScore::score);
        });
    // These keys are the ones ToJson writes; change both together.
    platform::RegisterRecord<NameAndScore>("NameAndScore", [](platform::Fields<NameAndScore>& f) {
        f.Field("playerScore", &NameAndScore::playerScore);
        f.Field("playerNameTxt", &NameAndScore::playerNameTxt);
        f.Field("minScore", &NameAndScore::minScore);
        f.Field("maxScoreScore", &NameAndScore::maxScoreScore);
    });
    platform::Resources::RegisterType<NameAndScore>(
        "opponent table", {".json"},
        [](const std::filesystem::path& file, const std::string&) {
            const std::string shown = platform::ContentFileName(file);
            const platform::Json doc = platform::ParseJsonFile(file.string(), shown);
            auto table = std::make_shared<NameAndScore>();
            platform::ReadRecord(*table, doc, shown);
            // Starts at 1 to compare each entry with the one before, so empty and single-entry
            // tables pass, as do equal scores. For 90, 70, 80 the error points at /playerScore/2.
            for (size_t i = 1; i < table->playerScore.size(); ++i)
                if (table->playerScore[i].score > table->playerScore[i - 1].score)
                    throw platform::ContentError(shown, "/playerScore/" + std::to_string(i),
                                                 "the table must be sorted by descending score");
            return table;
        });
    return true;
}();
}  // namespace

}  // namespace twinblade
