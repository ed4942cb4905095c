// Animation controller, procedural rig and break display, and the phase that drives them.
#include "platform/animation.h"

#include <cmath>
#include <exception>

#include "platform/content.h"
#include "platform/log.h"
#include "platform/resources.h"

namespace platform {

// --- Animator ------------------------------------------------------------------------------

Animator::Parameter* Animator::Find(std::string_view name) {
    // The pointer leads into the parameters vector, so adding a parameter may leave it dangling.
    for (auto& p : parameters)
        if (p.name == name) return &p;
    return nullptr;
}

const Animator::Parameter* Animator::Find(std::string_view name) const {
    for (auto& p : parameters)
        if (p.name == name) return &p;
    return nullptr;
}

// isTrigger counts only when the parameter is new; an existing one keeps its kind. The reference
// holds until the next parameter is added.
Animator::Parameter& Animator::FindOrAdd(std::string_view name, bool isTrigger) {
    if (Parameter* p = Find(name)) return *p;
    parameters.push_back(Parameter{std::string(name), isTrigger, false});
    return parameters.back();
}

void Animator::SetBool(std::string_view name, bool value) {
    FindOrAdd(name, false).value = value;
}

// A name nobody has set reads as false and is not added.
bool Animator::GetBool(std::string_view name) const {
    const Parameter* p = Find(name);
    return p && p->value;
}

// Stays set until ConsumeTrigger or ResetTrigger clears it, however many frames pass. Setting it
// twice before that counts once.
void Animator::SetTrigger(std::string_view name) {
    FindOrAdd(name, true).value = true;
}

void Animator::ResetTrigger(std::string_view name) {
    if (Parameter* p = Find(name)) p->value = false;
}

// Looks without clearing, unlike ConsumeTrigger.
bool Animator::IsTriggerSet(std::string_view name) const {
    return GetBool(name);
}

// The first caller takes the trigger; another part asking for the same name later in the frame
// gets false.
bool Animator::ConsumeTrigger(std::string_view name) {
    Parameter* p = Find(name);
    if (!p || !p->value) return false;
    p->value = false;
    return true;
}

// A world position. It and its weight stay in force until set again, so a callback that wants to
// let go of the hand has to set the weight back to 0.
void Animator::SetIKPosition(AvatarIKGoal goal, const Vector3& position) {
    _ik[Index(goal)].position = position;
}
void Animator::SetIKRotation(AvatarIKGoal goal, const Quaternion& rotation) {
    _ik[Index(goal)].rotation = rotation;
}
void Animator::SetIKPositionWeight(AvatarIKGoal goal, float weight) {
    _ik[Index(goal)].positionWeight = Clamp01(weight);
}
void Animator::SetIKRotationWeight(AvatarIKGoal goal, float weight) {
    _ik[Index(goal)].rotationWeight = Clamp01(weight);
}

void Animator::OnEnable() {
    gameObject().engine().Service<AnimationSystem>().Add(*this);
}

// The system is looked up without being required, so an animator can still be disabled when there
// is none.
void Animator::OnDisable() {
    if (auto* s = gameObject().engine().FindService<AnimationSystem>()) s->Remove(*this);
}

AnimatedPart* Animator::PartAt(size_t i) {
    // Which of the object's components are parts is remembered by place and identity (slot
    // and generation): a type test for each component in every frame costs more than the rest.
    Component* c = gameObject().components()[i].get();
    // When a component is removed and the others move up, place i holds another identity and the
    // cast is done again. A component that is no part is remembered too, as null.
    if (i < _parts.size() && _parts[i].slot == c->slotIndex() &&
        _parts[i].generation == c->slotGeneration())
        return _parts[i].part;
    if (i >= _parts.size()) _parts.resize(i + 1);
    _parts[i] = {c->slotIndex(), c->slotGeneration(), dynamic_cast<AnimatedPart*>(c)};
    return _parts[i].part;
}

// The order matters: Animate writes the pose, OnAnimatorIK lets components set goals for it, and
// ApplyIK then bends the arms toward those goals. Solving earlier would be lost, since Animate
// overwrites the arm rotations. speed scales the time of the parts only.
void Animator::Evaluate(float dt) {
    GameObject& go = gameObject();
    // Index loops: a callback may add components to this object.
    const auto& comps = go.components();
    for (size_t i = 0; i < comps.size(); ++i)
        if (auto* part = PartAt(i); part && comps[i]->enabled()) part->Animate(*this, dt * speed);
    for (size_t i = 0; i < comps.size(); ++i) {
        Component* c = comps[i].get();
        if (!c->enabled()) continue;
        // A callback that throws is reported, and the remaining components and the IK step still
        // run this frame.
        try {
            c->OnAnimatorIK(0);
        } catch (...) {
            Engine::ReportException(c, "OnAnimatorIK");
        }
    }
    for (size_t i = 0; i < comps.size(); ++i)
        if (auto* part = PartAt(i); part && comps[i]->enabled()) part->ApplyIK(*this);
}

// --- ProceduralRig ---------------------------------------------------------------------------

void ProceduralRig::Awake() {
    // The rest pose is taken once, so the body and hands must still stand as authored here.
    // Animate builds each frame's pose from it instead of from the last frame's, which keeps
    // offsets from adding up.
    if (Transform* b = body.get()) {
        _bodyRest = b->localPosition;
        _bodyRestRotation = b->localRotation;
    }
    if (Transform* h = leftHand.get()) _leftHandRest = h->localRotation;
    if (Transform* h = rightHand.get()) _rightHandRest = h->localRotation;
}

// Smoothstep: slow at both ends and half way at 0.5. A blend of 0.25 gives 0.0625 * 2.5, about
// 0.16.
float ProceduralRig::victoryWeight() const {
    const float t = Clamp01(_victoryBlend);
    return t * t * (3.f - 2.f * t);
}

void ProceduralRig::Animate(Animator& animator, float dt) {
    const bool running = animator.GetBool("Run");
    // Six per second: the run fades in or out in a sixth of a second.
    _runBlend = running ? std::min(1.f, _runBlend + dt * 6.f) : std::max(0.f, _runBlend - dt * 6.f);
    // strideFrequency is in full cycles per second. The phase is wrapped at a full turn so it
    // stays small, and it stands still once the run has faded out.
    if (_runBlend > 0.f) _phase = std::fmod(_phase + dt * strideFrequency * 6.2831853f, 6.2831853f);
    // A new trigger during a roll starts the turn over.
    if (animator.ConsumeTrigger("Roll")) _rollTime = 0.f;

    const float s = std::sin(_phase) * _runBlend;
    // Sets the rotation outright, so nothing accumulates, and a limb's authored local rotation is
    // replaced.
    auto swing = [](Transform* t, float degrees) {
        if (t) t->localRotation = Euler(degrees, 0.f, 0.f);
    };
    // Each arm swings against the leg on its own side.
    swing(leftLeg.get(), s * legSwing);
    swing(rightLeg.get(), -s * legSwing);
    swing(leftUpperArm.get(), -s * armSwing);
    swing(rightUpperArm.get(), s * armSwing);
    // Forearms bend forward a little while running, as runners hold them.
    swing(leftForearm.get(), -25.f * _runBlend);
    swing(rightForearm.get(), -25.f * _runBlend);

    if (Transform* b = body.get()) {
        // The absolute sine peaks twice per cycle, so the body rises once for each step.
        b->localPosition = _bodyRest + vec3::up * (std::abs(std::sin(_phase)) * bob * _runBlend);
        Quaternion q = _bodyRestRotation;
        // A negative time means no roll is under way.
        if (_rollTime >= 0.f) {
            _rollTime += dt;
            // With a duration of 0.5 s, 0.125 s into the roll gives t = 0.25 and a turn of 90
            // degrees. At the end q is the plain rest rotation, so no leftover angle remains.
            const float t = rollDuration > 0.f ? _rollTime / rollDuration : 1.f;
            if (t >= 1.f)
                _rollTime = -1.f;
            else
                q = q * Euler(360.f * t, 0.f, 0.f);
        }
        b->localRotation = q;
    }
    if (Transform* h = head.get()) h->localRotation = Euler(-4.f * s, 0.f, 0.f);

    const bool victory = animator.GetBool("Victory");
    const float step = victoryBlendTime > 0.f ? dt / victoryBlendTime : 1.f;
    _victoryBlend = victory ? std::min(1.f, _victoryBlend + step) : std::max(0.f, _victoryBlend - step);
    const float w = victoryWeight();
    // Running does not write the hands, so they are put back here after a victory. The arms need
    // no such step, as the swings above set them every frame. Clearing the hop time makes the next
    // hop start from the ground.
    if (w <= 0.f) {
        _hopTime = 0.f;
        if (Transform* h = leftHand.get()) h->localRotation = _leftHandRest;
        if (Transform* h = rightHand.get()) h->localRotation = _rightHandRest;
        return;
    }
    // Arms out and up in a V, a little forward, forearms nearly straight; the hands turn their
    // forward axis along the forearm, away from the elbow.
    auto raise = [&](Transform* upper, Transform* fore, Transform* hand, const Quaternion& rest,
                     float side) {
        // side is -1 for the left arm and 1 for the right, which mirrors the raise outward.
        const Quaternion up = AngleAxis(side * victoryArmAngle, vec3::forward) *
                              AngleAxis(-12.f, vec3::right);
        if (upper) upper->localRotation = Slerp(upper->localRotation, up, w);
        if (fore) fore->localRotation = Slerp(fore->localRotation, Euler(-10.f, 0.f, 0.f), w);
        // Blends from the stored rest, not from the current rotation as the arms do: nothing
        // resets the hand each frame, so it would creep to the full pose at any weight.
        if (hand) hand->localRotation = Slerp(rest, AngleAxis(90.f, vec3::right), w);
    };
    raise(leftUpperArm.get(), leftForearm.get(), leftHand.get(), _leftHandRest, -1.f);
    raise(rightUpperArm.get(), rightForearm.get(), rightHand.get(), _rightHandRest, 1.f);
    if (Transform* h = head.get()) h->localRotation = Slerp(h->localRotation, Euler(-12.f, 0.f, 0.f), w);
    // Once the legs have stopped, a hop for joy.
    const float still = 1.f - _runBlend;
    // The hop grows as the run fades out, and its clock starts only once the run has begun to
    // fade.
    if (still > 0.f) {
        _hopTime += dt;
        if (Transform* b = body.get()) {
            // The sine's absolute value touches zero victoryHopFrequency times a second; at 2 the
            // character lands every half second.
            const float hop = std::abs(std::sin(_hopTime * victoryHopFrequency * 3.14159265f));
            // Added to the position written earlier in this call, so the hop does not pile up over
            // frames.
            b->localPosition += vec3::up * (hop * victoryHop * w * still);
        }
    }
}

// Two-bone solve: shoulder, elbow and hand form a triangle with known sides a and b, and the law
// of cosines gives the angle at the shoulder. Only the goal's position is used, not its rotation.
void ProceduralRig::SolveArm(Animator& animator, AvatarIKGoal goal, Transform* upper,
                             Transform* fore) {
    const float w = animator.GetIKPositionWeight(goal);
    if (w <= 0.f || !upper || !fore) return;
    const float a = upperArmLength, b = forearmLength;
    const Vector3 shoulder = upper->position();
    // The hand's place is worked out from the forearm, whose length runs along its local down
    // axis. forearmLength and upperArmLength must therefore fit the model, or the hand misses its
    // goal.
    const Vector3 hand = fore->position() + fore->rotation() * (vec3::down * b);
    // The weight moves the target, not the angles: at 0.5 the hand reaches for the point half way
    // between its animated place and the goal.
    const Vector3 target = Lerp(hand, animator.GetIKPosition(goal), w);
    Vector3 toTarget = target - shoulder;
    float d = Magnitude(toTarget);
    // A target on the shoulder gives no direction, and the division below would fail; the animated
    // pose stays.
    if (d < 1e-4f) return;
    const Vector3 dir = toTarget / d;
    // Keeps the triangle possible. With a = 0.3 and b = 0.25, d stays between 0.051 and 0.549. The
    // margin also keeps d above zero when both lengths are equal.
    d = std::clamp(d, std::abs(a - b) + 1e-3f, a + b - 1e-3f);
    // Elbows bend toward the character's back.
    const Transform& root = transform();
    Vector3 axis = Normalize(Cross(dir, -root.forward()));
    // A target straight ahead or straight behind makes the cross product vanish; the character's
    // right is then used as the bend axis.
    if (SqrMagnitude(axis) < 1e-6f) axis = root.right();
    // With a, b and d all 0.3 this is 0.09 / 0.18 = 0.5, an angle of 60 degrees. The clamp keeps
    // rounding from pushing acos out of its range.
    const float cosA = std::clamp((a * a + d * d - b * b) / (2.f * a * d), -1.f, 1.f);
    const Vector3 upperDir = AngleAxis(std::acos(cosA) * Rad2Deg, axis) * dir;
    const Vector3 elbow = shoulder + upperDir * a;
    // A goal out of reach: the arm points at it, stretched as far as it goes.
    const Vector3 foreDir = Normalize(shoulder + dir * d - elbow);

    const Quaternion ru = upper->rotation();
    // Applied in front of the present world rotation, this turns the bone's down axis onto the new
    // direction by the shortest way and keeps the twist the animation gave it.
    upper->SetRotation(FromToRotation(ru * vec3::down, upperDir) * ru);
    // Read only after the upper arm has turned, because a forearm parented to it has turned along.
    const Quaternion rf = fore->rotation();
    fore->SetRotation(FromToRotation(rf * vec3::down, foreDir) * rf);
}

void ProceduralRig::ApplyIK(Animator& animator) {
    SolveArm(animator, AvatarIKGoal::LeftHand, leftUpperArm.get(), leftForearm.get());
    SolveArm(animator, AvatarIKGoal::RightHand, rightUpperArm.get(), rightForearm.get());
}

// --- BreakDisplay ----------------------------------------------------------------------------

void BreakDisplay::FinishBreak() {
    if (Transform* t = parts[_broken].get()) {
        t->gameObject().SetActive(false);
        t->localScale = _scale;
    }
    ++_broken;
    _shrink = -1.f;
}

void BreakDisplay::Animate(Animator& animator, float dt) {
    const int n = static_cast<int>(parts.size());
    // Several triggers set before this frame break one part only. With no part left the trigger is
    // still consumed.
    if (animator.ConsumeTrigger("Break")) {
        if (_shrink >= 0.f) FinishBreak();  // a break still shrinking ends at once
        if (_broken < n) {
            _shrink = 0.f;
            if (Transform* t = parts[_broken].get()) _scale = t->localScale;
        }
    }
    // Either no part is shrinking or all are gone.
    if (_shrink < 0.f || _broken >= n) return;
    _shrink += dt;
    const float k = breakDuration > 0.f ? _shrink / breakDuration : 1.f;
    if (k >= 1.f) {
        FinishBreak();
    } else if (Transform* t = parts[_broken].get()) {
        // A little pop before it shrinks away.
        const float pop = k < 0.3f ? 1.f + k : 1.3f * (1.f - (k - 0.3f) / 0.7f);
        // Measured from the stored scale, so the factors do not multiply over frames. At k = 0.15
        // the part is at 1.15 of its size, at 0.3 it peaks at 1.3, at 0.65 it is back to 0.65, and
        // it reaches 0 at the end.
        t->localScale = _scale * pop;
    }
}

// --- clips -------------------------------------------------------------------------------------

Vector3 ClipCurve::Sample(float t) const {
    // Outside its keys a curve holds its first or last value, and with no keys it is zero. The
    // search relies on keys being in time order, which the loader checks.
    if (keys.empty()) return Vector3(0.f);
    if (t <= keys.front().time) return keys.front().value;
    if (t >= keys.back().time) return keys.back().value;
    for (size_t i = 1; i < keys.size(); ++i) {
        const ClipKey& b = keys[i];
        // Stops at the first key at or after t. Of two keys with the same time, the first gives
        // the value at that moment and the second takes over just after, which makes a jump.
        if (t > b.time) continue;
        const ClipKey& a = keys[i - 1];
        // On/off properties are not blended: the earlier key holds until the next one is reached.
        if (property == ClipProperty::Active || property == ClipProperty::Interactable)
            return t >= b.time ? b.value : a.value;
        const float span = b.time - a.time;
        const float k = span > 0.f ? (t - a.time) / span : 1.f;
        return a.value + (b.value - a.value) * k;
    }
    return keys.back().value;
}

float AnimationClip::Length() const {
    // A negative length means it was not given; the clip then ends with its last key or event,
    // whichever is later. A length of 0 is taken as it stands.
    if (length >= 0.f) return length;
    float end = 0.f;
    for (const auto& c : curves)
        if (!c.keys.empty()) end = std::max(end, c.keys.back().time);
    for (const auto& e : events) end = std::max(end, e.time);
    return end;
}

namespace {
// An empty path is the root itself. "A/B" looks for A under the root, then B under A, and one
// missing step makes the whole result null.
GameObject* FindPath(GameObject& root, const std::string& path) {
    if (path.empty()) return &root;
    Transform* t = &root.transform();
    size_t start = 0;
    while (t && start <= path.size()) {
        const size_t slash = path.find('/', start);
        const std::string part =
            path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        t = t->Find(part);
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    return t ? &t->gameObject() : nullptr;
}
}  // namespace

void ClipPlayer::Bind() {
    _targets.clear();
    if (!clip) return;
    _targets.reserve(clip->curves.size());
    for (const auto& c : clip->curves) {
        GameObject* g = FindPath(gameObject(), c.path);
        if (!g)
            Log::Warning("ClipPlayer on '" + gameObject().name + "': clip '" + clip->name +
                         "' animates missing object '" + c.path + "'");
        // A missing object still gets an empty entry, because _targets is matched to the curves by
        // position.
        _targets.push_back(Ref<GameObject>(g));
    }
}

void ClipPlayer::Play() {
    if (!clip) return;
    if (_targets.size() != clip->curves.size()) Bind();
    _playing = true;
    // Starts from the beginning even if the clip was already playing, and shows the first pose at
    // once instead of waiting for the next animation phase.
    _time = 0.f;
    Sample(0.f);
    // Events at time 0 fire on play.
    for (const auto& e : clip->events)
        if (e.time <= 0.f) Fire(e);
}

// Leaves the pose as it is and fires nothing.
void ClipPlayer::Stop() {
    _playing = false;
}

// Writes the pose at time t and fires no events.
void ClipPlayer::Sample(float t) {
    if (!clip) return;
    if (_targets.size() != clip->curves.size()) Bind();
    for (size_t i = 0; i < clip->curves.size(); ++i) {
        GameObject* g = _targets[i].get();
        if (!g) continue;
        const ClipCurve& c = clip->curves[i];
        const Vector3 v = c.Sample(t);
        Transform& tr = g->transform();
        switch (c.property) {
            case ClipProperty::LocalPosition:
                tr.localPosition = v;
                break;
            case ClipProperty::LocalEulerAngles:
                tr.SetLocalEulerAngles(v);
                break;
            case ClipProperty::LocalScale:
                tr.localScale = v;
                break;
            case ClipProperty::Active:
                // The player's own object is left alone: once inactive it would no longer be
                // advanced, and the clip could not switch it on again.
                if (g != &gameObject()) g->SetActive(v.x >= 0.5f);
                break;
            case ClipProperty::Alpha:
                // A group takes precedence, as it fades its whole subtree; a lone graphic changes
                // only its own colour's alpha.
                if (auto* group = g->GetComponent<CanvasGroup>())
                    group->alpha = v.x;
                else if (auto* graphic = g->GetComponent<Graphic>())
                    graphic->color.a = v.x;
                break;
            case ClipProperty::Scale:
                // A flat scale for interface objects: the z of the key is ignored and set to 1.
                tr.localScale = Vector3(v.x, v.y, 1.f);
                break;
            case ClipProperty::AnchoredPosition:
                if (auto* rt = g->GetComponent<RectTransform>())
                    rt->anchoredPosition = Vector2(v.x, v.y);
                break;
            case ClipProperty::Interactable:
                if (auto* group = g->GetComponent<CanvasGroup>()) group->interactable = v.x >= 0.5f;
                break;
        }
    }
}

void ClipPlayer::Advance(float dt) {
    if (!_playing || !clip) return;
    const float len = clip->Length();
    const float before = _time;
    _time += dt;
    bool wrapped = false;
    if (_time >= len) {
        if (clip->loop && len > 0.f) {
            // With a length of 2, a time of 1.9 and a step of 0.3, playback goes on at 0.2. Events
            // after 1.9 and those up to 0.2 then count as passed, while one at 1.0 does not.
            _time = std::fmod(_time, len);
            wrapped = true;
        } else {
            // Stops exactly at the end, so the last pose is shown in full and events at the very
            // end still fire. Playing is switched off before they do, so an event that calls Play
            // is not undone here.
            _time = len;
            _playing = false;
        }
    }
    // The pose comes before the events, so the operations they call see this frame's state.
    Sample(_time);
    // Each event fires once as playback passes it: (before, now], across a loop's wrap.
    for (const auto& e : clip->events) {
        // Events at time 0 belong to Play and do not fire again on a wrap.
        const bool passed = wrapped ? (e.time > before || e.time <= _time) && e.time > 0.f
                                    : e.time > before && e.time <= _time;
        if (!passed) continue;
        Fire(e);
        if (!gameObject().activeInHierarchy()) break;  // an event hid the player
    }
}

// The target is looked up at each firing, so it may be created after the clip was bound. A missing
// one costs a warning, and playback goes on.
void ClipPlayer::Fire(const ClipEvent& e) {
    if (GameObject* g = FindPath(gameObject(), e.target))
        e.operation.Invoke(g);
    else
        Log::Warning("ClipPlayer on '" + gameObject().name + "': event target '" + e.target +
                     "' not found");
}

void ClipPlayer::OnEnable() {
    gameObject().engine().Service<AnimationSystem>().Add(*this);
    // Runs at every enabling, so switching the object off and on starts the clip again.
    if (playAutomatically) Play();
}

void ClipPlayer::OnDisable() {
    if (auto* s = gameObject().engine().FindService<AnimationSystem>()) s->Remove(*this);
}

// --- AnimationSystem ---------------------------------------------------------------------------

template <class T>
void AnimationSystem::Enlist(std::vector<Ref<T>>& list, T& item) {
    const auto at = static_cast<size_t>(item._listed);
    // _listed is only a hint: the entry at that place must really be this item. This keeps a
    // component from being listed, and so advanced, twice in a frame.
    if (item._listed >= 0 && at < list.size() && list[at].get() == &item) return;  // listed
    // Grows in large steps: room for at least 8, then 24, then 56 entries.
    if (list.capacity() == list.size()) list.reserve(list.size() * 2 + 8);
    item._listed = static_cast<int>(list.size());
    list.push_back(Ref<T>(&item));
}

template <class T>
void AnimationSystem::Delist(std::vector<Ref<T>>& list, T& item) {
    // A copy of a listed component carries the original's place: the entry must be its own.
    const auto at = static_cast<size_t>(item._listed);
    // The entry is emptied, not erased. A component may be disabled in the middle of OnAnimation,
    // and erasing would shift the ones after it and make the loop skip one.
    if (item._listed >= 0 && at < list.size() && list[at].get() == &item) list[at].Reset();
    item._listed = -1;
}

template <class T>
void AnimationSystem::Compact(std::vector<Ref<T>>& list) {
    std::erase_if(list, [](const Ref<T>& r) { return !r; });
    // Every place has changed, and Enlist and Delist depend on _listed matching it.
    for (size_t i = 0; i < list.size(); ++i) list[i]->_listed = static_cast<int>(i);
}

void AnimationSystem::Add(Animator& a) {
    Enlist(_animators, a);
}

void AnimationSystem::Remove(Animator& a) {
    Delist(_animators, a);
}

void AnimationSystem::Add(ClipPlayer& p) {
    Enlist(_players, p);
}

void AnimationSystem::Remove(ClipPlayer& p) {
    Delist(_players, p);
}

// Clip players go first, so a parameter set by a clip event reaches the animators in the same
// frame. The loops go by index and read the size anew, since a callback may enlist more items
// while they run. The time is scaled, so everything here stands still at time scale 0.
void AnimationSystem::OnAnimation() {
    const float dt = Time::deltaTime();
    bool stale = false;
    for (size_t i = 0; i < _players.size(); ++i) {
        ClipPlayer* p = _players[i].get();
        if (!p) {
            stale = true;
            continue;
        }
        if (p->isActiveAndEnabled()) p->Advance(dt);
    }
    // Done after the loop, when no index is in use, and only if an empty entry was met. One
    // emptied behind the loop's position waits for the next frame.
    if (stale) Compact(_players);
    stale = false;
    for (size_t i = 0; i < _animators.size(); ++i) {
        Animator* a = _animators[i].get();
        if (!a) {
            stale = true;
            continue;
        }
        if (a->isActiveAndEnabled()) a->Evaluate(dt);
    }
    if (stale) Compact(_animators);
}

namespace {
// Runs during static initialisation, so the types can be loaded by name before any of them is
// used.
const bool kRegistered = [] {
    RegisterRecord<Animator::Parameter>("AnimatorParameter", [](Fields<Animator::Parameter>& f) {
        f.Field("name", &Animator::Parameter::name);
        f.Field("isTrigger", &Animator::Parameter::isTrigger);
        f.Field("value", &Animator::Parameter::value);
    });
    RegisterComponent<Animator>("Animator", [](Fields<Animator>& f) {
        f.Field("parameters", &Animator::parameters);
        f.Field("speed", &Animator::speed);
    });
    RegisterComponent<ProceduralRig>("ProceduralRig", [](Fields<ProceduralRig>& f) {
        f.Field("body", &ProceduralRig::body);
        f.Field("head", &ProceduralRig::head);
        f.Field("leftHand", &ProceduralRig::leftHand);
        f.Field("rightHand", &ProceduralRig::rightHand);
        f.Field("victoryBlendTime", &ProceduralRig::victoryBlendTime);
        f.Field("victoryArmAngle", &ProceduralRig::victoryArmAngle);
        f.Field("victoryHop", &ProceduralRig::victoryHop);
        f.Field("victoryHopFrequency", &ProceduralRig::victoryHopFrequency);
        f.Field("leftUpperArm", &ProceduralRig::leftUpperArm);
        f.Field("leftForearm", &ProceduralRig::leftForearm);
        f.Field("rightUpperArm", &ProceduralRig::rightUpperArm);
        f.Field("rightForearm", &ProceduralRig::rightForearm);
        f.Field("leftLeg", &ProceduralRig::leftLeg);
        f.Field("rightLeg", &ProceduralRig::rightLeg);
        f.Field("upperArmLength", &ProceduralRig::upperArmLength);
        f.Field("forearmLength", &ProceduralRig::forearmLength);
        f.Field("strideFrequency", &ProceduralRig::strideFrequency);
        f.Field("legSwing", &ProceduralRig::legSwing);
        f.Field("armSwing", &ProceduralRig::armSwing);
        f.Field("bob", &ProceduralRig::bob);
        f.Field("rollDuration", &ProceduralRig::rollDuration);
    });
    // These names are what clip files write for a curve's property; changing one breaks the files
    // that use it.
    RegisterEnum<ClipProperty>("ClipProperty", {{"localPosition", 0},
                                                {"localEulerAngles", 1},
                                                {"localScale", 2},
                                                {"active", 3},
                                                {"alpha", 4},
                                                {"scale", 5},
                                                {"anchoredPosition", 6},
                                                {"interactable", 7}});
    RegisterRecord<ClipKey>("ClipKey", [](Fields<ClipKey>& f) {
        f.Field("time", &ClipKey::time);
        // A number for single values (alpha, active, interactable), an array for vectors.
        f.Custom("value", [](ClipKey& k, const Json& j, LoadContext& ctx) {
            // A single value goes into x, which is where Sample in ClipPlayer reads alpha, active
            // and interactable.
            if (j.is_number()) {
                Codec<float>::Read(k.value.x, j, ctx);
            } else if (j.is_boolean()) {
                // true becomes 1 and false 0, on either side of the 0.5 threshold used on
                // playback.
                k.value.x = j.get<bool>() ? 1.f : 0.f;
            } else if (j.is_array() && j.size() == 2) {
                Vector2 v;
                Codec<Vector2>::Read(v, j, ctx);
                k.value = Vector3(v, 0.f);
            } else {
                Codec<Vector3>::Read(k.value, j, ctx);
            }
        });
    });
    RegisterRecord<ClipCurve>("ClipCurve", [](Fields<ClipCurve>& f) {
        f.Field("path", &ClipCurve::path);
        f.Field("property", &ClipCurve::property);
        f.Custom("keys", [](ClipCurve& c, const Json& j, LoadContext& ctx) {
            Codec<std::vector<ClipKey>>::Read(c.keys, j, ctx);
            // Equal times are allowed, as they make a jump; only a step back in time is refused,
            // since ClipCurve::Sample and Length count on the last key being the latest.
            for (size_t i = 1; i < c.keys.size(); ++i)
                if (c.keys[i].time < c.keys[i - 1].time) {
                    // Puts the key's index into the error's location.
                    auto scope = ctx.Push(i);
                    ctx.Fail("keys must be in time order");
                }
        });
    });
    RegisterRecord<AnimationClip>("AnimationClip", [](Fields<AnimationClip>& f) {
        f.Field("name", &AnimationClip::name);
        f.Field("length", &AnimationClip::length);
        f.Field("loop", &AnimationClip::loop);
        f.Field("curves", &AnimationClip::curves);
        // Each event: its time, the object under the player it calls (found at play time), and
        // the bound operation's name and argument.
        f.Custom("events", [](AnimationClip& c, const Json& j, LoadContext& ctx) {
            if (!j.is_array()) ctx.Fail("expected an array, got " + std::string(JsonKindName(j)));
            c.events.assign(j.size(), ClipEvent{});
            for (size_t i = 0; i < j.size(); ++i) {
                auto scope = ctx.Push(i);
                const Json& e = j[i];
                if (!e.is_object()) ctx.Fail("expected an event object");
                // Collects the operation's own fields, so the time and target are not passed on to
                // its codec.
                Json op = Json::object();
                for (auto it = e.begin(); it != e.end(); ++it) {
                    auto field = ctx.Push(it.key());
                    if (it.key() == "time")
                        Codec<float>::Read(c.events[i].time, it.value(), ctx);
                    else if (it.key() == "target")
                        Codec<std::string>::Read(c.events[i].target, it.value(), ctx);
                    else if (it.key() == "method" || it.key() == "argument")
                        op[it.key()] = it.value();
                    else
                        ctx.Fail("unknown field '" + it.key() + "' of a clip event");
                }
                // Read after the loop, so the fields of an event may come in any order.
                Codec<BoundOperation>::Read(c.events[i].operation, op, ctx);
            }
        });
    });
    Resources::RegisterType<AnimationClip>(
        "animation clip", {".json"},
        [](const std::filesystem::path& file, const std::string& name) {
            const std::string display = name + ".json";
            auto clip = std::make_shared<AnimationClip>();
            ReadRecord(*clip, ParseJsonFile(file.string(), display), display);
            // A clip that names itself keeps that name; otherwise one loaded as "ui/open" is
            // called "open", which is how the warnings refer to it.
            if (clip->name.empty()) clip->name = std::filesystem::path(name).filename().string();
            return clip;
        });
    RegisterComponent<ClipPlayer>("ClipPlayer", [](Fields<ClipPlayer>& f) {
        f.Field("clip", &ClipPlayer::clip);
        f.Field("playAutomatically", &ClipPlayer::playAutomatically);
    });
    // Parts break in the order they are listed here, one per trigger.
    RegisterComponent<BreakDisplay>("BreakDisplay", [](Fields<BreakDisplay>& f) {
        f.Field("parts", &BreakDisplay::parts);
        f.Field("breakDuration", &BreakDisplay::breakDuration);
    });
    return true;
}();
}  // namespace

}  // namespace platform
