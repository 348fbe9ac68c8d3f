/*
 * Checks three parts of a match's stage in a test world: the spawn and damage badge lists a level
 * derives as it wakes, the handlers a boundary calls on a trigger, and the win count that outlives
 * a scene reload. The level tests build their points through the fixture, wake the component, then
 * read its lists and the objects it created. The other tests call the trigger or the scene loader
 * directly, so they need no physics steps.
 */
#include <gtest/gtest.h>

#include "engine/core/log.h"
#include "engine/physics/collider2d.h"
#include "engine/scene/fields.h"
#include "engine/scene/scene_builder.h"
#include "game/common/game_prefs.h"
#include "game/common/level.h"
#include "game/match/boundary.h"
#include "support/world_fixture.h"

namespace tovek::game {
namespace {

class Stage : public tovek::testing::WorldTest {
  protected:
    Object* Point(const char* name, Vec2 at, Object* parent = nullptr) {
        Object* o = world.CreateObject(name, parent);
        o->SetPosition(Vec3{at.x, at.y, 0.f});
        return o;
    }
    // The wake derives the lists from these fields, so it has to come last, after deferWake is off
    // again. The two corner points span x from -3.5 to 3.5 and y from -4 to -3, and the expected
    // badge positions follow from them.
    Level* MakeLevel(bool generate) {
        world.deferWake = true;  // fields first, then onCreate, as a scene load does
        Object* o = world.CreateObject("Level");
        auto* level = o->AddComponent<Level>();
        level->spawnPointsPort0 = {Point("S00", {-1, 0}), Point("S01", {-3, 0})};
        level->spawnPointsPort1 = {Point("S10", {1, 0}), Point("S11", {3, 0})};
        level->autoDamageUIPosition = generate;
        level->damageUIPoints = Point("DamageUIPoints", {0, 0});
        level->damageUIBottomLeft = Point("BL", {-3.5f, -4.f});
        level->damageUIUpperRight = Point("UR", {3.5f, -3.f});
        level->damageUITransformPort0 = {Point("H00", {0, 0}), Point("H01", {0, 0})};
        level->damageUITransformPort1 = {Point("H10", {0, 0}), Point("H11", {0, 0})};
        world.deferWake = false;
        world.Wake({level});
        return level;
    }
};

TEST_F(Stage, GeneratedBadgePointsInterleaveThePortsAlongTheStrip) {
    Level* level = MakeLevel(true);
    EXPECT_EQ(Level::level(), level);
    Object* parent = world.Find("DamageUIPoints");
    // Two rows of eight columns: the first digit of a name is its row, the second its column.
    // Eight columns over 7 units give a spacing of 1, so column 3 sits at -3.5 + 3 = -0.5.
    ASSERT_EQ(parent->children().size(), 16u);
    EXPECT_EQ(parent->children().front()->name(), "autoDUP00");
    EXPECT_EQ(parent->children().back()->name(), "autoDUP17");
    // A strip 7 units wide: columns exactly one unit apart from its left edge.
    EXPECT_FLOAT_EQ(parent->FindChild("autoDUP03")->position().x, -0.5f);
    ASSERT_EQ(level->damageUITransformListList.size(), 4u);
    // Row 1 is the lower one at y = -4 and row 0 the upper one at y = -3.
    Object* p0c2 = level->damageUITransformListList[0][2];
    EXPECT_EQ(p0c2->name(), "autoDUP12");
    EXPECT_FLOAT_EQ(p0c2->position().y, -4.f);
    Object* p1c0 = level->damageUITransformListList[1][0];
    EXPECT_EQ(p1c0->name(), "autoDUP01");
    EXPECT_FLOAT_EQ(p1c0->position().y, -3.f);
    // Entry 2 holds port 1's spawn points swapped.
    ASSERT_EQ(level->spawnTransformListList.size(), 4u);
    EXPECT_EQ(level->spawnTransformListList[2][0]->name(), "S11");
    EXPECT_EQ(level->spawnTransformListList[2][1]->name(), "S10");
    // Entry 3 starts with port 0's second point, so entries 2 and 3 take port 1 before port 0.
    EXPECT_EQ(level->spawnTransformListList[3][0]->name(), "S01");
}

TEST_F(Stage, WithoutGenerationTheHandPlacedPointsAreUsedAndNothingIsCreated) {
    Level* level = MakeLevel(false);
    // Hand-placed points give one list per port, so indices 2 and 3 exist only when points are
    // generated.
    ASSERT_EQ(level->damageUITransformListList.size(), 2u);
    EXPECT_EQ(level->damageUITransformListList[1][1]->name(), "H11");
    EXPECT_TRUE(world.Find("DamageUIPoints")->children().empty());
}

TEST_F(Stage, BoundaryCallsEveryHandlerInOrderOrSaysNobodyListens) {
    LogCapture logs;
    Object* zone = world.CreateObject("Boundary");
    auto* boundary = zone->AddComponent<Boundary>();
    auto* col = world.CreateObject("Leaver")->AddComponent<BoxCollider2D>();
    boundary->onTriggerEnter(*col);
    // This text has to stay identical to the message the boundary logs, spelling included.
    EXPECT_TRUE(logs.Contains("nothing assingned to boundaryExit", LogLevel::Info));
    std::vector<std::string> heard;
    // The prefixes tell the two handlers apart, so the list below proves both calls and their
    // order.
    boundary->boundaryExit.push_back([&](Collider2D& c) { heard.push_back("a:" + c.name()); });
    boundary->boundaryExit.push_back([&](Collider2D& c) { heard.push_back("b:" + c.name()); });
    boundary->onTriggerEnter(*col);
    EXPECT_EQ(heard, (std::vector<std::string>{"a:Leaver", "b:Leaver"}));
}

TEST_F(Stage, ReloadingAScenePreservesTheFirstGamePrefsAndItsScore) {
    LogCapture logs;
    SceneBuilder::InstallSceneLoader(world);
    ASSERT_TRUE(world.LoadSceneNow("Sandbox"));
    GamePrefs* first = GamePrefs::gamePrefs();
    ASSERT_NE(first, nullptr);
    // A nonzero count marks this instance; a fresh or reset one would fail the checks after the
    // reload.
    first->numGamesPlayerWon = 1;
    ASSERT_TRUE(world.LoadSceneNow("Sandbox"));
    // The instances are counted after the end of the frame, once the reload has fully settled.
    world.EndOfFrame();
    EXPECT_EQ(GamePrefs::gamePrefs(), first);
    EXPECT_EQ(world.FindComponents<GamePrefs>().size(), 1u);
    EXPECT_EQ(first->numGamesPlayerWon, 1);
    first->ResetWinCount();
    EXPECT_EQ(first->numGamesPlayerWon, 0);
}

}  // namespace
}  // namespace tovek::game
