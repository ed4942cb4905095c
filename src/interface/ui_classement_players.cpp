// The ranking list's rows and its scroll step.
#include "interface/ui_classement_players.h"

#include <algorithm>

#include "game/game_manager.h"
#include "interface/name_and_score.h"
#include "platform/content.h"
#include "platform/loop.h"

namespace twinblade {

// Rebuilds the ranking from scratch on each showing, so a changed score or table needs no further
// notice. Init clears the old rows, asks the table for the player's rank and fills a window of
// rows around it, then starts a routine that scrolls on the next frame. playersClassment holds the
// rows between showings, and Clear is what empties it, both before a rebuild and on destruction.
void UiClassementPlayers::OnEnable() {
    Init();
}

void UiClassementPlayers::OnDestroy() {
    Clear();
}

void UiClassementPlayers::Clear() {
    // Hidden at once, so the list's layout and the scroll step of this showing count only the
    // new rows while the old ones wait for their destruction at the end of the frame.
    for (auto& row : playersClassment)
        if (auto* r = row.get()) {
            r->gameObject().SetActive(false);
            platform::Destroy(&r->gameObject());
        }
    playersClassment.clear();
}

void UiClassementPlayers::Init() {
    Clear();
    const GameManager* gm = GameManager::instant.get();
    const NameAndScore* table = gm ? gm->nameAndScore.get() : nullptr;
    const platform::GameObject* rowTemplate = _paneratorPanelClassment.get();
    platform::ScrollRect* view = scroll.get();
    if (!rowTemplate || !view) return;
    platform::RectTransform* content = view->content.get();
    const int s = GameManager::Score();
    // r is zero-based, hence the + 1 in the labels. Without a table both r and n are 0, and the
    // list is the player's row alone at rank 1.
    const int r = table ? table->GetClassmentByScore(s) : 0;
    const int n = table ? static_cast<int>(table->playerScore.size()) : 0;
    // With r = 50 the window covers positions 28 to 57: 22 rows above the player and 7 below.
    const int start = std::max(0, r - kRowsAbove);
    int i = start;
    playersClassment.reserve(kRows);
    // Positions run over the table plus the player, n + 1 in all, so i may equal n.
    for (; i < start + kRows && i <= n; ++i) {
        platform::GameObject& object =
            platform::Instantiate(*rowTemplate, content ? &content->transform() : &transform());
        auto* row = object.GetComponent<UiClassmentPanel>();
        if (!row) {
            platform::Destroy(&object);
            continue;
        }
        if (i < r) {
            row->SetClassment(i + 1, table->playerScore[i].name, table->playerScore[i].score);
        } else if (i > r) {
            // The player's row takes up one position, so later ones read one entry back: with r =
            // 2, position 3 shows entry 2 as rank 4.
            row->SetClassment(i + 1, table->playerScore[i - 1].name,
                              table->playerScore[i - 1].score);
        } else {
            row->SetClassment(r + 1, "You", s);
            row->SetAsYouPlayerPanl();
        }
        playersClassment.emplace_back(row);
    }
    StartRoutine(ScrollToPlayer(r, i));
}

platform::Routine UiClassementPlayers::ScrollToPlayer(int rank, int end) {
    co_await platform::wait::NextFrame();
    if (auto* view = scroll.get())
        view->SetNormalizedPosition(
            {view->horizontalNormalizedPosition(),
             1.f - (static_cast<float>(rank) - 0.5f) / static_cast<float>(end)});
}

// Orders by score, highest first, and ignores names. The three-way result is no predicate for
// std::sort, as -1 and 1 both convert to true.
int UiClassementPlayers::ComparisonByName(const UiClassmentPanel& classM1,
                                          const UiClassmentPanel& classM2) {
    if (classM1.score < classM2.score) return 1;
    if (classM1.score > classM2.score) return -1;
    return 0;
}

namespace {
const bool kRegistered = platform::RegisterComponent<UiClassementPlayers>(
    "UiClassementPlayers", [](platform::Fields<UiClassementPlayers>& f) {
        f.Field("scroll", &UiClassementPlayers::scroll);
        f.Field("_paneratorPanelClassment", &UiClassementPlayers::_paneratorPanelClassment);
    });
}  // namespace

}  // namespace twinblade
