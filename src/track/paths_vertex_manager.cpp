// Course building: chaining the legs, measuring them, the finish platform and the win.
#include "track/paths_vertex_manager.h"

#include <string_view>

#include "game/game_manager.h"
#include "platform/camera.h"
#include "platform/canvas.h"
#include "platform/content.h"
#include "platform/log.h"
#include "platform/loop.h"
#include "platform/render.h"
#include "track/path_noise.h"

namespace twinblade {

namespace {
// The descendant at a slash-separated path of child names, or null.
platform::Transform* FindPath(platform::Transform& from, std::string_view path) {
    // Takes one name per turn. A child that isn't found sets `at` to null and ends the loop, so a
    // gap at any level gives null; an empty path gives back the starting transform.
    platform::Transform* at = &from;
    while (at && !path.empty()) {
        const size_t slash = path.find('/');
        at = at->Find(path.substr(0, slash));
        // After the last name `slash` is npos, and npos + 1 would wrap to 0 and look up the same
        // name again, so the path is emptied instead.
        path = slash == std::string_view::npos ? std::string_view{} : path.substr(slash + 1);
    }
    return at;
}
}  // namespace

void PathsVertexManager::Awake() {
    if (releadPathsOnAwake) Relead();
}

const VertexPath* PathsVertexManager::LegPath(size_t i) const {
    // An index past the end gives null as well, so callers need one test for a bad index, a leg
    // without a holder and a holder without a path.
    PathVertex* holder = i < listPaths.size() ? listPaths[i].pathVertex.get() : nullptr;
    return holder ? holder->path() : nullptr;
}

void PathsVertexManager::Relead() {
    // BuildCourse adds to the total length instead of assigning it, so a rebuild has to start from
    // zero here.
    _totalPathLenght = 0.f;
    _pathDepasser = 0.f;
    _maxMultipleScore = 0;
    _maxObstacle = 0;
    _maxBonus = 0;
    // The wanted length has to be in the holder before BuildCourse calls PathCreated on it.
    // Holders that are not a PathNoise ignore `lenght`.
    for (auto& leg : listPaths)
        if (auto* noise = dynamic_cast<PathNoise*>(leg.pathVertex.get()))
            noise->pathTargetLenght = leg.lenght;
    StartRoutine(BuildCourse());
}

platform::Routine PathsVertexManager::BuildCourse() {
    // The width and the cleared flag are set on all holders before the wait, so a holder that
    // starts up during it already finds createOnStart off.
    for (auto& leg : listPaths) {
        if (PathVertex* holder = leg.pathVertex.get()) {
            holder->createOnStart = false;  // built here, in course order
            holder->pathWidht = pathWidht;
        }
    }
    co_await platform::wait::NextFrame();

    float minYBounds = 0.f;  // the lowest road height so far, carried from leg to leg
    for (size_t i = 0; i < listPaths.size(); ++i) {
        PathVertex* holder = listPaths[i].pathVertex.get();
        if (!holder) {
            platform::Log::Error("PathsVertexManager on '" + gameObject().name + "': leg " +
                                 std::to_string(i) + " has no path holder");
            // The leg after a skipped one finds no previous path and is built wherever its holder
            // stands.
            continue;
        }
        platform::Transform& placement = holder->transform();
        if (i == 0) {
            placement.SetPosition(StartPoint);
        } else if (holder != listPaths[i - 1].pathVertex.get()) {
            // Two legs in a row may share a holder. It is not moved then, since that would carry
            // it to its own end.
            if (const VertexPath* previous = LegPath(i - 1)) {
                // The previous leg was built in an earlier turn of this loop, so its end can be
                // read here.
                placement.SetPosition(previous->GetPointAtTime(1.f, EndOfPathInstruction::Stop));
                // Generated roads advance along their holder's local +X: turned by the previous
                // leg's end heading minus a quarter turn, +X carries straight on.
                const float yaw =
                    platform::EulerAngles(previous->GetRotation(1.f, EndOfPathInstruction::Stop)).y;
                // Only the heading is carried over, so the new leg starts without the pitch or
                // roll of the previous end. A heading of 0 (+Z) gives a yaw of -90, which swings
                // local +X onto +Z; a heading of 90 gives no turn.
                placement.SetRotation(platform::Euler(0.f, yaw - 90.f, 0.f));
            }
        }
        // Built after its placement and before the next turn, which reads this leg's end.
        holder->PathCreated(minYBounds);
    }

    // Final-flight legs don't count: legs of 100 (runner), 50 (flight) and 80 (finalFlight) give
    // 150. A holder listed twice counts twice.
    for (size_t i = 0; i < listPaths.size(); ++i)
        if (listPaths[i].pathType != PathType::finalFlight)
            if (const VertexPath* p = LegPath(i)) _totalPathLenght += p->length;
    co_await platform::wait::NextFrame();

    // Listeners can read the total length, but the finish platform is not yet made or moved and
    // the player index is not yet reset.
    onEndPathsCreated.Invoke();
    InstanteFinalPathObj();
    _playerPathIndex = 0;
}

void PathsVertexManager::InstanteFinalPathObj() {
    const VertexPath* last = listPaths.empty() ? nullptr : LegPath(listPaths.size() - 1);
    if (!last || last->NumPoints() == 0) {
        platform::Log::Error("PathsVertexManager on '" + gameObject().name +
                             "': no last leg to put the finish platform on");
        return;
    }
    // The empty path was turned away above, so this is a valid index.
    const int n = last->NumPoints() - 1;
    const platform::Quaternion own = transform().rotation();
    const platform::Vector3 point = last->GetPoint(n);
    const platform::Vector3 tangent = own * last->GetTangent(n);
    const platform::Vector3 normal = own * last->GetNormal(n);
    // Reduces the end of the road to a heading, so the platform doesn't follow its slope or bank.
    const float yaw = platform::EulerAngles(platform::LookRotation(tangent, normal)).y;

    // A rebuild moves and relabels the platform it already has, so the template is needed only
    // while there is none.
    if (!_endPlatform) {
        const platform::GameObject* source = _generatorEndPlatform.get();
        if (!source) {
            platform::Log::Error("PathsVertexManager on '" + gameObject().name +
                                 "': no finish platform template");
            return;
        }
        _endPlatform = &platform::Instantiate(*source);
    }
    platform::Transform& platformPlacement = _endPlatform->transform();
    // Parented before it is placed, so the change of parent cannot disturb the position and
    // rotation set next.
    platformPlacement.SetParent(&transform());
    platformPlacement.SetPosition(point);
    platformPlacement.SetRotation(platform::Euler(-90.f, yaw, 0.f));

    _endPlatformLabel = "x" + std::to_string(_maxMultipleScore);
    if (auto* label = _endPlatform->GetComponentInChildren<platform::Text>(true))
        label->text = _endPlatformLabel;
}

void PathsVertexManager::OnGUI() {
    platform::GameObject* finish = _endPlatform.get();
    auto* label = finish ? finish->GetComponentInChildren<platform::Text>() : nullptr;
    platform::Camera* camera = platform::Camera::main();
    if (!label || !camera) return;
    const platform::Vector3 view = camera->WorldToViewportPoint(label->transform().position());
    if (view.z <= camera->nearClipPlane) return;  // behind the camera
    const float width = static_cast<float>(platform::Screen::width());
    const float height = static_cast<float>(platform::Screen::height());
    const platform::Vector2 at{view.x * width, view.y * height};
    const float size = height / 12.f;
    platform::GUIStyle style;
    style.fontSize = static_cast<int>(size);
    style.textColor = label->color;
    style.alignment = platform::TextAnchor::MiddleCenter;
    // Viewport height grows upwards and GUI height downwards, hence `height - at.y`. At the middle
    // of a 1920 x 1080 screen, `size` is 90 and the box is 360 x 108 with its corner at (780,
    // 486), which centres it on (960, 540).
    platform::GUI::Label({at.x - 2.f * size, height - at.y - 0.6f * size, 4.f * size, 1.2f * size},
                         label->text, style);
}

void PathsVertexManager::PlayerChangePath() {
    // Meant to be called once for each leg left. Leaving the last leg does not advance the index,
    // so playerPathsVertexFollowed() still returns that leg after the win.
    const int next = _playerPathIndex + 1;
    if (next < static_cast<int>(listPaths.size())) {
        if (const VertexPath* p = LegPath(static_cast<size_t>(_playerPathIndex)))
            _pathDepasser += p->length;
        _playerPathIndex = next;
        return;
    }
    platform::Log::Info("Course won x" + std::to_string(_maxMultipleScore));
    // The game manager, the platform, its confetti child and the effect may each be absent; a
    // missing one skips its own step and no earlier one.
    if (GameManager* game = GameManager::instant.get()) game->Win(_maxMultipleScore);
    if (platform::GameObject* finish = _endPlatform.get())
        if (platform::Transform* confetti =
                FindPath(finish->transform(), "EndPlatform/Particles_Confettis"))
            if (auto* effect = confetti->gameObject().GetComponent<platform::ParticleEffect>())
                effect->Play(true);
}

namespace {
using platform::Fields;
// The lambda runs while statics are initialised, which registers the types without a call from
// elsewhere. The strings are the names content uses, so renaming a member must not change its
// string.
const bool kRegistered = [] {
    platform::RegisterEnum<PathType>("PathType",
                                     {{"runner", 0}, {"flight", 1}, {"finalFlight", 2}});
    platform::RegisterRecord<PathsVertexFollowed>(
        "PathsVertexFollowed", [](Fields<PathsVertexFollowed>& f) {
            f.Field("pathVertex", &PathsVertexFollowed::pathVertex);
            f.Field("pathType", &PathsVertexFollowed::pathType);
            f.Field("lenght", &PathsVertexFollowed::lenght);
            f.Field("speed", &PathsVertexFollowed::speed);
        });
    platform::RegisterComponent<PathsVertexManager>(
        "PathsVertexManager", [](Fields<PathsVertexManager>& f) {
            f.Field("releadPathsOnAwake", &PathsVertexManager::releadPathsOnAwake);
            f.Field("pathWidht", &PathsVertexManager::pathWidht);
            f.Field("listPaths", &PathsVertexManager::listPaths);
            f.Field("StartPoint", &PathsVertexManager::StartPoint);
            f.Field("startDistanceTravelled", &PathsVertexManager::startDistanceTravelled);
            f.Field("_generatorEndPlatform", &PathsVertexManager::_generatorEndPlatform);
        });
    return true;
}();
}  // namespace

}  // namespace twinblade
