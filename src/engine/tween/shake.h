// A position shake: the object jumps between random points around where it stood, growing calmer
// when fading out, and is put back exactly where it stood at the end. It advances in frame time
// (game time, so a paused clock pauses it) and draws from the presentation random stream, never from
// the game's. An object keeps its one tween component between shakes, so shaking allocates nothing.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/scene/component.h"
#include "engine/scene/object.h"

namespace tovek {

class ShakeTween;

/// A shake that may still be running. An empty or finished handle ignores every call.
class TweenHandle {
  public:
    TweenHandle() = default;
    explicit TweenHandle(ShakeTween* tween);

    bool IsActive() const;
    /// Stops where the object is now.
    void Kill();
    /// Stops and puts the object back where the shake started.
    void Complete();

  private:
    ShakeTween* Running() const;

    Ref<ShakeTween> tween_;
    uint32_t generation_ = 0;  ///< which shake of the reused tween this handle stands for
};

/// Shakes the object's local position in its plane (x, y).
/// `duration` seconds; `strength` the largest offset, in the object's local units; `vibrato` how many
/// new points per second; `randomness` 0..180 degrees by which each direction may stray from the
/// opposite of the last; `fadeOut` shrinks the offsets to nothing by the end. A shake already
/// running on the object completes first, so shakes never add up into a drift.
TweenHandle ShakePosition(Object& object, float duration, float strength, int vibrato = 10, float randomness = 90.f,
                          bool fadeOut = true);

/// The object's shake component, made idle now if it has none: an object that shakes during play
/// (a badge) prepares it when it is made, so that even its first shake allocates nothing.
ShakeTween& PrepareShake(Object& object);

/// The component that runs a shake; made by an object's first `ShakePosition` (or `PrepareShake`)
/// and idle between shakes.
class ShakeTween : public Component {
    TOVEK_COMPONENT(ShakeTween, Component)
    /// Points kept ready: a two-second shake at 100 points a second fits, so no shake of the game's
    /// grows the list during play.
    static constexpr size_t kReservedPoints = 256;
    ShakeTween() { points_.reserve(kReservedPoints); }
    void onFrame() override;

    Vec3 startPosition{};
    float duration = 0.f;
    float elapsed = 0.f;

    void Kill();
    void Complete();
    bool IsRunning() const { return running_; }

  private:
    friend class TweenHandle;
    friend TweenHandle ShakePosition(Object&, float, float, int, float, bool);
    bool running_ = false;
    uint32_t generation_ = 0;
    /// Offsets (local units) at the ends of the segments; the last is (0, 0).
    std::vector<Vec2> points_;
};

}  // namespace tovek
