// Separating axes for boxes, closest features for separated boxes, slabs and rounded corners for
// circles against boxes. The shapes are convex, so the four box axes decide every box pair.
#include "engine/physics/internal/geometry2d.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tovek::physics {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
// A box edge whose axis is within this (cosine) of perpendicular to a direction faces it flat;
// float rotations such as 90 degrees leave cosines around 4e-8.
constexpr double kFlat = 1e-6;
// Guards divisions and normalisations against lengths, squared lengths and speeds that are
// practically zero.
constexpr double kTiny = 1e-12;

struct Interval {
    double lo, hi;
};

// A box reaches as far along `n` as the sum of its half extents, each scaled by the cosine between
// its axis and `n`. Half extents 1 and 1 turned 45 degrees reach 1.414, so a centre at 5 gives
// about [3.586, 6.414]. `n` must be unit, or the circle's radius would be on another scale than
// `c`.
Interval Project(const Shape& s, DVec n) {
    double c = Dot(s.center, n);
    double r = s.kind == Shape::Kind::Box
                   ? s.half[0] * std::fabs(Dot(s.axis[0], n)) + s.half[1] * std::fabs(Dot(s.axis[1], n))
                   : s.radius;
    return {c - r, c + r};
}

/// The part of a shape furthest along `n`: one point, or the two ends of a box edge facing `n`.
int Support(const Shape& s, DVec n, DVec out[2]) {
    if (s.kind == Shape::Kind::Circle) {
        out[0] = s.center + n * s.radius;
        return 1;
    }
    double s0 = Dot(s.axis[0], n), s1 = Dot(s.axis[1], n);
    DVec e0 = s.axis[0] * s.half[0], e1 = s.axis[1] * s.half[1];
    bool flat0 = std::fabs(s0) < kFlat, flat1 = std::fabs(s1) < kFlat;
    DVec p = s.center;
    // A flat axis adds nothing to `p`, which leaves `p` in the middle of the facing edge. For an
    // unturned box and n = (1, 0), axis 1 is flat, `p` is the middle of the right side and the
    // ends are p - e1 and p + e1.
    if (!flat0) p = p + e0 * (s0 > 0 ? 1.0 : -1.0);
    if (!flat1) p = p + e1 * (s1 > 0 ? 1.0 : -1.0);
    if (flat0 && !flat1) {
        out[0] = p - e0;
        out[1] = p + e0;
        return 2;
    }
    if (flat1 && !flat0) {
        out[0] = p - e1;
        out[1] = p + e1;
        return 2;
    }
    out[0] = p;
    return 1;
}

/// Points on the facing features of two shapes in contact along `n` (from `from` towards `to`):
/// a vertex and its projection, or the middle of the stretch two parallel edges share.
void FacingPoints(const Shape& from, const Shape& to, DVec n, DVec& pFrom, DVec& pTo) {
    DVec ff[2], ft[2];
    int nf = Support(from, n, ff);
    int nt = Support(to, -n, ft);
    // Any point of a support feature gives its offset along `n`. For overlapping shapes the two
    // offsets differ by the penetration depth.
    double planeF = Dot(ff[0], n), planeT = Dot(ft[0], n);
    DVec t = Perp(n);
    if (nf == 1 && nt == 1) {
        pFrom = ff[0];
        pTo = ft[0];
        return;
    }
    double mid;
    if (nf == 1) {
        mid = Dot(ff[0], t);
    } else if (nt == 1) {
        mid = Dot(ft[0], t);
    } else {
        double f0 = Dot(ff[0], t), f1 = Dot(ff[1], t), t0 = Dot(ft[0], t), t1 = Dot(ft[1], t);
        // The shared stretch runs from the larger of the two lower ends to the smaller of the two
        // upper ends: [0, 4] and [3, 9] share [3, 4], so `mid` is 3.5.
        double lo = std::max(std::min(f0, f1), std::min(t0, t1));
        double hi = std::min(std::max(f0, f1), std::max(t0, t1));
        mid = 0.5 * (lo + hi);
    }
    // A single support point is kept as it is. A point on an edge is rebuilt from its offset along
    // `n` and its place along `t`, which works because the two are perpendicular unit vectors.
    pFrom = nf == 1 ? ff[0] : n * planeF + t * mid;
    pTo = nt == 1 ? ft[0] : n * planeT + t * mid;
}

