// The fire-mode gauge on the HUD and the feedback words for streaks of cuts and clean passes.
#include "interface/run_hud.h"

#include <cmath>

#include "game/game_manager.h"
#include "game/level_manager.h"
#include "platform/content.h"
#include "platform/loop.h"
#include "runner/player.h"

namespace twinblade {

namespace {
// Turns the runner's state, read afresh each frame, into HUD changes by comparing it with what was
// stored on the frame before. The gauge and the feedback counter both get the runner here, and
// null at any link of the chain means there is no run to show. The gauge then falls back to empty
// and fire mode off, while the counter drops its streaks and waits. The last component needs no
// runner: it only sets one object's visibility against another's.
Player* CurrentRunner() {
    GameManager* gm = GameManager::instant.get();
    LevelManager* lm = gm ? gm->levelManager.get() : nullptr;
    return lm ? lm->player() : nullptr;
}
}  // namespace

// --- fire-mode gauge ----------------------------------------------------------------------

void FireGaugeUi::Start() {
    if (auto* c = callout.get()) c->SetActive(false);
    if (auto* fx = activeFx.get()) fx->SetActive(false);
    if (auto* g = gauge.get()) g->value(0.f);
}

void FireGaugeUi::Update() {
    Player* runner = CurrentRunner();
    const float fill = runner ? runner->gaugeFill() : 0.f;
    const bool fire = runner && runner->isInvulnerable();
    // The bar's own value is compared too, so a change made to it elsewhere is overwritten on the
    // next frame. The null test comes before the dereference; with no gauge the branch runs every
    // frame and only stores the fill.
    if (fill != _shown || !gauge.get() || gauge->value() != fill) {
        _shown = fill;
        if (auto* g = gauge.get()) g->value(fill);
    }
    if (fire && !_fireMode) {
        if (auto* c = callout.get()) c->SetActive(true);
        if (auto* a = calloutAnimation.get()) a->Play();
    }
    if (fire != _fireMode)
        if (auto* fx = activeFx.get()) fx->SetActive(fire);
    // Stored only after both comparisons above, which need the previous frame's state to see fire
    // mode start or stop.
    _fireMode = fire;
    // The call-out leaves when its clip has played out.
    if (auto* c = callout.get(); c && c->activeSelf()) {
        auto* a = calloutAnimation.get();
        // With no clip player the call-out is hidden again in the same frame that showed it.
        if (!a || !a->isPlaying()) c->SetActive(false);
    }
}

// --- feedback words -----------------------------------------------------------------------

void RunFeedback::Reset() {
    _streak = 0;
    _passes = 0;
    // Distances measured from the previous runner must go, or an obstacle could seem to have been
    // passed by the new one.
    _ahead.clear();
    _lastCutTime = -1e9f;
}

// Matches the count exactly, so callers must report every value in turn: skipping from 2 to 4
// would miss a step at 3. Steps with equal counts all run, in list order, and a step at 0 is never
// reached because callers raise the count first.
void RunFeedback::Reach(const std::vector<Step>& steps, int count, platform::GameObject* self) {
    for (const Step& s : steps)
        if (s.count == count) s.onReached.Invoke(self);
}

void RunFeedback::Update() {
    Player* runner = CurrentRunner();
    if (runner != _runner.get()) {
        _runner = runner;
        Reset();
        if (runner) {
            // Starts from the runner's present totals, so cuts made before it was noticed are not
            // replayed as a streak.
            _lastCuts = runner->colorPick();
            _lastHearts = runner->_heartsLeft;
        }
    }
    if (!runner) return;
    const float now = platform::Time::time();
    // A hit ends both counts.
    if (runner->_heartsLeft < _lastHearts) {
        _streak = 0;
        _passes = 0;
    }
    _lastHearts = runner->_heartsLeft;
    // Every cut advances the runner's colour pick, fire mode included.
    const int cuts = runner->colorPick();
    // Cuts are taken one by one so that several in a frame still reach each step between. With a
    // gap of 1.5, cuts at 10.0 and 11.2 make a streak of 2, and one at 13.0 starts again at 1.
    for (; _lastCuts < cuts; ++_lastCuts) {
        if (now - _lastCutTime > streakGap) _streak = 0;
        _lastCutTime = now;
        ++_streak;
        Reach(cutSteps, _streak, &gameObject());
    }
    _lastCuts = cuts;
    // Obstacles that were ahead of the runner and are now beside or behind it, close enough to
    // have been dodged and still on the road (a knocked-away one flies off).
    if (!runner->startMove()) return;
    const platform::Transform& t = runner->transform();
    const platform::Vector3 at = t.position(), ahead = t.forward(), side = t.right();
    // Built anew each frame, so obstacles that are gone or out of range drop out. The pointers
    // serve only as lookup keys and are not dereferenced from the map.
    std::unordered_map<const platform::GameObject*, float> seen;
    for (platform::GameObject* o : gameObject().engine().FindGameObjectsWithTag("Obstacle")) {
        const platform::Vector3 d = o->transform().position() - at;
        const float forward = platform::Dot(d, ahead);
        if (std::abs(forward) > 40.f) continue;
        seen[o] = forward;
        auto was = _ahead.find(o);
        // Counts only the frame in which the distance goes from positive to zero or below: 0.4
        // then -0.2 is a pass, and the stored -0.2 stops it counting again. An obstacle first seen
        // beside or behind the runner never counts.
        if (was == _ahead.end() || was->second <= 0.f || forward > 0.f) continue;
        if (std::abs(platform::Dot(d, side)) > passWidth || std::abs(d.y) > 3.f) continue;
        ++_passes;
        Reach(passSteps, _passes, &gameObject());
    }
    _ahead.swap(seen);
}

// --- pieces taking turns ------------------------------------------------------------------

void HideWhileActive::Apply() {
    platform::GameObject* t = target.get();
    if (!t) return;
    const platform::GameObject* w = whileActive.get();
    // An object that is switched on under a hidden parent counts as hidden here, so the target
    // shows. The target also shows when there is nothing to watch.
    const bool show = !(w && w->activeInHierarchy());
    if (t->activeSelf() != show) t->SetActive(show);
}

namespace {
const bool kRegistered = [] {
    using platform::Fields;
    platform::RegisterComponent<FireGaugeUi>("FireGaugeUi", [](Fields<FireGaugeUi>& f) {
        f.Field("gauge", &FireGaugeUi::gauge);
        f.Field("callout", &FireGaugeUi::callout);
        f.Field("calloutAnimation", &FireGaugeUi::calloutAnimation);
        f.Field("activeFx", &FireGaugeUi::activeFx);
    });
    platform::RegisterRecord<RunFeedback::Step>("RunFeedback.Step",
                                                [](Fields<RunFeedback::Step>& f) {
                                                    f.Field("count", &RunFeedback::Step::count);
                                                    f.Field("onReached",
                                                            &RunFeedback::Step::onReached);
                                                });
    platform::RegisterComponent<RunFeedback>("RunFeedback", [](Fields<RunFeedback>& f) {
        f.Field("streakGap", &RunFeedback::streakGap);
        f.Field("passWidth", &RunFeedback::passWidth);
        f.Field("cutSteps", &RunFeedback::cutSteps);
        f.Field("passSteps", &RunFeedback::passSteps);
    });
    platform::RegisterComponent<HideWhileActive>("HideWhileActive",
                                                 [](Fields<HideWhileActive>& f) {
                                                     f.Field("target", &HideWhileActive::target);
                                                     f.Field("whileActive",
                                                             &HideWhileActive::whileActive);
                                                 });
    return true;
}();
}  // namespace

}  // namespace twinblade
