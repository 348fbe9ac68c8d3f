// The log sits below the objects it names: the scene layer tells it how an object is named.
#include <gtest/gtest.h>

#include "engine/core/log.h"
#include "engine/scene/world.h"
#include "support/world_fixture.h"

namespace tovek {
namespace {

class LogContext : public testing::WorldTest {};

TEST_F(LogContext, AMessageAboutAnObjectCarriesTheNameTheSceneLayerGivesIt) {
    LogCapture logs;
    Object* crate = world.CreateObject("Crate");
    Log::Warning("tipped over", crate);
    Log::Warning("nobody's");
    ASSERT_EQ(logs.Messages().size(), 2u);
    EXPECT_EQ(logs.Messages()[0].context, "Crate");
    EXPECT_EQ(logs.Messages()[1].context, "");
}

}  // namespace
}  // namespace tovek
