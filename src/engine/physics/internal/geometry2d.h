// Exact narrowphase for boxes (possibly rotated) and circles: signed distance and linear casts.
// Everything is computed in double precision from the float inputs, so results are exact to well
// below the 1e-5 units the movement rules need.
#pragma once

namespace tovek::physics {

struct DVec {
    double x = 0.0;
    double y = 0.0;

    constexpr DVec operator+(DVec o) const { return {x + o.x, y + o.y}; }
    constexpr DVec operator-(DVec o) const { return {x - o.x, y - o.y}; }
    constexpr DVec operator-() const { return {-x, -y}; }
    constexpr DVec operator*(double s) const { return {x * s, y * s}; }
    constexpr bool operator==(const DVec&) const = default;
};
constexpr double Dot(DVec a, DVec b) {
    return a.x * b.x + a.y * b.y;
}
/// The vector turned a quarter turn counter-clockwise.
constexpr DVec Perp(DVec v) {
    return {-v.y, v.x};
}
double Length(DVec v);

/// A box (centre, two orthonormal axes, half extents) or a circle (centre, radius), world space.
struct Shape {
    enum class Kind { Box, Circle };
    Kind kind = Kind::Box;
    DVec center{};
    DVec axis[2]{{1, 0}, {0, 1}};
    double half[2]{0.5, 0.5};
    double radius = 0.0;

    static Shape Box(DVec center, DVec axisX, double halfX, double halfY);
    static Shape Circle(DVec center, double radius);
    /// Box corners, counter-clockwise in the axes' frame.
    void Corners(DVec out[4]) const;
    void Bounds(DVec& lo, DVec& hi) const;
};

struct DistanceResult {
    double distance = 0.0;  ///< negative = penetration depth
    DVec normal{0, 1};      ///< unit, from a towards b
    DVec pointA{};
    DVec pointB{};
};
/// Signed distance between two shapes; for overlapping shapes the minimum translation of b.
DistanceResult ShapeDistance(const Shape& a, const Shape& b);

/// Whether the shapes overlap (or, with `countTouching`, touch or overlap); cheaper than the distance.
bool ShapesMeet(const Shape& a, const Shape& b, bool countTouching);

struct CastResult {
    bool hit = false;
    double distance = 0.0;
    DVec normal{};  ///< unit, from b's surface towards a
    DVec point{};   ///< on b's surface where a first touches it
};
/// Moves `a` along the unit vector `dir` (or not at all, for a zero vector) for at most
/// `maxDistance`; `b` stays. A start in contact (touching or overlapping) is a hit at distance 0.
CastResult ShapeCast(const Shape& a, DVec dir, double maxDistance, const Shape& b);

}  // namespace tovek::physics
