// Badges in SandboxTeams: the damage display and its shake, who may touch a badge, the countdown
// and its release, spawning into a free place and switching with an idle fighter of the side.
#include "engine/anim/animator.h"
#include "engine/physics/collider2d.h"
#include "engine/physics/physics2d.h"
#include "engine/scene/layers.h"
#include "engine/tween/shake.h"
#include "engine/ui/graphic.h"
#include "engine/ui/slider.h"
#include "game/characters/jony.h"
#include "game/common/level.h"
#include "game/input/touch_controller.h"
#include "support/teams_fixture.h"

namespace tovek::game {
namespace {

using Badges = testing::TeamsTest;

TEST_F(Badges, EachFighterBindsItsOwnBadgeWhichShowsZeroThenTheTruncatedDamageAndShakesByTheHit) {
    for (int h = 0; h < 2; ++h)
        for (int i = 0; i < 3; ++i) {
            // The badge at index i of a side belongs to that side's character i, and the binding
            // is already in place when the test body starts.
            PlayerUI* ui = Badge(h, i);
            ASSERT_TRUE(ui) << h << " " << i;
            EXPECT_EQ(ui->playerController.Get(), Pc(h, i));
            EXPECT_EQ(ui->iCharacter, i);
            EXPECT_EQ(ui->damageText->text, "0");
        }
    // 12 damage at a knockback of length 10 with 0.4 s of hit-stun (no scaling by damage).
    Player* victim = Pc(1, 0);
    victim->TakeHit(Impact(12.9f, 0.f, 0.4f, 0.f, 0.f, 0.f, 25.f, Vec2{6.f, 8.f}, 0.f, 1.f), Pc(0, 0));
    PlayerUI* ui = Badge(1, 0);
    EXPECT_EQ(ui->damageText->text, "12");
    // The duration is half the sum of damage / 100, knockback / 20 and hit-stun. It uses the
    // untruncated damage: 0.5 * (0.129 + 0.5 + 0.4) = 0.5145, where the truncated 12 shown in the
    // text would give the 0.51 checked below.
    EXPECT_NEAR(ui->lastShakeDuration, 0.5f * (0.129f + 0.5f + 0.4f), 1e-5f);
    // Scaling the strength by the badge's own size keeps the shake in proportion on small badges.
    EXPECT_FLOAT_EQ(ui->lastShakeStrength, ui->lastShakeDuration * ui->object().local.scale.x);
    auto* tween = ui->object().GetComponent<ShakeTween>();
    ASSERT_TRUE(tween);
    EXPECT_FLOAT_EQ(tween->duration, ui->lastShakeDuration);
    EXPECT_FLOAT_EQ(PlayerUI::DamageShakeDuration(12.f, 10.f, 0.4f), 0.51f);
    ui->DeathShake();
    // A knock-out ignores the hit's numbers and shakes for a fixed 2 s, with only the strength
    // following the badge's scale.
    EXPECT_FLOAT_EQ(ui->lastShakeDuration, 2.f);
    EXPECT_FLOAT_EQ(ui->lastShakeStrength, 1.5f * ui->object().local.scale.x);
}

TEST_F(Badges, TheIconWearsTheFightersFigureAndTintAndDarkensWithTheTextWhenOut) {
    const Color human = Badge(0, 0)->IconColor(), cpu = Badge(1, 0)->IconColor();
    EXPECT_EQ(human, Color::White());
    EXPECT_EQ(cpu, side[1]->color) << "the CPU side's tint";
    PlayerUI* ui = Badge(1, 0);
    // The colours are copied before the change, because they are overwritten in place and the
    // expected values are fractions of the old ones.
    const Color text = ui->damageText->color;
    ui->KOedColoarChange();
    const Color dark = ui->IconColor();
    // Alpha is multiplied by 0.6 along with the colour components, so a badge that is out also
    // becomes more transparent.
    EXPECT_FLOAT_EQ(dark.r, cpu.r * 0.6f);
    EXPECT_FLOAT_EQ(dark.a, cpu.a * 0.6f);
    EXPECT_FLOAT_EQ(ui->damageText->color.g, text.g * 0.6f);
    EXPECT_FLOAT_EQ(ui->damageText->color.a, text.a * 0.6f);
}

TEST_F(Badges, OnlyItsOwnKindOfToucherMayPickAWaitingCharacter) {
    // Each row combines a character's state with the kind of toucher. A touch is allowed only when
    // the character is waiting, is not out of the game, and its side is driven by the same kind of
    // toucher.
    struct Case {
        int holder, i;
        bool knockedOut, toucherIsPlayer, expected;
    } cases[] = {
        {0, 1, false, true, true},    // the human's waiting character, by a finger
        {0, 1, false, false, false},  // ... not by the CPU's drag
        {0, 0, false, true, false},   // on the stage
        {0, 2, true, true, false},    // out for the rest of the game
        {1, 1, false, false, true},   // the CPU's waiting character, by its drag
        {1, 1, false, true, false},   // ... not by a finger
    };
    for (const Case& c : cases) {
        Pc(c.holder, c.i)->isFinished = c.knockedOut;
        EXPECT_EQ(Badge(c.holder, c.i)->CanTouch(c.toucherIsPlayer), c.expected)
            << c.holder << " " << c.i << " " << c.toucherIsPlayer;
        // Put back after each row, since the fighters are shared by the rows and by the list check
        // that follows.
        Pc(c.holder, c.i)->isFinished = false;
    }
    // Character 0 is on the stage and 2 is now out, which leaves the badge of character 1 as the
    // only one to pick.
    Pc(0, 2)->isFinished = true;
    const auto list = side[0]->TouchablePlayerUIList();
    // Fatal on a mismatch, because the next line reads the first element.
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0], Badge(0, 1));
    EXPECT_EQ(side[0]->NumActivePlayers(), 1);

