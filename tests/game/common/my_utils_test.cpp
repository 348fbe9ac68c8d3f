// MyUtils helpers that touch the animator.
#include <gtest/gtest.h>

#include "engine/anim/animator.h"
#include "engine/core/hash.h"
#include "engine/core/log.h"
#include "game/common/my_utils.h"
#include "support/world_fixture.h"

namespace tovek::game {
namespace {

// Gives each test a Jony object whose Animator uses a small test controller, then looks parameters
// up by name through MyUtils. A name the controller has comes back as its NameHash with nothing
// logged; an unknown one gives 0 and a single error.
class HashAnimatorParamTest : public tovek::testing::WorldTest {
  protected:
    void SetUp() override {
        Object* jony = world.CreateObject("Jony");
        animator = jony->AddComponent<Animator>();
        animator->controller = "animators/test_params.json";
    }
    Animator* animator = nullptr;
};

TEST_F(HashAnimatorParamTest, KnownParameterGivesItsNameHashSilently) {
    LogCapture log;
    EXPECT_EQ(MyUtils::HashAnimatorParam(*animator, "hitstun"), NameHash("hitstun"));
    EXPECT_TRUE(log.Messages().empty());
}

TEST_F(HashAnimatorParamTest, MissingParameterLogsTheExactErrorAndGivesZero) {
    LogCapture log;
    EXPECT_EQ(MyUtils::HashAnimatorParam(*animator, "jump_squat"), 0);
    ASSERT_EQ(log.Messages().size(), 1u);
    EXPECT_EQ(log.Messages()[0].level, LogLevel::Error);
    // Compared whole: the object's name runs straight into the next word, and it is also given
    // separately as the message's context.
    EXPECT_EQ(log.Messages()[0].text, "Animator of Jonydoesnt have a param jump_squat");
    EXPECT_EQ(log.Messages()[0].context, "Jony");
}

}  // namespace
}  // namespace tovek::game
