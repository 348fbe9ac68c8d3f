#include "engine/core/random.h"

namespace tovek {
namespace {

// PCG32 (XSH-RR): small, fast, and defined bit for bit, unlike the standard distributions.
struct Pcg32 {
    uint64_t state = 0x853c49e6748fea9bULL;
    uint64_t inc = 0xda3e39cb94b95bdbULL;
    uint64_t seed = 0;

    void Seed(uint64_t s) {
        seed = s;
        state = 0;
        inc = (s << 1u) | 1u;
        Next();
        state += 0x853c49e6748fea9bULL ^ s;
        Next();
    }
    uint32_t Next() {
        uint64_t old = state;
        state = old * 6364136223846793005ULL + inc;
        uint32_t xorshifted = static_cast<uint32_t>(((old >> 18u) ^ old) >> 27u);
        uint32_t rot = static_cast<uint32_t>(old >> 59u);
        return (xorshifted >> rot) | (xorshifted << ((-rot) & 31u));
    }
};

Pcg32& Source() {
    static Pcg32 source = [] {
        Pcg32 s;
        s.Seed(0);
        return s;
    }();
    return source;
}

}  // namespace

void Random::Seed(uint64_t seed) { Source().Seed(seed); }
uint64_t Random::State() { return Source().state ^ (Source().inc * 0x9e3779b97f4a7c15ULL); }
uint64_t Random::CurrentSeed() { return Source().seed; }
uint32_t Random::NextU32() { return Source().Next(); }

float Random::Value() {
    // 24 bits over 2^24 - 1 so that 1.0 itself can come out.
    return static_cast<float>(NextU32() >> 8) / 16777215.0f;
}

float Random::Range(float a, float b) {
    float v = a + (b - a) * Value();
    return v > b && a <= b ? b : v;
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
