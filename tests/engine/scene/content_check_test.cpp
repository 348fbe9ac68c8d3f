// Kinds whose content lives in other assets (animators, trees) tell the scene builder, which sits
// below them, what of a new component failed to load; the builder counts it as a content error of
// the load, in the phase the kind asked for.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/log.h"
#include "engine/scene/component.h"
#include "engine/scene/fields.h"
#include "engine/scene/scene_builder.h"
#include "engine/scene/world.h"
#include "support/world_fixture.h"

namespace tovek {
namespace {

std::vector<std::string> g_seen;

class ContentProbe : public Component {
    TOVEK_COMPONENT(ContentProbe, Component)
    std::string problem;
    bool created = false;
    void onCreate() override { created = true; }
};

TOVEK_DEFINE_COMPONENT(ContentProbe, "ContentProbe") {
    fields.Field("problem", &ContentProbe::problem);
}

std::string Check(const char* phase, Component& c) {
    auto* probe = dynamic_cast<ContentProbe*>(&c);
    if (!probe) return {};
    g_seen.push_back(std::string(phase) + " " + probe->object().name() + (probe->created ? " awake" : " asleep"));
    return probe->problem;
}

[[maybe_unused]] const bool kChecksAdded =
    (SceneBuilder::AddContentCheck(SceneBuilder::CheckPhase::AfterWake, [](Component& c) { return Check("after", c); }),
     SceneBuilder::AddContentCheck(SceneBuilder::CheckPhase::BeforeWake,
                                   [](Component& c) { return Check("before", c); }),
     true);

class ContentChecks : public testing::WorldTest {};

TEST_F(ContentChecks, RunBeforeAndAfterWakingAndCountWhatTheyFindAsContentErrorsNamingThePlace) {
    SceneBuilder::InstallSceneLoader(world);
    LogCapture logs;
    g_seen.clear();
    EXPECT_FALSE(world.LoadSceneNow("TestContentCheck"));
    EXPECT_EQ(g_seen, (std::vector<std::string>{"before Fine asleep", "before Broken asleep", "after Fine awake",
                                                "after Broken awake"}));
    EXPECT_TRUE(logs.ContainsSubstring("content_check_scene.json: Shelf/Broken"));
    EXPECT_TRUE(logs.ContainsSubstring("its probe content could not be loaded"));
    EXPECT_TRUE(logs.ContainsSubstring("did not load: 2 content errors above")) << "one a phase";
}

}  // namespace
}  // namespace tovek
