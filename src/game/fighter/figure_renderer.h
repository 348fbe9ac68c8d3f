// A fighter drawn as a jointed figure: torso, head, two arms and two legs posed by float fields
// that animation clips drive, plus a style's own silhouette (gloves, a bow and quiver, a staff and
// hat). Facing follows the object's yaw (180 mirrors).
//
// Pose convention (degrees; "forward" is the facing direction):
// - arms hang down at 0 and swing forward with positive angles (90 points straight ahead, -150 is
//   raised behind), measured from the vertical like the legs, so a lean does not turn a punch
//   towards the floor. Forearms bend forward from the upper arm.
// - legs hang down at 0 and swing forward with positive angles, measured from the vertical; knees
//   bend the shin backwards by a positive angle.
// - lean tilts the torso forward (negative: back); headTilt nods the head forward.
// - crouch (0..1) lowers the hips by up to half a leg; bodyY moves the whole body up, world units.
#pragma once

#include <vector>

#include "engine/core/math.h"
#include "engine/render/renderer.h"

namespace tovek::game {

class FigureRenderer : public Renderer2D {
    TOVEK_COMPONENT(FigureRenderer, Renderer2D)
    enum class Style { Fists, Bow, Staff };

    /// "fists", "bow" or "staff".
    Style style = Style::Fists;
    /// Feet to the top of the head when standing straight, world units.
    float height = 1.3f;
    /// Where the feet stand relative to the object, world units.
    Vec2 offset{};
    /// Body and limbs.
    Color primaryColor{0.9f, 0.55f, 0.2f, 1.f};
    /// The style's accents: gloves and headband, hood, quiver and bow, hat and staff.
    Color secondaryColor{0.25f, 0.2f, 0.6f, 1.f};
    /// Multiplies every colour (the CPU side's tint).
    Color tint = Color::White();
    /// Dark edge around each part so limbs read against the body and the stage; alpha 0 disables.
    Color outlineColor{0.05f, 0.05f, 0.08f, 0.9f};

    // Pose; every one of these is an animation channel.
    float bodyY = 0.f;
    float lean = 0.f;
    float headTilt = 0.f;
    float armFrontAngle = -10.f;
    float armBackAngle = 10.f;
    float forearmFrontAngle = 30.f;
    float forearmBackAngle = 30.f;
    float legFrontAngle = 6.f;
    float legBackAngle = -6.f;
    float kneeFront = 5.f;
    float kneeBack = 5.f;
    float crouch = 0.f;
    /// 0..1: the whole figure turns white (the frame a hit lands).
    float flash = 0.f;
    /// The weapon's turn from the front forearm (staff) or from the aim of the front arm (bow).
    float weaponAngle = 0.f;
    /// 0..1: how far the bowstring is pulled; above 0.05 an arrow sits on the string.
    float bowDraw = 0.f;
    /// A swoosh behind the front hand over the last `swingArc` degrees of the arm's forward swing
    /// (negative: a backward swing); 0: none. Tells a wide smash from a short jab.
    float swingArc = 0.f;
    /// 0..1: stars circle the head (hit-stun).
    float stun = 0.f;
    /// A portrait (a badge's icon): what moves with time alone (headband tails, stun stars) holds
    /// still, so the picture stays the same while nothing happens.
    bool holdStill = false;

    /// The joints of the current pose in world space (tests, effects, debug).
    struct Joints {
        Vec2 hip, neck, head;
        float headRadius;
        Vec2 shoulder;
        Vec2 elbowFront, handFront, elbowBack, handBack;
        Vec2 kneeFrontPos, footFront, kneeBackPos, footBack;
    };
    Joints ComputeJoints() const;

    void Draw(Canvas2D& canvas, const Camera& camera) override;

  private:
    /// The joints in figure space: one unit is one figure height, x forward, feet at the origin.
    Joints LocalJoints() const;
    /// Figure space -> world: the height's scale, the offset, the object's transform.
    Affine2 FigureToWorld() const;

    std::vector<Vec2> points_;  ///< reused every draw
};

}  // namespace tovek::game
