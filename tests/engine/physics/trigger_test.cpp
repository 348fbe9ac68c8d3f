// Trigger contacts after each physics step: once per overlap start, on both objects, through the
// layer matrix, and safe against colliders destroyed by the callbacks.
#include <functional>
#include <string>
#include <vector>

#include "engine/physics/physics_fixture.h"

namespace tovek::testing {
namespace {

// Records trigger contacts and compares them with the overlaps each scene sets up. Watch puts a
// TriggerLog on a collider's object, Steps runs the physics, and the log notes who entered and in
// which step before it runs the test's own callback. That order matters, because callbacks here
// destroy or disable colliders in the middle of reporting. Tests whose logs may die with their
// objects read an outside sink instead.
struct TriggerLog : Component {
    std::vector<std::string> entered;  ///< names of the other colliders' objects
    std::vector<int64_t> steps;
    std::function<void(Collider2D&)> then;
    /// Outlives the component, for tests whose objects are destroyed.
    std::vector<std::string>* sink = nullptr;
    void onTriggerEnter(Collider2D& other) override {
        entered.push_back(other.object().name());
        if (sink) sink->push_back(object().name() + "<-" + other.object().name());
        steps.push_back(world().clock().StepCount());
        if (then) then(other);
    }
};

/// Moves its object to `target` in the step hook of step `atStep`.
struct MoveAtStep : Component {
    int64_t atStep = 1;
    Vec2 target{};
    void onFixedStep() override {
        // Compares for equality, so the move happens once and the object is left alone in later
        // steps.
        if (world().clock().StepCount() == atStep) object().SetPosition(target);
    }
};

class Triggers : public PhysicsTest {
  protected:
    // Can be called twice on one collider; the object then carries two logs, told in the order
    // they were added.
    TriggerLog* Watch(Collider2D* c) { return c->object().AddComponent<TriggerLog>(); }
    static void MoveTo(Collider2D* c, Vec2 p) { c->object().SetPosition(p); }
};

TEST_F(Triggers, FireOncePerOverlapStartOnBothObjects) {
    auto* hitbox = Box("hitbox", {-3, 0}, {1, 1}, "Hitbox", true);
    auto* fighter = Box("fighter", {0, 0}, {1, 2}, "Player");
    Body(fighter);
    TriggerLog* hitLog = Watch(hitbox);
    TriggerLog* fighterLog = Watch(fighter);
    Steps(1);
    EXPECT_TRUE(hitLog->entered.empty());

    MoveTo(hitbox, {0.6f, 0});
    // The hitbox now spans x from 0.1 to 1.1 and the fighter reaches 0.5. The overlap lasts four
    // steps but may give one report.
    Steps(4);
    EXPECT_EQ(hitLog->entered, std::vector<std::string>{"fighter"});
    EXPECT_EQ(fighterLog->entered, std::vector<std::string>{"hitbox"});

    MoveTo(hitbox, {3, 0});
    // This step sees the two apart, which ends the first overlap and lets the next one count as
    // new.
    Steps(1);
    MoveTo(hitbox, {0.2f, 0});
    Steps(2);
    EXPECT_EQ(hitLog->entered.size(), 2u);
    EXPECT_EQ(fighterLog->entered.size(), 2u);
}

TEST_F(Triggers, ReportInTheStepTheOverlapBeginsAfterEveryStepHook) {
    auto* zone = Box("zone", {0, 0}, {2, 2}, "Boundary", true);
    TriggerLog* zoneLog = Watch(zone);
    auto* arrow = Box("arrow", {5, 0}, {0.5f, 0.1f}, "Arrow", true);
    Body(arrow);
    // Added after the zone's log, so its step hook runs after everything the zone has.
    auto* mover = arrow->object().AddComponent<MoveAtStep>();
    // Until step 3 the arrow waits at x = 5; then it spans 0.25 to 0.75, well inside the zone's -1
    // to 1.
    mover->atStep = 3;
    mover->target = {0.5f, 0};
    Steps(5);
    ASSERT_EQ(zoneLog->entered, std::vector<std::string>{"arrow"});
    // If contacts were looked for before the step hooks, the move would show up in step 4.
    EXPECT_EQ(zoneLog->steps[0], 3);
}

TEST_F(Triggers, DisablingAndEnablingLetsTheContactReportAgain) {
    auto* hitbox = Box("hitbox", {0, 0}, {1, 1}, "Hitbox", true);
    // Neither collider has a body here; contacts are reported all the same.
    auto* fighter = Box("fighter", {0.5f, 0}, {1, 1}, "Player");
    TriggerLog* log = Watch(fighter);
    Steps(1);
    ASSERT_EQ(log->entered.size(), 1u);

    hitbox->SetEnabled(false);
    Steps(1);
    hitbox->SetEnabled(true);
    Steps(1);
    EXPECT_EQ(log->entered.size(), 2u);

    // Within one step, between two passes, counts too.
    hitbox->SetEnabled(false);
    // No step runs while the hitbox is off, so comparing the overlaps of two passes would show no
    // change. The switch itself has to make the contact count as new.
    hitbox->SetEnabled(true);
    Steps(1);
    EXPECT_EQ(log->entered.size(), 3u);

    // Switching the whole object off must work like disabling the collider.
    hitbox->object().SetActive(false);
    Steps(1);
    hitbox->object().SetActive(true);
    Steps(1);
    EXPECT_EQ(log->entered.size(), 4u);

    // The receiving side being switched off and on counts as well.
    fighter->object().SetActive(false);
    Steps(1);
    fighter->object().SetActive(true);
    Steps(1);
    EXPECT_EQ(log->entered.size(), 5u);
}

// One pair of layers and whether it should report. The first collider is a trigger in each row;
// the second is one when otherIsTrigger is set.
struct MatrixCase {
    const char* triggerLayer;
    const char* otherLayer;
    bool otherIsTrigger;
    bool reported;
};

const MatrixCase kMatrix[] = {
    {"Hitbox", "Player", false, true},   {"Hitbox", "Level", false, false},  // ignored pair
    {"Hitbox", "Hitbox", true, false},                                       // ignored pair, both triggers
    {"Boundary", "Arrow", true, true},                                       // two triggers meet
    {"Boundary", "Player", false, true}, {"Boundary", "Level", false, false}, {"UI", "Hitbox", true, false},
};

void PrintTo(const MatrixCase& k, std::ostream* os) {
    *os << k.triggerLayer << " vs " << k.otherLayer;
}

class TriggerMatrix : public Triggers, public ::testing::WithParamInterface<MatrixCase> {};

TEST_P(TriggerMatrix, FollowsTheLayerCollisionMatrix) {
    const MatrixCase& k = GetParam();
    auto* trigger = Box("trigger", {0, 0}, {1, 1}, k.triggerLayer, true);
    // The boxes overlap by 0.7 on both axes, so the layers alone decide whether a report comes.
    auto* other = Box("other", {0.3f, 0.3f}, {1, 1}, k.otherLayer, k.otherIsTrigger);
    TriggerLog* a = Watch(trigger);
    TriggerLog* b = Watch(other);
    Steps(2);
    // Two steps have run, so a count of 1 also shows that a lasting overlap is not reported again.
    EXPECT_EQ(a->entered.size(), k.reported ? 1u : 0u);
    EXPECT_EQ(b->entered.size(), k.reported ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(Cases, TriggerMatrix, ::testing::ValuesIn(kMatrix),
                         [](const ::testing::TestParamInfo<MatrixCase>& info) {
                             // The name is built from the two layers, so a second row with the
                             // same pair would clash even if its flags differ.
                             return std::string(info.param.triggerLayer) + "_" + info.param.otherLayer;
                         });

TEST_F(Triggers, NeedAnOverlapNotATouch) {
    auto* zone = Box("zone", {0, 0}, {1, 1}, "Boundary", true);
    TriggerLog* log = Watch(zone);
    // Its left face and the zone's right face are both at x = 0.5, a separation of 0.
    Box("fighter", {1, 0}, {1, 1}, "Player");
    // This one would overlap by 0.6 if its object were active.
    Box("inactive", {0, 0.4f}, {1, 1}, "Player")->object().SetActive(false);
    Steps(2);
    EXPECT_TRUE(log->entered.empty());
}

TEST_F(Triggers, TwoCollidersOfOneBodyNeverMeet) {
    auto* fighter = Box("fighter", {0, 0}, {1, 2}, "Player");
    Body(fighter);
    // The hitbox has no body of its own and takes its parent's. Hitbox and Player are layers that
    // do meet, so the shared body is what keeps the log empty.
    Object* hitboxObject = Place("hitbox", {0.3f, 0}, "Hitbox", &fighter->object());
    auto* hitbox = hitboxObject->AddComponent<BoxCollider2D>();
    hitbox->isTrigger = true;
    TriggerLog* log = Watch(hitbox);
    Steps(2);
    EXPECT_TRUE(log->entered.empty());
}

TEST_F(Triggers, OnlyEnabledComponentsAreTold) {
    auto* zone = Box("zone", {0, 0}, {1, 1}, "Boundary", true);
    TriggerLog* off = Watch(zone);
    TriggerLog* on = Watch(zone);
    // Disabling one listener must not silence the collider, so the other log on the same object
    // still gets its report.
    off->SetEnabled(false);
    Box("fighter", {0.5f, 0}, {1, 1}, "Player");
    Steps(1);
    EXPECT_TRUE(off->entered.empty());
    EXPECT_EQ(on->entered.size(), 1u);
}

TEST_F(Triggers, ACollidersDestroyedByACallbackEndsOnlyItsOwnReports) {
    std::vector<std::string> told;
    auto* zone = Box("zone", {0, 0}, {4, 4}, "Boundary", true);
    TriggerLog* zoneLog = Watch(zone);
    // Added after zoneLog, so by its turn zoneLog's callback has already destroyed the collider it
    // would be handed.
    TriggerLog* laterZoneLog = Watch(zone);
    laterZoneLog->sink = &told;
    auto* first = Box("first", {-1, 0}, {0.5f, 0.5f}, "Arrow", true);
    auto* second = Box("second", {1, 0}, {0.5f, 0.5f}, "Player");
    Watch(first)->sink = &told;
    Watch(second)->sink = &told;
    // The blast zone removes whatever enters it, as the match does with a flying arrow.
    zoneLog->then = [this](Collider2D& other) { world.Destroy(&other.object()); };
    Steps(1);
    // Losing the first collider must not end the pass: the zone itself still exists, so its pair
    // with the second is reported.
    EXPECT_EQ(zoneLog->entered, (std::vector<std::string>{"first", "second"}));
    // Nobody is handed a collider that is already destroyed, nor told by one.
    EXPECT_TRUE(told.empty()) << told.front();
    // Destroyed colliders leave the count without waiting for another step; the zone is the one
    // left.
    EXPECT_EQ(world.GetModule<Physics2D>().ColliderCount(), 1);
    Steps(2);
    EXPECT_EQ(zoneLog->entered.size(), 2u);
}

TEST_F(Triggers, ATriggerDestroyedByItsOwnCallbackStopsReporting) {
    std::vector<std::string> told;
    auto* zone = Box("zone", {0, 0}, {4, 4}, "Boundary", true);
    TriggerLog* zoneLog = Watch(zone);
    zoneLog->sink = &told;
    // A second listener on the zone, writing to the same sink: if it were told after the zone is
    // destroyed, the line would appear twice.
    Watch(zone)->sink = &told;
    auto* fighter = Box("fighter", {0, 0}, {1, 1}, "Player");
    TriggerLog* fighterLog = Watch(fighter);
    zoneLog->then = [this, zone](Collider2D&) { world.Destroy(&zone->object()); };
    Steps(2);
    // The single line comes from zoneLog, which writes to the sink before its callback destroys
    // the zone. The sink is read because the log goes away with its object.
    EXPECT_EQ(told, std::vector<std::string>{"zone<-fighter"});
    EXPECT_TRUE(fighterLog->entered.empty());
}

TEST_F(Triggers, ACallbackThatDisablesAnotherPairsColliderSkipsThatPair) {
    auto* zone = Box("zone", {0, 0}, {4, 4}, "Boundary", true);
    // Both boxes lie inside the zone and 1.5 apart from each other, so one step finds two pairs.
    auto* a = Box("a", {-1, 0}, {0.5f, 0.5f}, "Player");
    auto* b = Box("b", {1, 0}, {0.5f, 0.5f}, "Player");
    TriggerLog* zoneLog = Watch(zone);
    // Whichever is reported first switches the other off before its turn.
    zoneLog->then = [a, b](Collider2D& other) { (&other == a ? static_cast<Collider2D*>(b) : a)->SetEnabled(false); };
    Steps(1);
    // Both pairs begin in the same step, so a collider's state has to be checked again when its
    // turn comes. The count is compared and not a name, which leaves the order open.
    EXPECT_EQ(zoneLog->entered.size(), 1u);
}

}  // namespace
}  // namespace tovek::testing
