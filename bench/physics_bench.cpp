// Physics hot paths: one step of a level-sized scene (300 static boxes, 100 triggers, 10 dynamic
// bodies rolling through them, with their trigger notifications), the same with the runner's
// kinematic body and blades, and the blade's sphere sweep. Heap allocations inside the timed
// loops are counted, ours through the global operator new below and Bullet's through its
// allocator hook; a steady step should make none.
#include <LinearMath/btAlignedAllocator.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <new>
#include <vector>

#include "platform/loop.h"
#include "platform/physics.h"
#include "platform/random.h"

#include "counting_allocator.h"

namespace {
using bench::g_allocations;
// Bullet allocates through btAlignedAlloc, which ends here once installed.
void* BulletAllocate(size_t n) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(n ? n : 1);
}
void BulletFree(void* p) {
    std::free(p);
}
// Installed before main, so that every Bullet block is freed by the function that made it.
const bool kBulletCounted = [] {
    btAlignedAllocSetCustom(BulletAllocate, BulletFree);
    return true;
}();
}  // namespace

using namespace platform;

namespace {

// Counts what it hears, so notifications cost what a light game component costs.
struct TriggerCounter : Component {
    int* count;
    explicit TriggerCounter(int* c) : count(c) {}
    void OnTriggerEnter(Collider&) override { ++*count; }
    void OnTriggerStay(Collider&) override { ++*count; }
    void OnTriggerExit(Collider&) override { ++*count; }
};

struct Level {
    Engine engine;
    PhysicsWorld& world = engine.Service<PhysicsWorld>();
    std::vector<Rigidbody*> bodies;
    GameObject* runner = nullptr;
    int notices = 0;
    Rng rng{42};

    GameObject& Box(const std::string& name, const Vector3& p, const Vector3& size, bool trigger) {
        GameObject& g = engine.CreateGameObject(name);
        g.transform().SetPosition(p);
        auto& b = g.AddComponent<BoxCollider>();
        b.size = size;
        b.isTrigger = trigger;
        return g;
    }

    explicit Level(bool withRunner) {
        // A 40 x 40 m arena: 100 floor tiles, 40 wall pieces, 160 crates.
        for (int x = 0; x < 10; ++x)
            for (int z = 0; z < 10; ++z)
                Box("Floor", {x * 4.f - 18.f, -0.5f, z * 4.f - 18.f}, {4.f, 1.f, 4.f}, false);
        for (int i = 0; i < 10; ++i) {
            const float t = i * 4.f - 18.f;
            Box("Wall", {t, 1.f, -20.5f}, {4.f, 2.f, 1.f}, false);
            Box("Wall", {t, 1.f, 20.5f}, {4.f, 2.f, 1.f}, false);
            Box("Wall", {-20.5f, 1.f, t}, {1.f, 2.f, 4.f}, false);
            Box("Wall", {20.5f, 1.f, t}, {1.f, 2.f, 4.f}, false);
        }
        std::vector<Vector3> crates;
        for (int i = 0; i < 160; ++i) {
            crates.push_back({rng.Range(-19.f, 19.f), 0.5f, rng.Range(-19.f, 19.f)});
            Box("Crate", crates.back(), Vector3(1.f), false);
        }
        // 100 pickups hovering just above the floor, clear of the crates, each listening.
        for (int i = 0; i < 100; ++i) {
            Vector3 p;
            bool clear = false;
            while (!clear) {
                p = {rng.Range(-18.f, 18.f), 0.65f, rng.Range(-18.f, 18.f)};
                clear = std::all_of(crates.begin(), crates.end(), [&](const Vector3& c) {
                    return std::abs(c.x - p.x) > 1.1f || std::abs(c.z - p.z) > 1.1f;
                });
            }
            GameObject& g = Box("Pickup", p, Vector3(1.f), true);
            g.AddComponent<TriggerCounter>(&notices);
        }
        // 10 balls rolling and hopping about, through the pickups.
        for (int i = 0; i < 10; ++i) {
            GameObject& g = engine.CreateGameObject("Ball");
            g.transform().SetPosition({rng.Range(-15.f, 15.f), 1.5f, rng.Range(-15.f, 15.f)});
            g.AddComponent<SphereCollider>().radius = 0.4f;
            auto& rb = g.AddComponent<Rigidbody>();
            g.AddComponent<TriggerCounter>(&notices);
            bodies.push_back(&rb);
        }
        if (withRunner) {
            // The runner: a kinematic body with its own trigger and two blade triggers.
            runner = &engine.CreateGameObject("Runner");
            runner->transform().SetPosition({0.f, 0.f, -18.f});
            auto& rb = runner->AddComponent<Rigidbody>();
            rb.SetIsKinematic(true);
            auto& body = runner->AddComponent<CapsuleCollider>();
            body.center = {0.f, 1.f, 0.f};
            body.height = 1.8f;  // clear of the floor
            body.isTrigger = true;
            runner->AddComponent<TriggerCounter>(&notices);
            for (float side : {-0.6f, 0.6f}) {
                GameObject& blade = engine.CreateGameObject("Blade", &runner->transform());
                blade.transform().localPosition = {side, 1.f, 0.3f};
                auto& c = blade.AddComponent<CapsuleCollider>();
                c.isTrigger = true;
                c.radius = 0.05f;
                c.height = 1.2f;
                blade.AddComponent<TriggerCounter>(&notices);
            }
        }
        // Long enough for the scene to reach its most pairs at once: Bullet's arrays only grow
        // when a new high is reached.
        for (int i = 0; i < 3000; ++i) Step();
    }

