// The ranking list: a window of at most 30 rows of the opponent table with the player's own row
// ("You") inserted at its rank by total score, rebuilt each time the layer is shown and scrolled
// one frame later so that the player's row is in view.
#pragma once

#include <vector>

#include "interface/ui_classment_panel.h"
#include "interface/ui_layers.h"
#include "platform/canvas.h"
#include "platform/routine.h"

namespace twinblade {

class NameAndScore;

class UiClassementPlayers : public UiBaseLayer {
  public:
    static constexpr int kRows = 30;
    static constexpr int kRowsAbove = 22;

    platform::Ref<platform::ScrollRect> scroll;
    std::vector<platform::Ref<UiClassmentPanel>> playersClassment;
    platform::Ref<platform::GameObject> _paneratorPanelClassment;  // row template

    // Rebuilds the rows from the game controller's table and total score.
    void Init();
    // Destroys the rows.
    void Clear();
    static int ComparisonByName(const UiClassmentPanel& classM1, const UiClassmentPanel& classM2);

    void OnEnable() override;
    void OnDestroy() override;

  private:
    platform::Routine ScrollToPlayer(int rank, int end);
};

}  // namespace twinblade