    // A badge nobody bound and an empty holder answer without crashing, and say why.
    PlayerUI* loose = world.CreateObject("Loose")->AddComponent<PlayerUI>();
    EXPECT_FALSE(loose->CanTouch(true));
    EXPECT_TRUE(logs.ContainsSubstring("no fighter is bound"));
    PlayerHolder* empty = world.CreateObject("Empty")->AddComponent<PlayerHolder>();
    EXPECT_TRUE(empty->TouchablePlayerUIList().empty());
    empty->SpawnWhenDestruction();
    EXPECT_TRUE(logs.ContainsSubstring("has no fighters"));
}

TEST_F(Badges, AfterAKnockOutTheWaitingBadgesCountThreeTwoOneAndTheFirstPlacesItsCharacterWhereItHovers) {
    StartMatch();
    Blast(Pc(0, 0));
    ASSERT_TRUE(Pc(0, 0)->isFinished);
    PlayerUI* a = Badge(0, 1);
    PlayerUI* b = Badge(0, 2);
    ASSERT_TRUE(a->IsCounting() && b->IsCounting());
    // The left ledge's height stands for the stage floor, and the hovering icon is placed one unit
    // above it.
    const float floor = Level::level()->LeftLedge->position().y;
    EXPECT_FLOAT_EQ(a->spriteRendererObject->position().y, floor + 1.f) << "the icon hovers over the floor";
    // The offset is in the badge's own units: scaled, it lands the touch area at the icon's height.
    EXPECT_NEAR(a->boxCollider2D->offset.y * a->object().worldScale().y, floor + 1.f - a->originalPosition.y, 1e-5f)
        << "the touch area with it";
    ASSERT_LT(a->object().worldScale().x, 0.9f) << "the strip's badges are small";
    // The icon sits on a badge that is itself scaled down, so its own scale has to make up for
    // that to reach awayIconScale in the world.
    EXPECT_FLOAT_EQ(a->spriteRendererObject->worldScale().x, a->awayIconScale) << "the hovering figure is full size";
    std::vector<std::string> shown;
    // Starts at the full end, so the check for a nearly empty bar fails if the loop never runs.
    float lastSlider = 1.f;
    bool sliderInRange = true;
    int steps = 0;
    // 400 frames are 8 s, well beyond the countdown, so a countdown that never ends fails the
    // checks below instead of hanging.
    while (a->IsCounting() && steps < 400) {
        const std::string& t = a->countDownText->text;
        // Records the text only when it changes, which reduces the whole countdown to its sequence
        // of distinct numbers.
        if (shown.empty() || shown.back() != t) shown.push_back(t);
        EXPECT_EQ(t, b->countDownText->text) << "in step with each other";
        // The value stays strictly below 1 because the countdown has already made its first pass
        // when the loop begins. One frame out of range leaves the flag false to the end.
        sliderInRange &= a->countDownSlider->value >= 0.f && a->countDownSlider->value < 1.f;
        lastSlider = a->countDownSlider->value;
        Frame();
        ++steps;
    }
    EXPECT_EQ(shown, (std::vector<std::string>{"3", "2", "1"}));
    EXPECT_TRUE(sliderInRange);
    EXPECT_LT(lastSlider, 0.1f) << "the bar runs down to 0, never jumping back up";
    // 3 s at 0.02 s a frame are 150 frames, and the tolerance of 0.05 s allows about two frames
    // either way.
    EXPECT_NEAR(steps * 0.02f, 3.f, 0.05f);
    EXPECT_TRUE(OnStage(Pc(0, 1)));
    EXPECT_NEAR(Pc(0, 1)->object().position().x, a->originalPosition.x, 1e-4f);
    // Both countdowns run out together, but the first badge's character takes the free place, so
    // the second finds the stage full.
    EXPECT_FALSE(OnStage(Pc(0, 2))) << "the stage is full and nobody idles under its icon";
    EXPECT_FALSE(b->IsCounting());
    EXPECT_FALSE(a->countDownText->object().activeSelf());
    EXPECT_EQ(a->spriteRendererObject->position(), a->object().position()) << "the icon is back on the badge";
    EXPECT_FLOAT_EQ(a->spriteRendererObject->worldScale().x, a->object().worldScale().x) << "at the badge's size";
    // The touch area has to return with the icon, or the badge could not be picked where it is
    // drawn.
    EXPECT_FLOAT_EQ(a->boxCollider2D->offset.y, 0.f);
}