DVec ClosestOnSegment(DVec p, DVec s0, DVec s1) {
    DVec e = s1 - s0;
    double len2 = Dot(e, e);
    // A box with a zero half extent has edges without length; returning an end avoids dividing by
    // zero.
    if (len2 < kTiny) return s0;
    double u = std::clamp(Dot(p - s0, e) / len2, 0.0, 1.0);
    return s0 + e * u;
}

DistanceResult BoxBox(const Shape& a, const Shape& b) {
    const DVec axes[4] = {a.axis[0], a.axis[1], b.axis[0], b.axis[1]};
    double bestDepth = kInf;
    DVec bestNormal{0, 1};
    bool separated = false;
    for (DVec n : axes) {
        Interval ia = Project(a, n), ib = Project(b, n);
        double pos = ia.hi - ib.lo;  // b pushed along +n by this separates them
        double neg = ib.hi - ia.lo;  // ... or along -n by this
        // One axis with a gap proves separation, but that gap need not be the true distance, so
        // the corner search below finds it. Boxes that just touch have 0 here and stay in the
        // contact branch.
        if (pos < 0 || neg < 0) {
            separated = true;
            break;
        }
        // With a over [0, 4] and b over [3, 9], `pos` is 1 and `neg` is 9, so b leaves along +n by
        // 1. The strict comparison below keeps the earlier axis on a tie, which makes the normal
        // repeatable.
        double depth = std::min(pos, neg);
        if (depth < bestDepth) {
            bestDepth = depth;
            bestNormal = pos <= neg ? n : -n;
        }
    }
    DistanceResult r;
    if (!separated) {
        // Exact contact gives 0.0 rather than a negative zero.
        r.distance = bestDepth > 0 ? -bestDepth : 0.0;
        r.normal = bestNormal;
        FacingPoints(a, b, bestNormal, r.pointA, r.pointB);
        return r;
    }
    // Separated convex polygons are closest between a vertex of one and an edge of the other.
    DVec ca[4], cb[4];
    a.Corners(ca);
    b.Corners(cb);
    double best = kInf;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            // Each corner is tried against each edge of the other box, in both directions, because
            // either box may supply the vertex. Squared lengths suffice for comparing, so the root
            // is taken once at the end.
            DVec q = ClosestOnSegment(ca[i], cb[j], cb[(j + 1) % 4]);
            DVec d = q - ca[i];
            double d2 = Dot(d, d);
            if (d2 < best) {
                best = d2;
                r.pointA = ca[i];
                r.pointB = q;
            }
            q = ClosestOnSegment(cb[i], ca[j], ca[(j + 1) % 4]);
            d = cb[i] - q;
            d2 = Dot(d, d);
            if (d2 < best) {
                best = d2;
                r.pointA = q;
                r.pointB = cb[i];
            }
        }
    r.distance = std::sqrt(best);
    r.normal = r.distance > kTiny ? (r.pointB - r.pointA) * (1.0 / r.distance) : DVec{0, 1};
    return r;
}

DistanceResult BoxCircle(const Shape& box, const Shape& circle) {
    DVec rel = circle.center - box.center;
    double l[2] = {Dot(rel, box.axis[0]), Dot(rel, box.axis[1])};
    DistanceResult r;
    // A centre exactly on the border counts as inside. The outside branch would have no direction
    // from the nearest point to the centre there.
    bool outside = std::fabs(l[0]) > box.half[0] || std::fabs(l[1]) > box.half[1];
    if (outside) {
        // Clamping in the box's own axes gives its nearest point. With half extents 2 and 1 and a
        // centre at local (5, 3), that is (2, 1), about 3.606 away; a radius of 1 leaves a
        // distance of 2.606.
        double q0 = std::clamp(l[0], -box.half[0], box.half[0]);
        double q1 = std::clamp(l[1], -box.half[1], box.half[1]);
        DVec q = box.center + box.axis[0] * q0 + box.axis[1] * q1;
        DVec d = circle.center - q;
        double len = Length(d);
        r.normal = len > kTiny ? d * (1.0 / len) : DVec{0, 1};
        r.distance = len - circle.radius;
        r.pointA = q;
        r.pointB = circle.center - r.normal * circle.radius;
        return r;
    }
    // Centre inside: leave through the nearest face.
    double d0 = box.half[0] - std::fabs(l[0]), d1 = box.half[1] - std::fabs(l[1]);
    int k = d0 <= d1 ? 0 : 1;
    double face = k == 0 ? d0 : d1;
    // For half extents 2 and 1, a centre at local (1.5, 0) is 0.5 from the x face and 1 from the y
    // face, so it leaves along +x. With radius 0.5 the distance is -1. A centre in the exact
    // middle takes the positive side.
    r.normal = box.axis[k] * (l[k] >= 0 ? 1.0 : -1.0);
    r.distance = -(face + circle.radius);
    r.pointA = circle.center + r.normal * face;
    r.pointB = circle.center - r.normal * circle.radius;
    return r;
}

