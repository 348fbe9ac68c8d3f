// The one seeded random source of the game. Nothing else draws random numbers for the game.
// Presentation (shakes, sound pitch) draws from a stream of its own, seeded alongside, so that
// what is drawn or heard can change without moving the game by one draw.
#pragma once

#include <cstdint>

namespace tovek {

class Random {
  public:
    /// Restarts the sequence; the same seed gives the same draws on every machine.
    static void Seed(uint64_t seed);
    static uint64_t CurrentSeed();
    /// Uniform float in [a, b]: both ends can be drawn.
    static float Range(float a, float b);
    /// Uniform integer in [a, b): the upper end is excluded; returns a when b <= a.
    static int Range(int a, int b);
    /// Uniform float in [0, 1].
    static float Value();
    static uint32_t NextU32();
    /// Where the source stands in its sequence (without drawing), for state hashes.
    static uint64_t State();

    /// The presentation stream: uniform float in [a, b], for looks and sounds only. Never read by
    /// game logic and not part of State(); Seed restarts it too, so a seed still replays the look.
    static float CosmeticRange(float a, float b);
};

}  // namespace tovek