TEST_F(Badges, StartingACountdownTwiceRestartsItInsteadOfRunningTwo) {
    PlayerUI* a = Badge(0, 1);
    a->StartSpawnCount();
    Frames(50);
    const float offset = a->boxCollider2D->offset.y;
    a->StartSpawnCount();
    // The distance is measured from originalPosition. Measured from the icon, which already hovers
    // at the target height, it would come out near 0 and pull the touch area back down.
    EXPECT_FLOAT_EQ(a->boxCollider2D->offset.y, offset) << "taken from the rest height, not the hovering icon";
    EXPECT_NEAR(a->timeUntilSpawn, 2.98f, 1e-4f) << "full again, its first pass already run";
    int steps = 0;
    while (a->IsCounting() && steps < 400) {
        Frame();
        ++steps;
    }
    // Two countdowns running side by side would take 0.04 s off per frame and finish in about half
    // the time.
    EXPECT_NEAR(steps * 0.02f, 3.f, 0.05f) << "one countdown at normal speed";
    // The stage was full (Jony 0 stands far from the icon), so nothing changed.
    EXPECT_FALSE(OnStage(Pc(0, 1)));
    EXPECT_TRUE(OnStage(Pc(0, 0)));
}

TEST_F(Badges, PickingOneHoveringBadgeStopsTheOthersAndAHeldBadgeDropsWhereTheFingerIsAtZero) {
    StartMatch();
    Blast(Pc(0, 0));
    PlayerUI* a = Badge(0, 1);
    PlayerUI* b = Badge(0, 2);
    Frames(10);
    // The icon is hovering over the stage by now, so the finger has to go there and not to the
    // badge's place in the strip.
    const Vec2 at = IconScreen(b);
    Frame({Touch(5, FingerPhase::Began, at)});
    Frame();
    EXPECT_FALSE(a->IsCounting());
    EXPECT_EQ(a->spriteRendererObject->position(), a->object().position());
    EXPECT_TRUE(b->IsCounting());
    // Away from both hovering icons, so the place of the spawn shows whether the finger or the
    // icon decided it.
    const Vec2 hold = Screen(Vec3{2.f, 1.5f, 0.f});
    Frame({Touch(5, FingerPhase::Moved, hold, hold - at)});
    while (b->IsCounting()) Frame({Touch(5, FingerPhase::Stationary, hold)});
    EXPECT_TRUE(OnStage(Pc(0, 2)));
    EXPECT_NEAR(Pc(0, 2)->object().position().x, 2.f, 0.02f) << "placed under the finger";
    // The countdown drops the badge while the finger is still down, so the controller must forget
    // the finger then. The late Ended below finds nothing bound and cannot drop the badge a second
    // time.
    EXPECT_TRUE(TouchController::Current()->touchGoDict.empty()) << "the finger is let go";
    Frame({Touch(5, FingerPhase::Ended, hold)});
    EXPECT_FALSE(OnStage(Pc(0, 1)));
}