DistanceResult CircleCircle(const Shape& a, const Shape& b) {
    DVec d = b.center - a.center;
    double len = Length(d);
    DistanceResult r;
    // Concentric circles have no direction between them, so a fixed one keeps the normal unit.
    r.normal = len > kTiny ? d * (1.0 / len) : DVec{0, 1};
    r.distance = len - a.radius - b.radius;
    r.pointA = a.center + r.normal * a.radius;
    r.pointB = b.center - r.normal * b.radius;
    return r;
}

/// Entry time of a box moving along `dir` into a static box; `normal` from b towards a.
bool SweepBoxBox(const Shape& a, DVec dir, const Shape& b, double& t, DVec& normal) {
    const DVec axes[4] = {a.axis[0], a.axis[1], b.axis[0], b.axis[1]};
    double tEnter = -kInf, tExit = kInf;
    for (DVec n : axes) {
        Interval ia = Project(a, n), ib = Project(b, n);
        double v = Dot(dir, n);
        // Without motion along this axis the gap never closes, so a gap now rules out a hit.
        // Intervals that only touch leave the decision to the other axes.
        if (std::fabs(v) < kTiny) {
            if (ia.hi < ib.lo || ia.lo > ib.hi) return false;
            continue;
        }
        // These are the times when the near and far ends meet. With a over [0, 1], b over [4, 6]
        // and v = 0.5 they are 6 and 12; a negative `v` swaps their order, hence the min and max.
        double t1 = (ib.lo - ia.hi) / v, t2 = (ib.hi - ia.lo) / v;
        double enter = std::min(t1, t2), exit = std::max(t1, t2);
        // The boxes overlap only once all axes do, so the latest entry is the time of contact and
        // its axis gives the normal.
        if (enter > tEnter) {
            tEnter = enter;
            normal = v > 0 ? -n : n;
        }
        tExit = std::min(tExit, exit);
    }
    // Either some axis separates again before the last one meets, or the whole overlap lies behind
    // the start.
    if (tEnter > tExit || tExit < 0) return false;
    t = std::max(tEnter, 0.0);
    return true;
}

