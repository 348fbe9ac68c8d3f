/*
 * Folds the state of a running world into one number by feeding bytes to a small hasher. The walk
 * goes from the step count through the active objects and their live components to the random
 * source. Each byte is mixed into the result of those before it, so the same objects visited in
 * another order give another number.
 */
#include "app/state_hash.h"

#include <cstdio>
#include <cstring>
#include <string_view>

#include "engine/anim/animator.h"
#include "engine/core/random.h"
#include "engine/scene/world.h"
#include "game/fighter/player.h"

namespace tovek::app {

namespace {

struct Fnv64 {
    uint64_t h = 14695981039346656037ull;
    void Bytes(const void* data, size_t n) {
        const auto* p = static_cast<const unsigned char*>(data);
        for (size_t i = 0; i < n; ++i) {
            h ^= p[i];
            h *= 1099511628211ull;
        }
    }
    void Text(std::string_view s) {
        Bytes(s.data(), s.size());
        Bytes("", 1);  // keeps "ab"+"c" apart from "a"+"bc"
    }
    // Hashes the bytes of `v` as they lie in memory, so T must have no padding, and the result
    // depends on the machine's byte order.
    template <class T>
    void Value(T v) {
        Bytes(&v, sizeof v);
    }
    void Float(float f) {
        uint32_t bits;
        std::memcpy(&bits, &f, sizeof bits);
        Value(bits);
    }
};

}  // namespace

uint64_t StateHash(const World& world) {
    Fnv64 h;
    h.Value(world.clock().StepCount());
    world.ForEachObject([&](Object& o) {
        if (!o.ActiveInHierarchy()) return;
        h.Text(o.name());
        const Vec3 p = o.position();
        h.Float(p.x);
        h.Float(p.y);
        h.Float(o.yaw());
        h.Float(o.roll());
        for (const auto& c : o.components()) {
            // A component that is no longer alive adds nothing, even while its object is still
            // active.
            if (!c->IsAlive()) continue;
            if (const auto* pc = dynamic_cast<const game::Player*>(c.get())) {
                h.Float(pc->velocity.x);
                h.Float(pc->velocity.y);
                h.Float(pc->cumulativeDamage);
                h.Value(pc->grounded());
                h.Value(pc->canMove());
                h.Value(pc->numPossibleDoubleJump());
            } else if (const auto* anim = dynamic_cast<const Animator*>(c.get())) {
                for (int layer = 0; layer < anim->layerCount(); ++layer) {
                    const AnimStateInfo info = anim->CurrentStateInfo(layer);
                    h.Value(info.fullPathHash);
                    h.Float(info.normalizedTime);
                }
            }
        }
    });
    h.Value(Random::State());
    return h.h;
}

std::string FormatStateHash(uint64_t hash) {
    // Sixteen digits and the terminating null; the zero padding keeps short values at full width,
    // so 255 prints as 00000000000000ff.
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
    return text;
}

}  // namespace tovek::app