TEST_F(Badges, DraggingAWaitingBadgeOntoTheStageSpawnsThereAndOntoAnIdleFighterOfTheSideSwitches) {
    StartMatch();
    // Gives the fighter time to settle into Idle, the state a switch requires.
    Frames(5);
    Player* stander = Pc(0, 0);
    ASSERT_EQ(stander->animator->CurrentStateShortName(0), "Idle");
    const Vec3 place = stander->object().position();
    // Written straight to the fighter without a hit, so the badge is not told and goes on showing
    // 0, which is what the check of its text further down relies on.
    stander->cumulativeDamage = 33.f;
    // One finger rests on the fighter while another drags the badge onto it.
    Frame({Touch(9, FingerPhase::Began, Screen(place + Vec3{0.f, 0.7f, 0.f}))});
    Frame({Touch(9, FingerPhase::Stationary, Screen(place + Vec3{0.f, 0.7f, 0.f}))});
    // Confirms that finger 9 really holds the fighter; otherwise the later check that it was let
    // go would pass without proving anything.
    ASSERT_TRUE(TouchController::Current()->BoundTouchable(stander));
    Drag(2, IconScreen(Badge(0, 1)), Screen(place + Vec3{0.f, 0.6f, 0.f}));
    EXPECT_TRUE(OnStage(Pc(0, 1)));
    EXPECT_FALSE(OnStage(stander)) << "switched out";
    EXPECT_FALSE(TouchController::Current()->BoundTouchable(stander)) << "its finger is let go";
    EXPECT_FALSE(stander->isFinished);
    // The newcomer takes over the place of the fighter it replaces, not the exact point of the
    // drop.
    EXPECT_NEAR(Pc(0, 1)->object().position().x, place.x, 1e-4f);
    EXPECT_TRUE(Badge(0, 0)->CanTouch(true)) << "the switched-out character waits again";
    EXPECT_EQ(Badge(0, 0)->damageText->text, "0") << "the badge keeps what it showed";
    EXPECT_FLOAT_EQ(stander->cumulativeDamage, 33.f);

    // Knocked out: the stage has a free place, and a drop anywhere on it spawns there.
    Blast(Pc(0, 1));
    // No fighter stands at this point, so the character lands where it is dropped. Blast also
    // started the countdown on badge 0, and picking badge 2 must stop it.
    Drag(3, IconScreen(Badge(0, 2)), Screen(Vec3{-4.f, 2.f, 0.f}));
    EXPECT_TRUE(OnStage(Pc(0, 2)));
    EXPECT_NEAR(Pc(0, 2)->object().position().x, -4.f, 0.02f);
    EXPECT_FALSE(Badge(0, 0)->IsCounting()) << "picking a badge stopped the other countdown";
}

