// Shared set-up of the track tests: a fresh engine per test, shared statics put back after it,
// and a code-built road holder that, like the generated roads, can build one frame late.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "game/level_manager.h"
#include "platform/log.h"
#include "platform/loop.h"
#include "platform/random.h"
#include "platform/routine.h"
#include "track/bezier_path.h"
#include "track/path_vertex.h"
#include "track/vertex_path.h"

namespace twinblade::testing {

using platform::Quaternion;
using platform::Vector3;

// Road holder for tests: samples an automatic spline through `anchors`, the way generated roads
// are sampled (max angle error 0.3, min vertex distance 1).
class TestRoad : public PathVertex {
  public:
    std::vector<Vector3> anchors;
    bool waitOneFrame = false;  // as the noise road does
    int builds = 0;

    void PathCreated() override {
        if (waitOneFrame) {
            StartRoutine(BuildNextFrame());
        } else {
            float minY = 0.f;
            PathCreated(minY);
        }
    }
    void PathCreated(float& minYBounds) override {
        vertexPath = std::make_shared<VertexPath>(
            BezierPath(anchors), platform::Ref<platform::Transform>(&transform()), 0.3f, 1.f);
        minYBounds = std::min(minYBounds, vertexPath->bounds.min().y);
        ++builds;
        pathUpdated.Invoke();
    }

  private:
    platform::Routine BuildNextFrame() {
        co_await platform::wait::NextFrame();
        float minY = 0.f;
        PathCreated(minY);
    }
};

class TrackTest : public ::testing::Test {
  protected:
    void SetUp() override {
        engine = std::make_unique<platform::Engine>();
        platform::Random::InitState(1234);
    }
    void TearDown() override {
        engine.reset();
        VertexPath::endOfVertexPathDirection = Vector3(0.f, 0.f, 1.f);
        LevelManager::ResetStatics();
    }

    // A road holder object at the origin with a straight or bent centre line.
    TestRoad& MakeRoad(std::vector<Vector3> anchors, bool waitOneFrame = false,
                       bool createOnStart = true) {
        auto& go = engine->CreateGameObject("Road");
        auto& road = go.AddComponent<TestRoad>();
        road.anchors = std::move(anchors);
        road.waitOneFrame = waitOneFrame;
        road.createOnStart = createOnStart;
        return road;
    }

    std::unique_ptr<platform::Engine> engine;
};

inline void ExpectNear(const Vector3& actual, const Vector3& expected, float tolerance = 1e-4f) {
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

// Same rotation (q and -q are the same rotation).
inline void ExpectSameRotation(const Quaternion& a, const Quaternion& b, float tolerance = 1e-4f) {
    EXPECT_NEAR(std::abs(glm::dot(a, b)), 1.f, tolerance);
}

}  // namespace twinblade::testing
