// The collision layer's per-step costs: a fighter's box cast on a busy stage, and one trigger pass.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "engine/core/log.h"
#include "engine/physics/collider2d.h"
#include "engine/physics/physics2d.h"
#include "engine/scene/layers.h"
#include "engine/scene/project_settings.h"
#include "engine/scene/world.h"

namespace {

using namespace tovek;

// The static initialiser runs once per process. loaded means tried, not succeeded: after a failure
// the message is printed once and the benchmarks go on.
void LoadSettingsOnce() {
    static bool loaded = [] {
        std::string error;
        if (!ProjectSettings::Load("settings/project.json", error))
            std::fprintf(stderr, "physics_bench: cannot load project settings: %s\n", error.c_str());
        return true;
    }();
    (void)loaded;
}

// The layer is looked up by name, so the project settings must be loaded first; Stage and the
// trigger benchmark both call LoadSettingsOnce before adding boxes.
BoxCollider2D* AddBox(World& world, const char* name, Vec2 p, Vec2 size, const char* layer, bool trigger = false) {
    Object* o = world.CreateObject(name);
    o->local.position = {p.x, p.y, 0.f};
    o->layer = Layers::NameToLayer(layer);
    auto* box = o->AddComponent<BoxCollider2D>();
    box->size = size;
    box->isTrigger = trigger;
    return box;
}

/// A stage of 20 colliders: floor, two platforms, walls, four fighters with hitboxes, arrows and
/// the blast zone's four sides; the caster is a fighter standing 0.01 above the floor.
struct Stage {
    World world;
    BoxCollider2D* caster = nullptr;
    Stage() {
        LoadSettingsOnce();
        ProjectSettings::ApplyTo(world);
        // The floor is centred at -0.5 with height 1, so its top is at y = 0; a fighter 1.5 tall
        // centred at 0.76 has its underside at 0.01.
        AddBox(world, "floor", {0, -0.5f}, {12, 1}, "Level");
        AddBox(world, "platformL", {-3, 2}, {2, 0.2f}, "Level");
        AddBox(world, "platformR", {3, 2}, {2, 0.2f}, "Level");
        AddBox(world, "wallL", {-6.5f, -2}, {1, 3}, "Level");
        AddBox(world, "wallR", {6.5f, -2}, {1, 3}, "Level");
        caster = AddBox(world, "fighter0", {0, 0.76f}, {0.8f, 1.5f}, "Player");
        caster->object().AddComponent<Body2D>();
        // These fighters stand at x = -1, 1 and 3. The caster's right edge is at 0.4 and the
        // nearest left edge at 0.6, so the sideways cast of 0.15 ends short of it.
        for (int i = 1; i < 4; ++i) {
            float x = -3.f + 2.f * static_cast<float>(i);
            auto* f = AddBox(world, "fighter", {x, 0.76f}, {0.8f, 1.5f}, "Player");
            f->object().AddComponent<Body2D>();
        }
        for (int i = 0; i < 4; ++i)
            AddBox(world, "hitbox", {-2.5f + 1.7f * static_cast<float>(i), 1.f}, {0.6f, 0.4f}, "Hitbox", true);
        AddBox(world, "arrow", {1, 3}, {0.5f, 0.08f}, "Arrow", true);
        AddBox(world, "arrow", {-1, 3}, {0.5f, 0.08f}, "Arrow", true);
        AddBox(world, "blastL", {-15, 0}, {1, 30}, "Boundary", true);
        AddBox(world, "blastR", {15, 0}, {1, 30}, "Boundary", true);
        AddBox(world, "blastT", {0, 15}, {30, 1}, "Boundary", true);
        AddBox(world, "blastB", {0, -15}, {30, 1}, "Boundary", true);
        AddBox(world, "badge", {0, 6}, {1, 1}, "UI");
    }
};

void BM_BoxCastAmong20Colliders(benchmark::State& state) {
    Stage stage;
    QueryFilter2D filter;
    // The casts are limited to the layers that the caster's own layer collides with.
    filter.SetLayerMask(Physics2D::GetLayerCollisionMask(stage.caster->object().layer));
    CastHit2D hits[16];
    int found = 0;
    for (auto _ : state) {
        // A fighter's two axis moves of one step: sideways, then down onto the floor.
        found += stage.caster->Cast({1, 0}, filter, hits, 16, 0.15f);
        // 0.02 is longer than the 0.01 gap under the fighter, so this cast reaches the floor.
        found += stage.caster->Cast({0, -1}, filter, hits, 16, 0.02f);
        benchmark::DoNotOptimize(hits);
    }
    state.counters["colliders"] = stage.world.GetModule<Physics2D>().ColliderCount();
    // Two casts an iteration: this is the time of one.
    state.counters["per_cast"] = benchmark::Counter(static_cast<double>(2 * state.iterations()),
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    // found sums both casts over all iterations, so this is the hits of a pair of casts, not of
    // one.
    state.counters["hits/iter"] = static_cast<double>(found) / static_cast<double>(state.iterations());
}

void BM_TriggerPass12Triggers10Colliders(benchmark::State& state) {
    LoadSettingsOnce();
    World world;
    ProjectSettings::ApplyTo(world);
    BoxCollider2D* triggers[12];
    // Triggers stand at x = -5.5 to 5.5 and bodies at -4.5 to 4.5, one unit apart. With widths 0.6
    // and 0.8 a body overlaps the trigger at its own x and no neighbour, which makes 10
    // overlapping pairs and leaves the two outer triggers alone.
    for (int i = 0; i < 12; ++i) {
        float x = -5.5f + static_cast<float>(i);
        triggers[i] = AddBox(world, "hitbox", {x, 0.5f}, {0.6f, 0.6f}, i < 8 ? "Hitbox" : "Boundary", true);
    }
    for (int i = 0; i < 10; ++i) {
        float x = -4.5f + static_cast<float>(i);
        auto* f = AddBox(world, "fighter", {x, 0.5f}, {0.8f, 1.5f}, i < 8 ? "Player" : "Level");
        f->object().AddComponent<Body2D>();
    }
    Physics2D& physics = world.GetModule<Physics2D>();
    // With churn, every other pass moves the triggers off and back, so pairs begin anew.
    const bool churn = state.range(0) != 0;
    int64_t pass = 0;
    for (auto _ : state) {
        if (churn) {
            // Even passes put the triggers at y = 0.5 and odd ones at 10.5, far above the bodies'
            // top at 1.25. The height is computed from constants, so it does not drift.
            float dy = (pass & 1) ? 10.f : 0.f;
            for (int i = 0; i < 12; ++i) triggers[i]->object().local.position.y = 0.5f + dy;
        }
        // Called directly, so the rest of a fixed step stays out of the timing.
        physics.PostFixedStep(world);
        ++pass;
    }
    state.counters["colliders"] = physics.ColliderCount();
}

}  // namespace

BENCHMARK(BM_BoxCastAmong20Colliders);
BENCHMARK(BM_TriggerPass12Triggers10Colliders)->Arg(0)->Arg(1)->ArgName("churn");