/// A circle (centre p, radius r) moving along `dir` into a static box: the box grown by r with
/// rounded corners. `normal` points from the box towards the circle; `point` is on the box.
bool SweepCircleBox(DVec p, double radius, DVec dir, const Shape& box, double& t, DVec& normal, DVec& point) {
    DVec rel = p - box.center;
    // Position and direction are taken into the box's axes, where a rotated box is axis-aligned
    // and each axis can be handled as a slab.
    double lp[2] = {Dot(rel, box.axis[0]), Dot(rel, box.axis[1])};
    double ld[2] = {Dot(dir, box.axis[0]), Dot(dir, box.axis[1])};
    double tEnter = -kInf, tExit = kInf;
    int enterAxis = 0;
    double enterSign = 1.0;
    for (int k = 0; k < 2; ++k) {
        double e = box.half[k] + radius;
        if (std::fabs(ld[k]) < kTiny) {
            if (std::fabs(lp[k]) > e) return false;
            continue;
        }
        double t1 = (-e - lp[k]) / ld[k], t2 = (e - lp[k]) / ld[k];
        double enter = std::min(t1, t2), exit = std::max(t1, t2);
        if (enter > tEnter) {
            tEnter = enter;
            enterAxis = k;
            // The face that is met looks against the motion: moving towards positive values enters
            // through the negative side.
            enterSign = ld[k] > 0 ? -1.0 : 1.0;
        }
        tExit = std::min(tExit, exit);
    }
    if (tEnter > tExit || tExit < 0) return false;
    double tt = std::max(tEnter, 0.0);
    double h[2] = {lp[0] + ld[0] * tt, lp[1] + ld[1] * tt};
    int other = 1 - enterAxis;
    double ln[2] = {0, 0}, lq[2];
    // Beside a flat side, the grown box and the rounded one have the same border, so the slab
    // entry is exact. A radius near zero also belongs here, since the corner case divides by it.
    if (std::fabs(h[other]) <= box.half[other] || radius < kTiny) {
        ln[enterAxis] = enterSign;
        lq[enterAxis] = enterSign * box.half[enterAxis];
        lq[other] = std::clamp(h[other], -box.half[other], box.half[other]);
    } else {
        // In a corner square: the rounded corner decides.
        double c[2] = {h[0] >= 0 ? box.half[0] : -box.half[0], h[1] >= 0 ? box.half[1] : -box.half[1]};
        double m[2] = {lp[0] - c[0], lp[1] - c[1]};
        double bq = m[0] * ld[0] + m[1] * ld[1];
        double cq = m[0] * m[0] + m[1] * m[1] - radius * radius;
        double disc = bq * bq - cq;
        if (disc < 0) return false;
        tt = std::max(-bq - std::sqrt(disc), 0.0);
        ln[0] = (lp[0] + ld[0] * tt - c[0]) / radius;
        ln[1] = (lp[1] + ld[1] * tt - c[1]) / radius;
        lq[0] = c[0];
        lq[1] = c[1];
    }
    t = tt;
    // The local normal and point are turned back into world space.
    normal = box.axis[0] * ln[0] + box.axis[1] * ln[1];
    point = box.center + box.axis[0] * lq[0] + box.axis[1] * lq[1];
    return true;
}

// Solves |m + dir * t| = R for the earlier root; `dir` must be unit, since the quadratic leaves
// out its squared length. For m = (-5, 0), dir = (1, 0) and R = 2, `disc` is 4 and t is 5 - 2 = 3.
bool SweepCircleCircle(DVec pa, double ra, DVec dir, DVec pb, double rb, double& t, DVec& normal) {
    DVec m = pa - pb;
    double R = ra + rb;
    double bq = Dot(m, dir);
    // This also turns away circles that already overlap and are parting, so `ShapeCast` has to
    // deal with contact at the start before it calls here.
    if (bq > 0) return false;  // moving apart
    double disc = bq * bq - (Dot(m, m) - R * R);
    if (disc < 0) return false;
    t = std::max(-bq - std::sqrt(disc), 0.0);
    DVec d = m + dir * t;
    double len = Length(d);
    normal = len > kTiny ? d * (1.0 / len) : -dir;
    return true;
}

}  // namespace

double Length(DVec v) {
    return std::sqrt(v.x * v.x + v.y * v.y);
}

// The second axis is derived from the first, so the pair is orthonormal whatever is passed in. An
// `axisX` without length, as from a zero scale, falls back to (1, 0), and negative half extents
// lose their sign.
Shape Shape::Box(DVec center, DVec axisX, double halfX, double halfY) {
    Shape s;
    s.kind = Kind::Box;
    s.center = center;
    double len = Length(axisX);
    s.axis[0] = len > kTiny ? axisX * (1.0 / len) : DVec{1, 0};
    s.axis[1] = Perp(s.axis[0]);
    s.half[0] = std::fabs(halfX);
    s.half[1] = std::fabs(halfY);
    return s;
}

Shape Shape::Circle(DVec center, double radius) {
    Shape s;
    s.kind = Kind::Circle;
    s.center = center;
    s.radius = std::fabs(radius);
    return s;
}

// Neighbours in this order share an edge, and `BoxBox` relies on that when it joins corner j to
// corner (j + 1) % 4.
void Shape::Corners(DVec out[4]) const {
    DVec e0 = axis[0] * half[0], e1 = axis[1] * half[1];
    out[0] = center - e0 - e1;
    out[1] = center + e0 - e1;
    out[2] = center + e0 + e1;
    out[3] = center - e0 + e1;
}

