#include "engine/core/random.h"

#include "engine/core/game_context.h"

namespace tovek {
namespace {

Pcg32& Source() {
    return GameContext::Current().random;
}

// Its own increment keeps it a different sequence from the game's for the same seed.
constexpr uint64_t kCosmeticStream = 0x9e3779b97f4a7c15ULL;

Pcg32& CosmeticSource() {
    return GameContext::Current().cosmetic;
}

float UnitFrom(Pcg32& source) {
    // 24 bits over 2^24 - 1 so that 1.0 itself can come out.
    return static_cast<float>(source.Next() >> 8) / 16777215.0f;
}

float RangeFrom(Pcg32& source, float a, float b) {
    float v = a + (b - a) * UnitFrom(source);
    return v > b && a <= b ? b : v;
}

}  // namespace

void Random::Seed(uint64_t seed) {
    GameContext& c = GameContext::Current();
    c.random.Seed(seed);
    c.cosmetic.Seed(seed ^ kCosmeticStream);
}
uint64_t Random::State() {
    const Pcg32& s = Source();
    return s.state ^ (s.inc * 0x9e3779b97f4a7c15ULL);
}
uint64_t Random::CurrentSeed() {
    return Source().seed;
}
uint32_t Random::NextU32() {
    return Source().Next();
}

float Random::Value() {
    return UnitFrom(Source());
}

float Random::Range(float a, float b) {
    return RangeFrom(Source(), a, b);
}

float Random::CosmeticRange(float a, float b) {
    return RangeFrom(CosmeticSource(), a, b);
}

int Random::Range(int a, int b) {
    if (b <= a) return a;
    uint32_t span = static_cast<uint32_t>(static_cast<int64_t>(b) - a);
    // Rejection keeps the draw unbiased for spans that do not divide 2^32.
    uint32_t limit = UINT32_MAX - UINT32_MAX % span;
    uint32_t r;
    do r = NextU32();
    while (r >= limit);
    return static_cast<int>(static_cast<int64_t>(a) + static_cast<int64_t>(r % span));
}

}  // namespace tovek
