// Small value types of the platform: vectors, colours, rectangles and a 2D affine transform.
#pragma once

#include <cmath>
#include <cstdint>
#include <ostream>

namespace tovek {

/// Two 32-bit floats: world units on the stage (x right, y up) or screen pixels for touch data.
struct Vec2 {
    float x = 0.f;
    float y = 0.f;

    constexpr Vec2() = default;
    constexpr Vec2(float x_, float y_) : x(x_), y(y_) {}

    constexpr Vec2 operator+(Vec2 o) const { return {x + o.x, y + o.y}; }
    constexpr Vec2 operator-(Vec2 o) const { return {x - o.x, y - o.y}; }
    constexpr Vec2 operator-() const { return {-x, -y}; }
    constexpr Vec2 operator*(float s) const { return {x * s, y * s}; }
    // A zero s gives infinities or NaN, not an error.
    constexpr Vec2 operator/(float s) const { return {x / s, y / s}; }
    constexpr Vec2& operator+=(Vec2 o) {
        x += o.x;
        y += o.y;
        return *this;
    }
    constexpr Vec2& operator-=(Vec2 o) {
        x -= o.x;
        y -= o.y;
        return *this;
    }
    constexpr Vec2& operator*=(float s) {
        x *= s;
        y *= s;
        return *this;
    }
    // Exact comparison of each component with no tolerance, so results that differ only by
    // rounding are unequal.
    constexpr bool operator==(const Vec2&) const = default;

    float Length() const { return std::sqrt(x * x + y * y); }
    // Enough for comparing lengths, and saves the root: (3, 4) gives 25 where Length gives 5.
    constexpr float SqrLength() const { return x * x + y * y; }
    /// Unit vector, or (0, 0) for a vector too short to have a direction.
    Vec2 Normalized() const {
        float l = Length();
        // The threshold also keeps the division away from zero; (3, 4) becomes (0.6, 0.8).
        return l > 1e-5f ? Vec2{x / l, y / l} : Vec2{};
    }
    static constexpr float Dot(Vec2 a, Vec2 b) { return a.x * b.x + a.y * b.y; }
    // Positive when b lies counter-clockwise from a with y up: (1, 0) and (0, 1) give 1, swapped
    // they give -1.
    static constexpr float Cross(Vec2 a, Vec2 b) { return a.x * b.y - a.y * b.x; }
};
constexpr Vec2 operator*(float s, Vec2 v) {
    return v * s;
}

/// Adds depth to `Vec2`; z is 0 on the stage plane.
struct Vec3 {
    float x = 0.f;
    float y = 0.f;
    float z = 0.f;

    constexpr Vec3() = default;
    constexpr Vec3(float x_, float y_, float z_ = 0.f) : x(x_), y(y_), z(z_) {}
    // Not explicit, so a Vec2 can be passed where a Vec3 is expected and lands at z 0.
    constexpr Vec3(Vec2 v, float z_ = 0.f) : x(v.x), y(v.y), z(z_) {}

    constexpr Vec2 xy() const { return {x, y}; }
    constexpr Vec3 operator+(Vec3 o) const { return {x + o.x, y + o.y, z + o.z}; }
    constexpr Vec3 operator-(Vec3 o) const { return {x - o.x, y - o.y, z - o.z}; }
    constexpr Vec3 operator*(float s) const { return {x * s, y * s, z * s}; }
    constexpr bool operator==(const Vec3&) const = default;
    float Length() const { return std::sqrt(x * x + y * y + z * z); }
    static float Distance(Vec3 a, Vec3 b) { return (a - b).Length(); }
};

/// Linear RGBA, each channel 0..1; multiplying two colours tints.
struct Color {
    float r = 1.f, g = 1.f, b = 1.f, a = 1.f;
    // Channels are not clamped; white leaves the other colour unchanged.
    constexpr Color operator*(Color o) const { return {r * o.r, g * o.g, b * o.b, a * o.a}; }
    constexpr bool operator==(const Color&) const = default;
    static constexpr Color White() { return {1, 1, 1, 1}; }
    static constexpr Color Black() { return {0, 0, 0, 1}; }
};

/// Axis-aligned rectangle: origin at its lower-left corner.
struct Rect {
    float x = 0.f, y = 0.f, width = 0.f, height = 0.f;
    // All four edges count as inside, so a point on the shared edge of two touching rectangles is
    // in both.
    constexpr bool Contains(Vec2 p) const { return p.x >= x && p.x <= x + width && p.y >= y && p.y <= y + height; }
    constexpr bool operator==(const Rect&) const = default;
};

/// 2D affine map p -> M p + t, with depth carried separately.
struct Affine2 {
    float m00 = 1.f, m01 = 0.f, m10 = 0.f, m11 = 1.f;
    Vec2 t{};
    float z = 0.f;

