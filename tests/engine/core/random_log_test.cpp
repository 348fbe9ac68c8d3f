/*
 * Checks that random draws can be replayed from a seed, that cosmetic draws leave the game's
 * sequence alone, and how the null check and the dictionary helpers treat odd input. The random
 * source is shared static state, so each sequence under test begins with a Seed call.
 */
#include <gtest/gtest.h>

#include <set>

#include "engine/core/log.h"
#include "engine/core/random.h"
#include "engine/scene/world.h"
#include "game/common/my_utils.h"

namespace tovek {
namespace {

TEST(Random, SameSeedSameDrawsIntegersExcludeTheUpperEnd) {
    Random::Seed(7);
    std::vector<float> a;
    for (int i = 0; i < 5; ++i) a.push_back(Random::Value());
    Random::Seed(7);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(Random::Value(), a[i]);
    std::set<int> seen;
    // With 2000 draws from three values, a missing one means a wrong range, not bad luck.
    for (int i = 0; i < 2000; ++i) seen.insert(Random::Range(0, 3));
    EXPECT_EQ(seen, (std::set<int>{0, 1, 2}));
    // An empty integer range gives back its lower end.
    EXPECT_EQ(Random::Range(5, 5), 5);
    for (int i = 0; i < 2000; ++i) {
        float f = Random::Range(0.95f, 1.05f);
        ASSERT_GE(f, 0.95f);
        ASSERT_LE(f, 1.05f);
    }
}

TEST(Random, PresentationDrawsLeaveTheGameSourceWhereItWas) {
    Random::Seed(7);
    // The state is noted before the draw and next is the value that follows it; both must be
    // unchanged after 100 cosmetic draws.
    const uint64_t before = Random::State();
    const float next = Random::Value();
    Random::Seed(7);
    std::vector<float> looks;
    for (int i = 0; i < 100; ++i) looks.push_back(Random::CosmeticRange(0.95f, 1.05f));
    EXPECT_EQ(Random::State(), before) << "a sound's pitch must not move the game";
    EXPECT_EQ(Random::Value(), next);
    for (float f : looks) {
        ASSERT_GE(f, 0.95f);
        ASSERT_LE(f, 1.05f);
    }
    EXPECT_NE(looks[0], looks[1]);
    // The same seed replays the look too.
    Random::Seed(7);
    for (int i = 0; i < 100; ++i) ASSERT_EQ(Random::CosmeticRange(0.95f, 1.05f), looks[static_cast<size_t>(i)]) << i;
}

TEST(MyUtils, IsNullWarnsWithTheNameAndArrayToDictPairsKeys) {
    World world;
    LogCapture logs;
    Object* o = world.CreateObject("Thing");
    EXPECT_FALSE(game::MyUtils::IsNull(o, "thing", o));
    EXPECT_EQ(logs.Messages().size(), 0u);
    world.Destroy(o);
    // The pointer itself is not null here; a destroyed object counts as null.
    EXPECT_TRUE(game::MyUtils::IsNull(o, "thing"));
    EXPECT_TRUE(game::MyUtils::IsNull<Object>(nullptr, "behaviorTree"));
    EXPECT_TRUE(logs.Contains("thing IS NULL", LogLevel::Warning));
    EXPECT_TRUE(logs.Contains("behaviorTree IS NULL", LogLevel::Warning));

    // Pairs go by position and the spare third value is dropped. Too few values or a repeated key
    // throws.
    auto d = game::MyUtils::Array2Dict<std::string, int>({"a", "b"}, {1, 2, 3});
    EXPECT_EQ(d.size(), 2u);
    EXPECT_EQ(d["b"], 2);
    EXPECT_THROW((game::MyUtils::List2Dict<std::string, int>({"a", "b"}, {1})), std::invalid_argument);
    EXPECT_THROW((game::MyUtils::Array2Dict<std::string, int>({"a", "a"}, {1, 2})), std::invalid_argument);
}

}  // namespace
}  // namespace tovek
