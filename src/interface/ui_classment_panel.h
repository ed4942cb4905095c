// One row of the ranking list: rank, name and score labels over a background that the player's
// own row swaps for its sprite.
#pragma once

#include <string>

#include "platform/canvas.h"
#include "platform/scene.h"

namespace twinblade {

class UiClassmentPanel : public platform::Component {
  public:
    platform::Ref<platform::Image> image;
    platform::SpritePtr _spritePlayer;
    platform::Ref<platform::Text> _classment;
    platform::Ref<platform::Text> _manName;
    platform::Ref<platform::Text> _score;
    int score = 0;
    int crown = 0;

    int Score() const { return score; }
    int Crown() const { return crown; }
    // Shows the row with its rank, name (after a space) and score.
    void SetClassment(int classment, const std::string& namePlayer, int score);
    // The player's own row: the background takes the player's sprite.
    void SetAsYouPlayerPanl();
};

}  // namespace twinblade