    // Keeps the balls moving (bounces and friction slow them) and the runner running.
    void Step() {
        for (Rigidbody* rb : bodies) {
            Vector3 v = rb->velocity();
            v.y = 0.f;
            if (SqrMagnitude(v) < 9.f) {
                const float a = rng.Range(0.f, 6.2831853f);
                rb->SetVelocity({std::cos(a) * 5.f, 2.f, std::sin(a) * 5.f});
            }
        }
        if (runner) {
            Transform& t = runner->transform();
            Vector3 p = t.localPosition + Vector3(0.f, 0.f, 0.2f);
            if (p.z > 18.f) p.z = -18.f;
            t.localPosition = p;
        }
        world.Simulate(0.02f);
    }
};

void RunSteps(benchmark::State& state, bool withRunner) {
    Level level(withRunner);
    const int noticesBefore = level.notices;
    const size_t allocationsBefore = g_allocations.load();
    for (auto _ : state) level.Step();
    const double steps = static_cast<double>(state.iterations());
    state.counters["allocs_per_step"] = (g_allocations.load() - allocationsBefore) / steps;
    state.counters["notices_per_step"] = (level.notices - noticesBefore) / steps;
    state.counters["trigger_pairs"] = static_cast<double>(level.world.triggerPairCount());
    state.counters["colliders"] = static_cast<double>(level.world.colliderCount());
}

void BM_PhysicsStep(benchmark::State& state) {
    RunSteps(state, false);
}
BENCHMARK(BM_PhysicsStep)->Unit(benchmark::kMicrosecond);

void BM_PhysicsStepWithRunner(benchmark::State& state) {
    RunSteps(state, true);
}
BENCHMARK(BM_PhysicsStepWithRunner)->Unit(benchmark::kMicrosecond);

// The blade's sweep: a sphere of the blade's radius along 3 m through the arena.
void BM_SphereCastAll(benchmark::State& state) {
    Level level(false);
    std::vector<RaycastHit> hits;
    hits.reserve(64);
    size_t found = 0;
    float x = -18.f;
    const size_t allocationsBefore = g_allocations.load();
    for (auto _ : state) {
        level.world.SphereCastAll({x, 0.5f, -1.5f}, 0.05f, vec3::forward, 3.f, hits);
        found += hits.size();
        x = x > 18.f ? -18.f : x + 0.37f;
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["allocs_per_query"] = (g_allocations.load() - allocationsBefore) / n;
    state.counters["hits_per_query"] = found / n;
}
BENCHMARK(BM_SphereCastAll)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
