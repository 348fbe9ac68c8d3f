// PCG32 (XSH-RR): small, fast, and defined bit for bit, unlike the standard distributions.
#pragma once

#include <cstdint>

namespace tovek {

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

}  // namespace tovek