TEST_F(Badges, ASwitchNeedsAnIdleFighterOfTheBadgesOwnSide) {
    StartMatch();
    Frames(5);
    // An attacking fighter does not make way.
    Player* stander = Pc(0, 0);
    stander->animator->Play("Base Layer.Smash");
    // The frame lets the animator enter Smash before the drop looks at its state.
    Frame();
    Drag(2, IconScreen(Badge(0, 1)), Screen(stander->object().position() + Vec3{0.f, 0.6f, 0.f}));
    EXPECT_FALSE(OnStage(Pc(0, 1)));
    EXPECT_TRUE(OnStage(stander));

    // A CPU drop on a CPU-driven fighter of the other side swaps nothing (both sides CPU, as in the
    // menu's demo).
    Player* opponent = Pc(0, 0);
    opponent->animator->Play("Base Layer.Idle");
    // Idle and CPU-driven, the opponent now meets the other conditions for a switch, so only its
    // belonging to the other side can be what refuses it.
    opponent->isLocalPlayer = false;
    Frame();
    PlayerUI* cpuBadge = Badge(1, 1);
    TouchSample drop = Touch(0, FingerPhase::Began, Screen(opponent->object().position() + Vec3{0.f, 0.6f, 0.f}));
    // Called directly with false for a CPU toucher, so the drop does not pass through the touch
    // controller.
    cpuBadge->OnTouchEnded(drop, false);
    EXPECT_TRUE(OnStage(opponent));
    EXPECT_FALSE(OnStage(Pc(1, 1)));
    opponent->isLocalPlayer = true;
}

TEST_F(Badges, ADropOnAPlayerTaggedObjectWithoutAFighterOrAStageWithoutAFloorIsLoggedAndSkipped) {
    Frames(2);
    // A stray "Player"-tagged box where the badge is dropped, with the side's stage full.
    Object* stray = world.CreateObject("Stray");
    stray->tag = "Player";
    stray->layer = Layers::NameToLayer("Player");
    stray->SetPosition(Vec3{4.f, 2.f, 0.f});
    stray->AddComponent<BoxCollider2D>();
    auto* half = stray->AddComponent<Jony>();  // a fighter without an animator, on no side
    half->isLocalPlayer = true;
    // A port that neither side uses, so the stray fighter finds no holder and stays outside both
    // teams.
    half->iPlayerPort = 7;
    half->isFindingHolderByPlayerPort = true;
    Frame();
    PlayerUI* ui = Badge(0, 1);
    ui->OnTouchEnded(Touch(0, FingerPhase::Ended, Screen(Vec3{4.f, 2.f, 0.f})), true);
    EXPECT_FALSE(OnStage(Pc(0, 1)));
    // The drop is given up as a whole: the badge's character stays off the stage and the one
    // already there is not taken out.
    EXPECT_TRUE(OnStage(Pc(0, 0)));
    EXPECT_TRUE(logs.ContainsSubstring("\"Stray\" is tagged Player but has no fighter or animator"));

    Level::level()->LeftLedge = nullptr;
    ui->StartSpawnCount();
    EXPECT_TRUE(logs.ContainsSubstring("no stage floor"));
    // Without a ledge the floor counts as height 0, so the icon hovers at 0 + 1. The countdown
    // still starts and can be cancelled as usual.
    EXPECT_FLOAT_EQ(ui->spriteRendererObject->position().y, 1.f);
    ui->CancellSpawnCount();
    EXPECT_FALSE(ui->IsCounting());
}

TEST_F(Badges, BadgesNeverMeetTheBlastZone) {
    // Badges have colliders of their own for touches. Without these ignored layer pairs they would
    // take part in contacts with the blast zone and the fighters.
    EXPECT_TRUE(Physics2D::GetIgnoreLayerCollision(Layers::NameToLayer("UI"), Layers::NameToLayer("Boundary")));
    EXPECT_TRUE(Physics2D::GetIgnoreLayerCollision(Layers::NameToLayer("UI"), Layers::NameToLayer("Player")));
}

TEST_F(Badges, ADisplacedBadgeDriftsBackAtATenthOfAUnitPerStep) {
    PlayerUI* ui = Badge(0, 0);
    const Vec3 rest = ui->originalPosition;
    // 0.35 is deliberately no multiple of the 0.1 step: the distance goes 0.35, 0.25, 0.15, 0.05,
    // and the last step must stop at the rest position instead of overshooting to -0.05.
    ui->object().SetPosition(rest + Vec3{0.35f, 0.f, 0.f});
    Steps(1);
    EXPECT_NEAR(ui->object().position().x, rest.x + 0.25f, 1e-5f);
    Steps(2);
    EXPECT_NEAR(ui->object().position().x, rest.x + 0.05f, 1e-5f);
    Steps(1);
    EXPECT_EQ(ui->object().position(), rest) << "the last step lands exactly";
}

}  // namespace
}  // namespace tovek::game
