// Arm IK: the swing routines and the hand goals set in the animation's IK pass.
#include "runner/ik_control.h"

#include <cmath>

#include "platform/animation.h"
#include "platform/content.h"
#include "platform/loop.h"
#include "runner/player.h"

namespace twinblade {

namespace {
// Blends each arm toward its sword target and back. OnAnimatorIK turns a cut request into a Swing
// routine, which moves that hand's progress from 0 to 1 and back over twice the cut duration; the
// same progress is the weight of the hand's position and rotation goals. The two hands keep
// separate routines and progress, so their swings can overlap.
float PingPong(float t, float length) {
    const float m = std::fmod(std::fabs(t), 2.f * length);
    return length - std::fabs(m - length);
}
}  // namespace

// Writes through the pointer across frames, so the float must outlive the routine; the callers
// pass a member.
platform::Routine IkControl::Swing(float* progress) {
    const Player* p = player.get();
    const float duration = p ? p->swordCutDuration : 0.1f;
    float elapsed = 0.f;
    const float start = platform::Time::time();
    *progress = 0.f;
    while (platform::Time::time() < start + 2.f * duration) {
        // Counted in cut durations: a 0.02 s frame in a 0.1 s cut adds 0.2. Past 1 the value folds
        // back, so 1.3 gives 0.7.
        elapsed += duration > 0.f ? platform::Time::deltaTime() / duration : 2.f;
        *progress = PingPong(elapsed, 1.f);
        co_await platform::wait::NextFrame();
    }
    *progress = 0.f;
    co_await platform::wait::NextFrame();
}

void IkControl::OnAnimatorIK(int) {
    Player* p = player.get();
    platform::Animator* animator = p ? p->playerAnimator.get() : nullptr;
    if (!animator) return;
    auto hand = [&](bool& request, platform::RoutineHandle& routine, float& progress,
                    const platform::Ref<platform::Transform>& target, platform::AvatarIKGoal goal) {
        if (request) {
            request = false;
            // The old routine must end first, or two would write the same progress.
            StopRoutine(routine);
            routine = StartRoutine(Swing(&progress));
        }
        // Set on every pass, so a finished swing leaves weight 0 and the hand follows the plain
        // animation again.
        animator->SetIKPositionWeight(goal, progress);
        animator->SetIKRotationWeight(goal, progress);
        if (const platform::Transform* t = target.get()) {
            animator->SetIKPosition(goal, t->position());
            animator->SetIKRotation(goal, t->rotation());
        }
    };
    hand(rightCut, _rightCutRoutine, _rightProgress, rightSwordCutTarget,
         platform::AvatarIKGoal::RightHand);
    hand(leftCut, _leftCutRoutine, _leftProgress, leftSwordCutTarget,
         platform::AvatarIKGoal::LeftHand);
}

namespace {
const bool kRegistered =
    platform::RegisterComponent<IkControl>("IkControl", [](platform::Fields<IkControl>& f) {
        f.Field("player", &IkControl::player);
        f.Field("rightSwordCutTarget", &IkControl::rightSwordCutTarget);
        f.Field("leftSwordCutTarget", &IkControl::leftSwordCutTarget);
    });
}  // namespace
}  // namespace twinblade
