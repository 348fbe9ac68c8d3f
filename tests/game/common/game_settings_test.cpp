// The game's settings live in its context: two games on one thread each read their own, and the
// process's own stay as they were.
#include <gtest/gtest.h>

#include "engine/core/game_context.h"
#include "game/common/game_settings.h"
#include "game/hud/effects_switch.h"

namespace tovek::game {
namespace {

// Binds two contexts in turn through GameContext::Scope and checks that GameSettings::Current()
// follows the innermost bound one. Values written through the returned reference stay with their
// context after its scope closes, so the second visit to a finds them intact. With no scope open,
// Current() gives the process's own settings again.
TEST(GameSettings, TwoContextsOnOneThreadKeepTheirOwn) {
    // A copy, not a reference: a reference would make the checks at the end compare the settings
    // with themselves.
    const GameSettings before = GameSettings::Current();
    GameContext a, b;
    {
        GameContext::Scope bound(a);
        GameSettings& s = GameSettings::Current();
        EXPECT_EQ(s.humanPort, -1) << "a new game starts from the defaults";
        s.humanPort = 0;
        s.cpuLevel = 2;
        s.opponent = "idle";
        s.opponentPolicyDir = "league-a";
        s.effects = false;
    }
    {
        GameContext::Scope bound(b);
        GameSettings& s = GameSettings::Current();
        EXPECT_EQ(s.opponent, "") << "b does not see a's";
        s.humanPort = 1;
        s.cpuLevel = 5;
        s.opponent = "self";
        s.reloadOnGameEnd = true;
    }
    {
        GameContext::Scope bound(a);
        const GameSettings& s = GameSettings::Current();
        EXPECT_EQ(s.humanPort, 0);
        EXPECT_EQ(s.cpuLevel, 2);
        EXPECT_EQ(s.opponent, "idle");
        EXPECT_EQ(s.opponentPolicyDir, "league-a");
        EXPECT_FALSE(s.reloadOnGameEnd);
        EXPECT_FALSE(Effects::enabled());
        // Bound while a is still bound, so the inner scope must win; effects was never set in b,
        // hence true here and false just above.
        GameContext::Scope nested(b);
        EXPECT_EQ(GameSettings::Current().humanPort, 1);
        EXPECT_EQ(GameSettings::Current().cpuLevel, 5);
        EXPECT_TRUE(GameSettings::Current().reloadOnGameEnd);
        EXPECT_TRUE(Effects::enabled());
    }
    EXPECT_EQ(GameSettings::Current().humanPort, before.humanPort);
    EXPECT_EQ(GameSettings::Current().opponent, before.opponent);
    EXPECT_EQ(GameSettings::Current().effects, before.effects);
}

}  // namespace
}  // namespace tovek::game
