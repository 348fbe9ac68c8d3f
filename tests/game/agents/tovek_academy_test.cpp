// The game's academy publishes the CPU's fifteen globals at creation: by level, for training, and
// for a stored level outside 1..5 the nearest level's values with a warning.
#include <gtest/gtest.h>

#include "agents/test_agent.h"
#include "engine/bt/behavior_tree_manager.h"
#include "engine/core/log.h"
#include "engine/scene/project_settings.h"
#include "engine/scene/scene_builder.h"
#include "game/agents/tovek_academy.h"
#include "game/common/game_prefs.h"
#include "support/world_fixture.h"

namespace tovek::game {
namespace {

// The tests run in the world WorldTest provides and read the published values back from the
// BehaviorTreeManager's globals through F and I. One test compares execution orders, one calls
// PublishGlobals directly for a table of levels, and the last loads a scene, edits the shared
// GamePrefs and calls InitializeAcademy again to see the globals replaced. The captured logs are
// cleared before each step whose warnings are examined, so that a count belongs to that step
// alone.
class TovekAcademyTest : public tovek::testing::WorldTest {
  protected:
    bt::GlobalVariables& globals() { return world.GetModule<bt::BehaviorTreeManager>().globals(); }
    float F(const char* name) { return globals().Find(name)->f; }
    int I(const char* name) { return globals().Find(name)->i; }
    LogCapture logs;
};

TEST_F(TovekAcademyTest, StepsAfterEveryOtherOrderedComponentAsTheAcademyDoes) {
    // A decision must see the step it follows: the fighters, arrows and badges have moved before.
    const int academyOrder = world.ExecutionOrderOf(TovekAcademy::StaticType());
    // The comparison is strict, so a component sharing the academy's order fails too: a tie would
    // not show which steps first.
    for (const auto& [name, order] : ProjectSettings::Get().executionOrder)
        if (name != "Academy") {
            EXPECT_LT(order, academyOrder) << name;
        }
    EXPECT_LT(world.ExecutionOrderOf(TestAgent::StaticType()), academyOrder) << "an unlisted type";
}

TEST_F(TovekAcademyTest, PublishesTheStrengthSettingsOfEachLevel) {
    Object* o = world.CreateObject("TovekAcademy");
    auto* academy = o->AddComponent<TovekAcademy>();
    Object* ledge = world.CreateObject("LeftLedge");
    // Only this reference point is assigned, so the checks after the loop cover a filled one and
    // an empty one.
    academy->LeftLedge = ledge;
    struct Row {
        int level, published;
        float rootWaitMin, rootWaitMax, minNeutral, neutralMax, afterJump, survivalDI, multiFocus;
    } rows[] = {{1, 1, 0.3f, 0.4f, 0.3f, 0.4f, 0.f, 0.2f, 0.2f},
                {2, 2, 0.2f, 0.3f, 0.2f, 0.3f, 0.05f, 0.4f, 0.3f},
                {3, 3, 0.05f, 0.1f, 0.05f, 0.1f, 0.15f, 1.f, 0.5f},
                {4, 4, 0.02f, 0.04f, 0.02f, 0.04f, 0.18f, 100.f, 0.7f},
                {5, 5, 0.f, 0.f, 0.f, 0.f, 0.2f, 100.f, 1.f},
                {6, 5, 0.f, 0.f, 0.f, 0.f, 0.2f, 100.f, 1.f},  // the menu stores 6 after the top level
                {0, 1, 0.3f, 0.4f, 0.3f, 0.4f, 0.f, 0.2f, 0.2f}};
    // The rows share one set of globals, so each must overwrite what the row before left: the
    // last, level 0, has to bring rootWaitMax back from 0 to 0.4.
    for (const Row& row : rows) {
        logs.Clear();
        EXPECT_EQ(academy->PublishGlobals(globals(), row.level, false, 1), row.published);
        EXPECT_EQ(I("CPUStrength"), row.published) << row.level;
        EXPECT_FLOAT_EQ(F("rootWaitMin"), row.rootWaitMin) << row.level;
        EXPECT_FLOAT_EQ(F("rootWaitMax"), row.rootWaitMax) << row.level;
        EXPECT_FLOAT_EQ(F("minNeutralWait"), row.minNeutral) << row.level;
        EXPECT_FLOAT_EQ(F("neutralWaitMax"), row.neutralMax) << row.level;
        // EXPECT_FLOAT_EQ allows four units in the last place, about 6e-8 at 0.2 and next to
        // nothing around 0; the fixed 1e-6 tolerates more rounding.
        EXPECT_NEAR(F("waitAfterJump"), row.afterJump, 1e-6f) << row.level;
        EXPECT_FLOAT_EQ(F("PrioritySurvivalDI"), row.survivalDI) << row.level;
        EXPECT_FLOAT_EQ(F("MultiFocusProb"), row.multiFocus) << row.level;
        // Level 6 publishes 5, so one warning is expected; level 3 publishes 3, so none.
        EXPECT_EQ(logs.Count(LogLevel::Warning), row.level == row.published ? 0 : 1) << row.level;
        EXPECT_EQ(logs.Count(LogLevel::Error), 0) << "every global is declared with the type published";
    }
    EXPECT_EQ(globals().Find("LeftLedge")->o.Get(), ledge);
    EXPECT_FALSE(globals().Find("RightLedge")->IsSet()) << "a reference point the scene leaves empty stays unset";
}

TEST_F(TovekAcademyTest, PublishesTheTrainingSettingsFromThePreferencesAtCreation) {
    // The scene's preferences (a training start: level 1, two fighters a side) are read when the
    // academy is created.
    SceneBuilder::InstallSceneLoader(world);
    ASSERT_TRUE(world.LoadSceneNow("CpuSandbox"));
    EXPECT_EQ(I("CPUStrength"), 1);
    EXPECT_EQ(I("maxActChar"), 1);
    EXPECT_FALSE(globals().Find("IsTraining")->b);
    EXPECT_EQ(globals().Find("BoundaryUpperRight")->o->name(), "BoundaryUpperRight");
    auto* academy = world.Find("TovekAcademy")->GetComponent<TovekAcademy>();
    GamePrefs* prefs = GamePrefs::gamePrefs();
    ASSERT_TRUE(prefs);
    prefs->isTraining = true;
    prefs->iCpuLevel = 1;
    prefs->maxActChar = 2;
    // Editing the preferences does not by itself reach the globals checked below; this second call
    // reads them again.
    academy->InitializeAcademy();
    EXPECT_TRUE(globals().Find("IsTraining")->b);
    EXPECT_EQ(I("maxActChar"), 2);
    EXPECT_FLOAT_EQ(F("rootWaitMax"), 0.4f);
    prefs->iCpuLevel = 6;
    logs.Clear();
    academy->InitializeAcademy();
    // isTraining is still true here, so the nearest level is also checked with training on.
    EXPECT_EQ(I("CPUStrength"), 5);
    EXPECT_TRUE(logs.Contains("TovekAcademy: CPU level 6 is outside 1..5; level 5 plays", LogLevel::Warning));
}

}  // namespace
}  // namespace tovek::game