    constexpr Vec2 Apply(Vec2 p) const { return {m00 * p.x + m01 * p.y + t.x, m10 * p.x + m11 * p.y + t.y}; }
    // Leaves out t, since moving the origin does not change a direction or an offset.
    constexpr Vec2 ApplyVector(Vec2 v) const { return {m00 * v.x + m01 * v.y, m10 * v.x + m11 * v.y}; }
    // The right-hand map acts first: (a * b).Apply(p) equals a.Apply(b.Apply(p)) up to rounding,
    // so the order of the factors matters.
    constexpr Affine2 operator*(const Affine2& o) const {
        Affine2 r;
        r.m00 = m00 * o.m00 + m01 * o.m10;
        r.m01 = m00 * o.m01 + m01 * o.m11;
        r.m10 = m10 * o.m00 + m11 * o.m10;
        r.m11 = m10 * o.m01 + m11 * o.m11;
        // The inner translation passes through this map too: with scale 2 and t (1, 0) here, an
        // inner t of (3, 0) becomes (7, 0).
        r.t = Apply(o.t);
        r.z = z + o.z;
        return r;
    }
    Affine2 Inverse() const {
        float det = m00 * m11 - m01 * m10;
        // A map that flattens the plane has no inverse; the zero factor then gives a map that
        // sends every point to (0, 0) instead of dividing by zero.
        float inv = std::fabs(det) > 1e-12f ? 1.f / det : 0.f;
        Affine2 r;
        r.m00 = m11 * inv;
        r.m01 = -m01 * inv;
        r.m10 = -m10 * inv;
        r.m11 = m00 * inv;
        // Undoing p -> M p + t needs minus the inverse matrix times t, so the entries of r must be
        // set first. Scale 2 with t (4, 0) gives scale 0.5 with t (-2, 0): 3 goes to 10 and back
        // to 3.
        r.t = {-(r.m00 * t.x + r.m01 * t.y), -(r.m10 * t.x + r.m11 * t.y)};
        r.z = -z;
        return r;
    }
};

constexpr float kPi = 3.14159265358979323846f;
constexpr float kDegToRad = kPi / 180.f;
constexpr float kRadToDeg = 180.f / kPi;

inline float Clamp(float v, float lo, float hi) {
    // Expects lo <= hi. A NaN fails both comparisons and comes back unchanged.
    return v < lo ? lo : (v > hi ? hi : v);
}
inline float Clamp01(float v) {
    return Clamp(v, 0.f, 1.f);
}
inline float Lerp(float a, float b, float t) {
    // t is not clamped, so values outside 0..1 extrapolate: Lerp(2, 6, 1.5) is 8.
    return a + (b - a) * t;
}

inline std::ostream& operator<<(std::ostream& os, Vec2 v) {
    return os << '(' << v.x << ", " << v.y << ')';
}
inline std::ostream& operator<<(std::ostream& os, Vec3 v) {
    return os << '(' << v.x << ", " << v.y << ", " << v.z << ')';
}

}  // namespace tovek
