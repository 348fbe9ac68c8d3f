/*
 * Draws a fighter as a jointed figure posed by a set of angles, and offers the same joints in
 * world space. LocalJoints turns the angles into points in figure space; ComputeJoints maps them
 * to the world through FigureToWorld, while Draw keeps them local and lets a Pen apply that
 * transform. Draw paints from back to front, so the order of its calls decides what covers what.
 * The style picks headgear and weapon, and a drawn bow also moves the back arm inside LocalJoints,
 * so drawing and joint queries agree.
 */
#include "game/fighter/figure_renderer.h"

#include <algorithm>
#include <cmath>

#include "engine/core/quote.h"
#include "engine/render/draw.h"
#include "engine/scene/fields.h"
#include "engine/scene/world.h"

namespace tovek::game {

TOVEK_DEFINE_COMPONENT(FigureRenderer, "FigureRenderer") {
    fields
        .Custom("style",
                [](FigureRenderer& f, const Json& j, LoadContext&) {
                    if (!j.is_string()) throw std::runtime_error("expected a style name");
                    const std::string name = j.get<std::string>();
                    if (name == "fists")
                        f.style = Style::Fists;
                    else if (name == "bow")
                        f.style = Style::Bow;
                    else if (name == "staff")
                        f.style = Style::Staff;
                    else
                        throw std::runtime_error("unknown style " + QuoteText(name) + " (use fists, bow or staff)");
                })
        .Custom("height",
                [](FigureRenderer& f, const Json& j, LoadContext&) {
                    // Written as a negation so that a NaN is refused along with zero and negative
                    // heights.
                    if (!j.is_number() || !(j.get<float>() > 0.f))
                        throw std::runtime_error("expected a height above 0, world units");
                    f.height = j.get<float>();
                })
        .Animated("offset", &FigureRenderer::offset)
        .Animated("primaryColor", &FigureRenderer::primaryColor)
        .Animated("secondaryColor", &FigureRenderer::secondaryColor)
        .Animated("tint", &FigureRenderer::tint)
        .Field("outlineColor", &FigureRenderer::outlineColor)
        // The pose is drawn and read by nothing else; the colours are copied into badges (whose tint
        // the trace reports), so they stay channels of the game.
        .AnimatedLook("bodyY", &FigureRenderer::bodyY)
        .AnimatedLook("lean", &FigureRenderer::lean)
        .AnimatedLook("headTilt", &FigureRenderer::headTilt)
        .AnimatedLook("armFrontAngle", &FigureRenderer::armFrontAngle)
        .AnimatedLook("armBackAngle", &FigureRenderer::armBackAngle)
        .AnimatedLook("forearmFrontAngle", &FigureRenderer::forearmFrontAngle)
        .AnimatedLook("forearmBackAngle", &FigureRenderer::forearmBackAngle)
        .AnimatedLook("legFrontAngle", &FigureRenderer::legFrontAngle)
        .AnimatedLook("legBackAngle", &FigureRenderer::legBackAngle)
        .AnimatedLook("kneeFront", &FigureRenderer::kneeFront)
        .AnimatedLook("kneeBack", &FigureRenderer::kneeBack)
        .AnimatedLook("crouch", &FigureRenderer::crouch)
        .AnimatedLook("flash", &FigureRenderer::flash)
        .AnimatedLook("weaponAngle", &FigureRenderer::weaponAngle)
        .AnimatedLook("bowDraw", &FigureRenderer::bowDraw)
        .AnimatedLook("swingArc", &FigureRenderer::swingArc)
        .AnimatedLook("stun", &FigureRenderer::stun)
        .Field("holdStill", &FigureRenderer::holdStill);
}

namespace {

// Proportions, in figure heights.
constexpr float kThigh = 0.235f;
constexpr float kShin = 0.235f;
constexpr float kTorso = 0.29f;
constexpr float kShoulderAt = 0.88f;  // along the torso
constexpr float kNeck = 0.02f;
// With straight legs and no lean, the crown stands at 0.47 + 0.29 + 0.02 + 2 * 0.095 = 0.97, just
// under one figure height.
constexpr float kHeadRadius = 0.095f;
constexpr float kUpperArm = 0.165f;
constexpr float kForearm = 0.155f;
constexpr float kLimbWidth = 0.075f;
constexpr float kTorsoWidth = 0.13f;
// In canvas pixels, unlike the proportions above, so the edge keeps its thickness at any zoom.
constexpr float kOutlinePx = 1.5f;

// Angle measured from straight down, positive towards the facing direction.
Vec2 FromDown(float degrees) {
    // 0 gives (0, -1), 90 gives (1, 0) and -90 gives (-1, 0), straight behind.
    float a = degrees * kDegToRad;
    return {std::sin(a), -std::cos(a)};
}
// Angle measured from straight up, positive towards the facing direction.
Vec2 FromUp(float degrees) {
    float a = degrees * kDegToRad;
    return {std::sin(a), std::cos(a)};
}
// A quarter turn counterclockwise: up (0, 1) becomes (-1, 0), which points behind the figure.
Vec2 Perp(Vec2 v) {
    return {-v.y, v.x};
}

// The bow: grip at the front hand, string at rest this far behind it, pulled back this much more
// at a full draw (figure heights).
constexpr float kBowGrip = 0.12f;
constexpr float kBowPull = 0.3f;

// Leaves out the forearm angle, so bending the front elbow moves the bow without turning it.
// LocalJoints and Draw both take the aim from here, which keeps the drawing hand and the string in
// line.
Vec2 BowAim(const FigureRenderer& f) {
    return FromDown(f.armFrontAngle + f.weaponAngle);
}

// Two-bone reach from the shoulder towards `target`, the elbow bending behind (lower x) the line.
void ReachFor(Vec2 shoulder, Vec2 target, Vec2& elbow, Vec2& hand) {
    const float a = kUpperArm, b = kForearm;
    Vec2 to = target - shoulder;
    // A triangle with these two bones needs a distance between |a - b| and a + b, here about
    // 0.0101 to 0.3199; the lower limit also keeps the division below away from zero. A target
    // farther off leaves the hand short of it, on the same line.
    float d = Clamp(to.Length(), std::fabs(a - b) + 1e-4f, a + b - 1e-4f);
    Vec2 dir = to.Normalized();
    // A unit vector has a squared length of 1, so less than 0.5 means the target gave no
    // direction; the arm then points straight down.
    if (dir.SqrLength() < 0.5f) dir = {0.f, -1.f};
    // The law of cosines gives the angle at the shoulder between the upper arm and the line to the
    // hand. Turning dir by that angle either way yields the two possible elbows, e1 and e2.
    const float cosA = Clamp((a * a + d * d - b * b) / (2.f * a * d), -1.f, 1.f);
    const float sinA = std::sqrt(std::max(0.f, 1.f - cosA * cosA));
    const Vec2 e1 = shoulder + Vec2{dir.x * cosA - dir.y * sinA, dir.x * sinA + dir.y * cosA} * a;
    const Vec2 e2 = shoulder + Vec2{dir.x * cosA + dir.y * sinA, -dir.x * sinA + dir.y * cosA} * a;
    elbow = e1.x < e2.x ? e1 : e2;
    hand = shoulder + dir * d;
}

// A factor above 1 brightens, as the staff's 1.15 does; alpha is kept.
Color Shade(Color c, float k) {
    return {c.r * k, c.g * k, c.b * k, c.a};
}
Color Mix(Color a, Color b, float t) {
    return {Lerp(a.r, b.r, t), Lerp(a.g, b.g, t), Lerp(a.b, b.b, t), Lerp(a.a, b.a, t)};
}

// Draws in figure space (x forward, feet at the origin, one unit = one figure height) through the
// object's transform onto the canvas.
struct Pen {
    Canvas2D& canvas;
    Affine2 toWorld;
    float pxPerUnit;  // canvas pixels per figure height
    Color outline;
    float flash;

