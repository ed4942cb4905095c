// The opponent table of the ranking board: named computer opponents with fixed scores, stored
// descending by score in assets/resources/NameAndScore.json. The table is generated and sorted
// by the make-opponents authoring tool; the game only reads it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/random.h"
#include "platform/resources.h"

namespace twinblade {

class NameAndScore {
  public:
    struct PlayerNameScore {
        std::string name;
        int score = 0;
    };

    std::vector<PlayerNameScore> playerScore;            // descending by score
    std::shared_ptr<platform::TextAsset> playerNameTxt;  // one name per line
    int minScore = 0;
    int maxScoreScore = 1;  // exclusive

    const std::string& operator[](int i) const { return playerScore.at(i).name; }
    std::vector<std::string> GetNames() const;
    // The player's 0-based rank: opponents with an equal score rank ahead.
    int GetClassmentByScore(int score) const;

    // Authoring: one opponent per line of the names text, with a uniform score in
    // [minScore, maxScoreScore).
    void GenereTableValue(platform::Rng& rng);
    void GenereTableValue();
    // Authoring: descending by score (equal scores in any order).
    void SortValue();
    static int ComparisonByName(const PlayerNameScore& classM1, const PlayerNameScore& classM2);
    // The table as its JSON file, names text by asset name.
    std::string ToJson(const std::string& namesAssetName) const;
};

}  // namespace twinblade
