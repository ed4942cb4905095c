// The pause: the HUD's pause button, the back key (Esc) and the application pause (focus lost,
// window minimised) stop a running level through GameManager.Pause (time scale 0: the runner,
// the road and the score stand still) and show the pause card, whose buttons resume the level
// (time scale 1) or restart it. The layer lives on a canvas of its own above the game's, with
// the game canvas's scaling. Coming back to the window leaves the card up until the player
// resumes. A pause asked for during a hit's slow motion waits for it to end (about a second),
// since that motion sets the time scale frame by frame.
#pragma once

#include "platform/canvas.h"
#include "platform/scene.h"

namespace twinblade {

class UiPause : public platform::Component {
  public:
    platform::Ref<platform::GameObject> button;     // the HUD's pause button
    platform::Ref<platform::GameObject> card;       // the pause card
    platform::Ref<platform::Text> txt_level;        // the card's "Level 03", may be absent
    platform::Ref<platform::Canvas> followCanvas;   // the game canvas whose scaling this copies

    // The card shows and the level stands still.
    bool open() const { return _open; }
    // A pause waits for the hit's slow motion to end.
    bool pending() const { return _pending; }

    // Esc and the pause button: opens the card, or resumes when it shows.
    void Toggle();
    // Pauses a loaded level (won, lost or no level: nothing) and shows the card.
    void Open();
    // Hides the card and lets time run again.
    void Resume();
    // Hides the card, stops the runner and replays the level under the black flash.
    void Restart();

    void Awake() override;
    void Update() override;
    void OnApplicationPause(bool paused) override;

  private:
    void Show(bool open);
    bool _open = false;
    bool _pending = false;
};

}  // namespace twinblade
