// Course rider: first leg, hand-over from leg to leg, the end of the course.
#include "track/course_rider.h"

#include "game/game_manager.h"
#include "platform/content.h"

namespace twinblade {

void CourseRider::Awake() {
    if (!follower) follower = GetComponent<PathFollower>();
    if (PathsVertexManager* c = course.get())
        c->onEndPathsCreated.Subscribe(*this, [this] { OnCourseBuilt(); });
}

void CourseRider::OnDestroy() {
    if (PathsVertexManager* c = course.get()) c->onEndPathsCreated.Unsubscribe(*this);
}

void CourseRider::OnCourseBuilt() {
    PathFollower* f = follower.get();
    PathsVertexManager* c = course.get();
    if (!f || !c || c->listPaths.empty()) return;
    // A course is a level of its own: it starts once its roads are built.
    if (GameManager* game = GameManager::instant.get())
        if (!GameManager::GameStart()) game->StarLevel(0, 0);
    // The manager sets its leg index to 0 right after this notification.
    f->pathV = c->listPaths.front().pathVertex.get();
    f->distanceTravelled = 0.f;
    f->speed = speed;
    f->move = true;
    _riding = true;
    _finished = false;
}

void CourseRider::LateUpdate() {
    PathFollower* f = follower.get();
    PathsVertexManager* c = course.get();
    if (!_riding || !f || !c || !f->start() || f->timer() < 1.f) return;
    Path* holder = f->pathV.get();
    const VertexPath* leg = holder ? holder->path() : nullptr;
    const float beyond = leg ? f->distanceTravelled - leg->length : 0.f;
    const int before = c->playerPathIndex();
    c->PlayerChangePath();
    if (c->playerPathIndex() == before) {  // that was the last leg
        f->move = false;
        _riding = false;
        _finished = true;
        return;
    }
    f->pathV = c->playerPathsVertexFollowed().pathVertex.get();
    f->distanceTravelled = beyond;
    f->Follow();
}

namespace {
const bool kRegistered =
    platform::RegisterComponent<CourseRider>("CourseRider", [](platform::Fields<CourseRider>& f) {
        f.Field("course", &CourseRider::course);
        f.Field("follower", &CourseRider::follower);
        f.Field("speed", &CourseRider::speed);
    });
}  // namespace

}  // namespace twinblade