    Vec2 P(Vec2 local) const { return canvas.WorldToCanvas(toWorld.Apply(local)); }
    // Flash blends towards white and keeps the alpha: at 0.5, a channel of 0.2 becomes 0.6.
    // Outlines do not pass through here, so they keep their colour during a flash.
    Color C(Color c) const { return Mix(c, Color{1.f, 1.f, 1.f, c.a}, flash); }
    bool HasOutline() const { return outline.a > 0.01f; }

    void Segment(Vec2 a, Vec2 b, float width, Color c) const { canvas.Line(P(a), P(b), width * pxPerUnit, C(c)); }
    // A fill over its own outline: the outline's soft rim is the edge the eye sees.
    void OverOutline(bool on) const { canvas.SetSoftEdges(!(on && HasOutline())); }
    void OutlineSegment(Vec2 a, Vec2 b, float width) const {
        // The extra width is split between both sides: a limb 12 pixels wide gets a 15 pixel line
        // beneath it, which leaves 1.5 showing along each edge.
        if (HasOutline()) canvas.Line(P(a), P(b), width * pxPerUnit + 2.f * kOutlinePx, outline);
    }
    // Two joined segments drawn as one part: both edges first, then both fills, so the joint shows
    // no seam.
    void Limb(Vec2 a, Vec2 b, Vec2 c, float width, Color color) const {
        OutlineSegment(a, b, width);
        OutlineSegment(b, c, width);
        OverOutline(true);
        Segment(a, b, width, color);
        Segment(b, c, width, color);
        // The canvas holds this setting between calls, so it must be switched back before the next
        // shape.
        OverOutline(false);
    }
    void Disc(Vec2 center, float radius, Color c) const {
        Vec2 p = P(center);
        float r = radius * pxPerUnit;
        if (HasOutline()) canvas.FillCircle(p, r + kOutlinePx, outline);
        OverOutline(true);
        canvas.FillCircle(p, r, C(c));
        OverOutline(false);
    }
    void Polygon(const Vec2* local, int n, Color c, std::vector<Vec2>& scratch) const {
        // The caller's buffer is reused, so each polygon overwrites the last one's points and no
        // new storage is needed once it has grown.
        scratch.clear();
        for (int i = 0; i < n; ++i) scratch.push_back(P(local[i]));
        // These lines are centred on the edges and 3 pixels wide; the fill then covers the inner
        // half.
        if (HasOutline())
            for (int i = 0; i < n; ++i) canvas.Line(scratch[i], scratch[(i + 1) % n], 2.f * kOutlinePx, outline);
        canvas.FillPolygon(scratch.data(), n, C(c));
    }
};

}  // namespace

FigureRenderer::Joints FigureRenderer::LocalJoints() const {
    // One unit is one figure height, x forward, feet at the origin.
    Joints j{};
    const float legLength = kThigh + kShin;
    // bodyY is not in figure heights, so it is divided here and multiplied back by FigureToWorld:
    // with a height of 2, a bodyY of 0.5 becomes 0.25 and ends as 0.5 again.
    const float lift = height > 1e-6f ? bodyY / height : 0.f;
    // A full crouch lowers the hip from 0.47 to 0.235. The leg bones keep their length, so the
    // pose must also fold the legs to keep the feet at the ground.
    j.hip = {0.f, legLength * (1.f - 0.5f * Clamp01(crouch)) + lift};
    const Vec2 up = FromUp(lean);
    j.neck = j.hip + up * kTorso;
    j.shoulder = j.hip + up * (kTorso * kShoulderAt);
    j.headRadius = kHeadRadius;
    j.head = j.neck + FromUp(lean + headTilt) * (kNeck + kHeadRadius);
    j.elbowFront = j.shoulder + FromDown(armFrontAngle) * kUpperArm;
    // The forearm angle is relative to the upper arm, so turning the shoulder carries the whole
    // arm along.
    j.handFront = j.elbowFront + FromDown(armFrontAngle + forearmFrontAngle) * kForearm;
    j.elbowBack = j.shoulder + FromDown(armBackAngle) * kUpperArm;
    j.handBack = j.elbowBack + FromDown(armBackAngle + forearmBackAngle) * kForearm;
    if (style == Style::Bow && bowDraw > 0.05f) {
        // The drawing hand holds the string: the back arm reaches the nock, blending in as the
        // draw starts, so a loaded bow reads at once.
        const Vec2 target = j.handFront - BowAim(*this) * (kBowGrip + kBowPull * Clamp01(bowDraw));
        Vec2 elbow, hand;
        ReachFor(j.shoulder, target, elbow, hand);
        // The blend grows from 0 at a draw of 0.05 to 1 at 0.25, so the arm does not jump when
        // this branch is entered; a draw of 0.15 gives 0.5, halfway between the posed arm and the
        // reach.
        const float k = Clamp01((bowDraw - 0.05f) * 5.f);
        j.elbowBack = j.elbowBack + (elbow - j.elbowBack) * k;
        j.handBack = j.handBack + (hand - j.handBack) * k;
    }
    j.kneeFrontPos = j.hip + FromDown(legFrontAngle) * kThigh;
    // The knee angle is subtracted, so a positive one folds the shin backwards: a leg at 30 with a
    // knee of 50 puts the shin at -20.
    j.footFront = j.kneeFrontPos + FromDown(legFrontAngle - kneeFront) * kShin;
    j.kneeBackPos = j.hip + FromDown(legBackAngle) * kThigh;
    j.footBack = j.kneeBackPos + FromDown(legBackAngle - kneeBack) * kShin;
    return j;
}

Affine2 FigureRenderer::FigureToWorld() const {
    Affine2 figure;
    figure.m00 = height;
    figure.m11 = height;
    // The offset is applied after the height scale and before the object's transform, so it is in
    // the object's units and does not grow with the height.
    figure.t = offset;
    return object().LocalToWorld() * figure;
}

FigureRenderer::Joints FigureRenderer::ComputeJoints() const {
    Joints j = LocalJoints();
    const Affine2 m = FigureToWorld();
    // A point added to Joints must be listed here as well, or it would stay in figure space.
    for (Vec2* p : {&j.hip, &j.neck, &j.head, &j.shoulder, &j.elbowFront, &j.handFront, &j.elbowBack, &j.handBack,
                    &j.kneeFrontPos, &j.footFront, &j.kneeBackPos, &j.footBack})
        *p = m.Apply(*p);
    // The root of the area scale gives one length factor even when the axes differ, and fabs
    // covers a mirrored figure, whose determinant is negative. A plain scale of 2 has determinant
    // 4 and gives a radius of 0.19.
    j.headRadius = kHeadRadius * std::sqrt(std::fabs(m.m00 * m.m11 - m.m01 * m.m10));
    return j;
}

void FigureRenderer::Draw(Canvas2D& canvas, const Camera&) {
    // Local joints, because the Pen applies the transform itself; those of ComputeJoints would be
    // transformed twice.
    const Joints j = LocalJoints();
    const Vec2 hip = j.hip, neck = j.neck, shoulder = j.shoulder, head = j.head;
    const Vec2 elbowF = j.elbowFront, handF = j.handFront, elbowB = j.elbowBack, handB = j.handBack;
    const Vec2 kneeF = j.kneeFrontPos, footF = j.footFront, kneeB = j.kneeBackPos, footB = j.footBack;
    const Vec2 up = FromUp(lean);
    const Vec2 headUp = FromUp(lean + headTilt);

    const Affine2 toWorld = FigureToWorld();
    const float det = std::fabs(toWorld.m00 * toWorld.m11 - toWorld.m01 * toWorld.m10);
    const float px = std::sqrt(det) * canvas.PixelsPerUnit();

    // Stays in force until PopTint at the end, so an early return in between would leave the tint
    // on the canvas.
    canvas.PushTint(tint);
    Pen pen{canvas, toWorld, px, outlineColor, Clamp01(flash)};
    const Color body = primaryColor;
    const Color bodyBack = Shade(primaryColor, 0.72f);
    const Color accent = secondaryColor;
    const Color accentBack = Shade(secondaryColor, 0.72f);
    // Only the headband tails and the stun stars use this time; holdStill freezes them while the
    // pose is still drawn as set.
    const float t = holdStill ? 0.f : world().clock().Now();

    // Swoosh behind the front hand: drawn first, under the body.
    if (std::fabs(swingArc) > 1.f) {
        // About one slice per 8 degrees: an arc of 120 gives 15, one of 10 is raised to 4 and one
        // of 240 is held at 24.
        const int seg = std::clamp(static_cast<int>(std::fabs(swingArc) / 8.f), 4, 24);
        const float reach = kUpperArm + kForearm + (style == Style::Staff ? 0.35f : 0.04f);
        const float inner = reach * 0.45f;
        const Color trail = Mix(accent, Color::White(), 0.6f);
        for (int i = 0; i < seg; ++i) {
            // The trail ends at the arm's present angle and starts swingArc degrees before it: an
            // arm at 90 with an arc of 120 covers -30 to 90. A negative arc trails on the other
            // side.
            float a0 = armFrontAngle - swingArc * (1.f - static_cast<float>(i) / seg);
            float a1 = armFrontAngle - swingArc * (1.f - static_cast<float>(i + 1) / seg);
            Color c0 = trail, c1 = trail;
            // Opacity climbs from 0 at the tail to 0.55 at the arm; the inner edge gets a fifth of
            // that, at most 0.11.
            c0.a = 0.55f * static_cast<float>(i) / seg;
            c1.a = 0.55f * static_cast<float>(i + 1) / seg;
            Color i0 = c0, i1 = c1;
            i0.a *= 0.2f;
            i1.a *= 0.2f;
            Vec2 o0 = pen.P(shoulder + FromDown(a0) * reach), o1 = pen.P(shoulder + FromDown(a1) * reach);
            Vec2 n0 = pen.P(shoulder + FromDown(a0) * inner), n1 = pen.P(shoulder + FromDown(a1) * inner);
            canvas.FillTriangle(n0, o0, o1, i0, c0, c1);
            canvas.FillTriangle(n0, o1, n1, i0, c1, i1);
        }
    }

    // Behind the body: the quiver, the back arm and the back leg.
    if (style == Style::Bow) {
        // The quiver hangs across the back, its mouth over the rear shoulder.
        const Vec2 torsoForward{up.y, -up.x};
        // Tilted 25 degrees further back than the torso, so the quiver follows the lean.
        const Vec2 axis = FromUp(lean - 25.f);
        const Vec2 across = Perp(axis) * 0.035f;
        const Vec2 base = shoulder - torsoForward * 0.06f - up * 0.06f;
        const Vec2 q[4] = {base - axis * 0.15f + across, base - axis * 0.15f - across, base + axis * 0.08f - across,
                           base + axis * 0.08f + across};
        pen.Polygon(q, 4, accentBack, points_);
        for (int k = -1; k <= 1; ++k) {
            const Vec2 top = base + axis * 0.08f + Perp(axis) * (0.02f * static_cast<float>(k));
            pen.Segment(top, top + FromUp(lean - 25.f + 12.f * static_cast<float>(k)) * 0.06f, 0.018f,
                        Color{0.92f, 0.92f, 0.88f, 1.f});
        }
    }
    // The far limbs are painted before the torso, which covers their roots, and in the darker
    // shade, which tells them from the near ones.
    pen.Limb(shoulder, elbowB, handB, kLimbWidth, bodyBack);
    pen.Limb(hip, kneeB, footB, kLimbWidth * 1.1f, bodyBack);
    if (style == Style::Fists) pen.Disc(handB, 0.05f, accentBack);

    // Torso and the front leg.
    pen.OutlineSegment(hip, neck, kTorsoWidth);
    pen.Segment(hip, neck, kTorsoWidth, body);
    pen.Limb(hip, kneeF, footF, kLimbWidth * 1.1f, body);
    // A belt in the accent colour marks the waist, so lean and crouch read at a glance.
    {
        const Vec2 across{up.y, -up.x};
        const Vec2 belt = hip + up * 0.045f;
        pen.Segment(belt - across * (kTorsoWidth * 0.42f), belt + across * (kTorsoWidth * 0.42f), 0.04f, accent);
    }

    // Head with an eye on the facing side.
    pen.Disc(head, kHeadRadius, body);
    const Vec2 forward{headUp.y, -headUp.x};
    // The radius has a floor of 1.5 pixels so the eye survives at small sizes; it takes over below
    // roughly 99 pixels per figure height. Drawn straight on the canvas, the eye does not flash.
    pen.canvas.FillCircle(pen.P(head + forward * (kHeadRadius * 0.5f) + headUp * (kHeadRadius * 0.15f)),
                          std::max(1.5f, kHeadRadius * 0.16f * px), Color{0.05f, 0.05f, 0.08f, 1.f});
    switch (style) {
        case Style::Fists: {
            // Headband with two tails that stream behind.
            const Vec2 bandC = head + headUp * (kHeadRadius * 0.35f);
            pen.Segment(bandC - forward * (kHeadRadius * 0.8f), bandC + forward * (kHeadRadius * 0.8f), 0.035f, accent);
            const Vec2 knot = bandC - forward * kHeadRadius;
            for (int k = 0; k < 2; ++k) {
                // The tails swing 12 degrees either way around -70 and -88; the 1.7 radian offset
                // keeps them out of step.
                float wave = std::sin(t * 9.f + static_cast<float>(k) * 1.7f) * 12.f;
                Vec2 dir = FromDown(-70.f - 18.f * static_cast<float>(k) + wave);
                pen.Segment(knot, knot + dir * 0.11f, 0.025f, accent);
            }
            break;
        }
        case Style::Bow: {
            // A pointed hood falling back from the crown.
            const Vec2 hood[4] = {head + forward * (kHeadRadius * 0.7f) + headUp * (kHeadRadius * 0.75f),
                                  head - forward * (kHeadRadius * 2.1f) + headUp * (kHeadRadius * 0.2f),
                                  head - forward * (kHeadRadius * 0.9f) - headUp * (kHeadRadius * 0.4f),
                                  head - forward * (kHeadRadius * 0.3f) + headUp * (kHeadRadius * 1.05f)};
            pen.Polygon(hood, 4, accent, points_);
            break;
        }
        case Style::Staff: {
            // A wide conical hat.
            const Vec2 brim = head + headUp * (kHeadRadius * 0.55f);
            const Vec2 hat[3] = {brim - forward * (kHeadRadius * 1.9f), brim + forward * (kHeadRadius * 1.9f),
                                 brim + headUp * (kHeadRadius * 1.05f)};
            pen.Polygon(hat, 3, accent, points_);
            break;
        }
    }

    // The front arm and its weapon on top.
    if (style == Style::Staff) {
        // Unlike the bow, the staff turns with the forearm too. It is drawn before the front arm,
        // so the arm covers the grip.
        const Vec2 dir = FromDown(armFrontAngle + forearmFrontAngle + weaponAngle);
        const Vec2 a = handF - dir * 0.42f, b = handF + dir * 0.72f;
        pen.OutlineSegment(a, b, 0.035f);
        pen.Segment(a, b, 0.035f, Shade(accent, 1.15f));
        pen.Segment(b - dir * 0.06f, b, 0.045f, Mix(accent, Color::White(), 0.5f));
    }
    pen.Limb(shoulder, elbowF, handF, kLimbWidth, body);
    if (style == Style::Fists) pen.Disc(handF, 0.055f, accent);
    if (style == Style::Bow) {
        const Vec2 aim = BowAim(*this);
        const Vec2 side = Perp(aim);
        const float pull = Clamp01(bowDraw);
        const Vec2 tipA = handF + side * 0.33f - aim * kBowGrip, tipB = handF - side * 0.33f - aim * kBowGrip;
        // The control point lies ahead of the hand to pull the curve onto the grip: at u = 0.5 the
        // curve is at 0.5 * -0.12 + 0.5 * 0.11 = -0.005 along the aim, practically at the hand.
        const Vec2 control = handF + aim * 0.11f;
        // The bow's limbs: a quadratic curve through the grip.
        Vec2 prev = tipA;
        const int seg = 10;
        for (int i = 1; i <= seg; ++i) {
            float u = static_cast<float>(i) / seg;
            Vec2 p = tipA * ((1 - u) * (1 - u)) + control * (2 * u * (1 - u)) + tipB * (u * u);
            pen.OutlineSegment(prev, p, 0.03f);
            prev = p;
        }
        // The fill needs a second pass: in a single loop, each piece's outline would paint over
        // the end of the fill before it.
        prev = tipA;
        for (int i = 1; i <= seg; ++i) {
            float u = static_cast<float>(i) / seg;
            Vec2 p = tipA * ((1 - u) * (1 - u)) + control * (2 * u * (1 - u)) + tipB * (u * u);
            pen.Segment(prev, p, 0.03f, accent);
            prev = p;
        }
        // Must stay the same distance as the reach target in LocalJoints, or the back hand would
        // leave the string.
        const Vec2 nock = handF - aim * (kBowGrip + kBowPull * pull);
        const Color string{0.95f, 0.95f, 0.9f, 1.f};
        pen.Segment(tipA, nock, 0.01f, string);
        pen.Segment(nock, tipB, 0.01f, string);
        // The same threshold starts the back arm's reach, so arrow and drawing hand go together.
        // The shaft is 0.55 long, so at full draw it ends 0.55 - 0.42 = 0.13 ahead of the front
        // hand.
        if (pull > 0.05f) {
            const Vec2 head2 = nock + aim * 0.55f;
            pen.Segment(nock, head2, 0.014f, Color{0.85f, 0.75f, 0.55f, 1.f});
            const Vec2 point[3] = {head2 + aim * 0.06f, head2 + side * 0.025f, head2 - side * 0.025f};
            pen.Polygon(point, 3, Color{0.8f, 0.8f, 0.85f, 1.f}, points_);
            pen.Segment(nock + aim * 0.02f, nock + aim * 0.02f - aim * 0.03f + side * 0.03f, 0.012f, accent);
            pen.Segment(nock + aim * 0.02f, nock + aim * 0.02f - aim * 0.03f - side * 0.03f, 0.012f, accent);
        }
    }

    // Hit-stun: stars circling above the head.
    if (stun > 0.01f) {
        const Color star{1.f, 0.92f, 0.3f, Clamp01(stun)};
        for (int k = 0; k < 3; ++k) {
            // Three stars a third of a turn apart, moving at 5 radians a second, or a lap in about
            // 1.26 s. The path is wider than it is high, which makes the ring look tilted.
            float a = t * 5.f + static_cast<float>(k) * 2.f * kPi / 3.f;
            Vec2 c = head + headUp * (kHeadRadius * 1.5f) +
                     Vec2{std::cos(a) * kHeadRadius * 1.5f, std::sin(a) * kHeadRadius * 0.45f};
            Vec2 pts[10];
            for (int i = 0; i < 10; ++i) {
                // Ten corners 36 degrees apart, starting at the top, alternate between the outer
                // and inner radius and so form five points.
                float r = (i % 2 == 0 ? 0.035f : 0.015f);
                float b = kPi * 0.5f + static_cast<float>(i) * kPi / 5.f;
                pts[i] = pen.P(c + Vec2{std::cos(b), std::sin(b)} * r);
            }
            canvas.FillPolygon(pts, 10, star);
        }
    }
    canvas.PopTint();
}

}  // namespace tovek::game
