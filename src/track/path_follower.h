// Places its object on a path holder's sampled path at a travelled distance and, while told to
// move, advances that distance by its speed. It rides upright along the road: its right axis
// lies along the path normal and its up axis is direction x normal.
#pragma once

#include "platform/math.h"
#include "track/notification.h"
#include "track/use_path.h"
#include "track/vertex_path.h"

namespace twinblade {

// The path rotation at a point turned 90 degrees about its forward axis: forward along the
// road, right along the path normal (the orientation every path rider takes).
Quaternion RiderRotation(const Quaternion& pathRotation);

class PathFollower : public UsePath {
  public:
    Notification onStartFollower;  // raised once, when first placed on its path
    float speed = 0.f;
    float distanceTravelled = 0.f;
    float ySet = 0.f;  // offset along the follower's up axis
    float xSet = 0.f;  // offset along the follower's right axis
    bool move = false;
    bool closestOnPath = false;  // authoring flag
    bool smouthRotation = false;
    float dampping = 0.f;  // rotation blend rate per second
    EndOfPathInstruction endOfPathInstruction = EndOfPathInstruction::Stop;
    Quaternion angles = platform::kIdentity;

    // Takes the first active path holder in the scene when none is set.
    void Awake() override;
    // Start-up step: waits for a path holder that has no path yet, or places itself now.
    void Start() override;
    // A follower still unplaced whose holder was set or replaced after its start-up step runs
    // that step again, so it rides from the frame it is given a path.
    void Update() override;

    // Places the object at distance d; returns d / length (not clamped).
    float Follow(float d, bool smouth);
    float Follow() { return Follow(distanceTravelled, false); }
    // Advances by speed x frame time and places the object.
    virtual void FollowPath();
    // First placement on the path, then stops listening for path updates.
    void OnPathCreated();
    // Continues from the current path's closest point to the object.
    void OnPathChanged();
    void Move(bool beul) { move = beul; }

    bool start() const { return _start; }
    void start(bool value) { _start = value; }
    float timer() const { return _timer; }

  protected:
    // The start-up step proper; a subclass that places itself differently overrides it.
    virtual void StartUp();
    // Called when the awaited holder announces its first path; places the follower.
    virtual void OnPathArrived() { OnPathCreated(); }

    bool _start = false;
    float _timer = 0.f;

  private:
    void StopListening();
    platform::Ref<Path> _listeningTo;  // the holder whose pathUpdated we wait for
    platform::Ref<Path> _startedWith;  // the holder the last start-up step saw
};

template <class T>
void BindPathFollowerFields(platform::Fields<T>& f) {
    BindUsePathFields(f);
    f.template Field<float>("speed", &T::speed);
    f.template Field<float>("distanceTravelled", &T::distanceTravelled);
    f.template Field<float>("ySet", &T::ySet);
    f.template Field<float>("xSet", &T::xSet);
    f.template Field<bool>("move", &T::move);
    f.template Field<bool>("closestOnPath", &T::closestOnPath);
    f.template Field<bool>("smouthRotation", &T::smouthRotation);
    f.template Field<float>("dampping", &T::dampping);
    f.template Field<EndOfPathInstruction>("endOfPathInstruction", &T::endOfPathInstruction);
    f.template Field<Quaternion>("angles", &T::angles);
}

}  // namespace twinblade