void Shape::Bounds(DVec& lo, DVec& hi) const {
    double ex, ey;
    if (kind == Kind::Box) {
        // Each half extent adds its share to both world axes, so a box with half extents 1 and 1
        // turned 45 degrees gets bounds reaching 1.414 from its centre.
        ex = half[0] * std::fabs(axis[0].x) + half[1] * std::fabs(axis[1].x);
        ey = half[0] * std::fabs(axis[0].y) + half[1] * std::fabs(axis[1].y);
    } else {
        ex = ey = radius;
    }
    lo = {center.x - ex, center.y - ey};
    hi = {center.x + ex, center.y + ey};
}

DistanceResult ShapeDistance(const Shape& a, const Shape& b) {
    using K = Shape::Kind;
    if (a.kind == K::Box && b.kind == K::Box) return BoxBox(a, b);
    if (a.kind == K::Circle && b.kind == K::Circle) return CircleCircle(a, b);
    if (a.kind == K::Box) return BoxCircle(a, b);
    // `BoxCircle` takes the box first. When a is the circle, the result is turned round so that
    // the normal still runs from a to b and `pointA` lies on a.
    DistanceResult r = BoxCircle(b, a);
    r.normal = -r.normal;
    std::swap(r.pointA, r.pointB);
    return r;
}

bool ShapesMeet(const Shape& a, const Shape& b, bool countTouching) {
    if (a.kind != Shape::Kind::Box || b.kind != Shape::Kind::Box) {
        double d = ShapeDistance(a, b).distance;
        return countTouching ? d <= 0 : d < 0;
    }
    const DVec axes[4] = {a.axis[0], a.axis[1], b.axis[0], b.axis[1]};
    for (DVec n : axes) {
        Interval ia = Project(a, n), ib = Project(b, n);
        double pos = ia.hi - ib.lo, neg = ib.hi - ia.lo;
        // With `countTouching` this is the same strict test as in `BoxBox`, so boxes that meet
        // here get their distance from its contact branch.
        if (countTouching ? (pos < 0 || neg < 0) : (pos <= 0 || neg <= 0)) return false;
    }
    return true;
}

CastResult ShapeCast(const Shape& a, DVec dir, double maxDistance, const Shape& b) {
    CastResult out;
    // Contact at the start is settled first, and it counts even for a zero direction or distance.
    // The sweeps below can then assume that the shapes begin apart.
    if (ShapesMeet(a, b, true)) {
        DistanceResult start = ShapeDistance(a, b);
        out.hit = true;
        out.distance = 0;
        // `ShapeDistance` gives the normal from a to b, while a cast reports it from b towards a.
        out.normal = -start.normal;
        out.point = start.pointB;
        return out;
    }

    // Written as a negation so that a NaN distance is refused too.
    if (!(maxDistance > 0) || Dot(dir, dir) < kTiny) return out;

    using K = Shape::Kind;
    double t = 0;
    DVec normal{}, point{};
    if (a.kind == K::Box && b.kind == K::Box) {
        if (!SweepBoxBox(a, dir, b, t, normal) || t > maxDistance) return out;
        Shape moved = a;
        moved.center = a.center + dir * t;
        DVec onA;
        // b goes first because `normal` runs from b to a, so the first point written lies on b's
        // surface. It is found with a already moved to the place of contact.
        FacingPoints(b, moved, normal, point, onA);
    } else if (a.kind == K::Circle && b.kind == K::Box) {
        if (!SweepCircleBox(a.center, a.radius, dir, b, t, normal, point) || t > maxDistance) return out;
    } else if (a.kind == K::Box && b.kind == K::Circle) {
        // The same contact seen from the circle moving the other way.
        DVec towardsCircle, onBox;
        if (!SweepCircleBox(b.center, b.radius, -dir, a, t, towardsCircle, onBox) || t > maxDistance) return out;
        normal = -towardsCircle;
        // The sweep moved the circle, but b really stays where it is, so the contact point is
        // measured from its own centre. `onBox` belongs to the reversed motion and is dropped.
        point = b.center - towardsCircle * b.radius;
    } else {
        if (!SweepCircleCircle(a.center, a.radius, dir, b.center, b.radius, t, normal) || t > maxDistance) return out;
        point = b.center + normal * b.radius;
    }
    out.hit = true;
    out.distance = t;
    out.normal = normal;
    out.point = point;
    return out;
}

}  // namespace tovek::physics
