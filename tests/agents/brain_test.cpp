// Brains: the key-table back-end, camera observations as matrices, back-end settings from data.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <nlohmann/json.hpp>

#include "agents/core_brain_player.h"
#include "agents_fixture.h"
#include "engine/input/input.h"
#include "engine/render/camera.h"
#include "engine/render/sprite_renderer.h"
#include "engine/scene/fields.h"

namespace tovek::game::testing {
namespace {

// Puts the Input state into "exactly these keys are down". The reset comes first so that keys held
// for an earlier case cannot leak into this one, and BeginFrame comes after the events so that a
// frame has begun before a back-end reads the keys. An empty list leaves no key held.
void HoldKeys(const std::vector<SDL_Keycode>& keys) {
    Input::Reset();
    for (SDL_Keycode k : keys) {
        SDL_Event e{};
        e.type = SDL_KEYDOWN;
        e.key.keysym.sym = k;
        Input::HandleEvent(e);
    }
    Input::BeginFrame();
}

TEST_F(AgentsTest, PlayerBackEndReadsItsKeyTable) {
    // The held keys are listed in press order, which may differ from the table's order. With S
    // pressed before A the discrete result is still 1, because A stands first in the table. In the
    // continuous table Right writes 1 to index 1 and Left then overwrites it with -1.
    struct Case {
        const char* name;
        StateType space;
        std::vector<SDL_Keycode> held;
        std::vector<float> expected;
    };
    const Case cases[] = {
        {"discrete, no key: the default", StateType::discrete, {}, {-3.f}},
        {"discrete, one key", StateType::discrete, {SDLK_s}, {2.f}},
        {"discrete, two keys: the earlier entry wins", StateType::discrete, {SDLK_s, SDLK_a}, {1.f}},
        {"continuous, no key: zeros", StateType::continuous, {}, {0.f, 0.f}},
        {"continuous, one key", StateType::continuous, {SDLK_RIGHT}, {0.f, 1.f}},
        {"continuous, same index: the later entry wins", StateType::continuous, {SDLK_RIGHT, SDLK_LEFT}, {0.f, -1.f}},
    };
    // One settings object serves both action spaces: the discrete cases use the first list and the
    // default, the continuous cases the second list. The default of -3 is not used for continuous
    // actions, where no key gives zeros. The entry for index 7 lies beyond the two numbers
    // expected here, and reading the settings must still succeed.
    const nlohmann::json settings = nlohmann::json::parse(R"({
        "discretePlayerActions": [{"key": "A", "value": 1}, {"key": "S", "value": 2}],
        "continuousPlayerActions": [{"key": "Right", "index": 1, "value": 1}, {"key": "Left", "index": 1, "value": -1},
                                    {"key": "Up", "index": 7, "value": 5}],
        "defaultAction": -3})");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The scene and the fixture's agent list are emptied together, so that agents[0] and
        // agents[1] below are the ones Build made for this case and not those of the previous one.
        world.ClearScene();
        agents.clear();
        Setup s;
        s.type = BrainType::Player;
        s.actionSpace = c.space;
        Build(s);
        auto* player = dynamic_cast<CoreBrainPlayer*>(brain->coreBrain);
        ASSERT_NE(player, nullptr);
        player->ReadSettings(settings);
        HoldKeys(c.held);
        player->DecideAction();
        // Both agents are compared with the same numbers, since one keyboard table drives all
        // agents of the brain.
        EXPECT_EQ(agents[0]->agentStoredAction, c.expected);
        EXPECT_EQ(agents[1]->agentStoredAction, c.expected);
    }
    Input::Reset();
}

// ReadSettings reports a bad table by throwing, so a mistake shows when the data is read and not
// when a key is pressed. The expected text is only a fragment of the message, enough to show that
// it names the offending key, field or setting.
TEST_F(AgentsTest, BackEndSettingsAreCheckedWhenRead) {
    struct Case {
        const char* settings;
        const char* error;
    };
    const Case cases[] = {
        {R"({"discretePlayerActions": [{"key": "Banana", "value": 1}]})", "unknown key \"Banana\""},
        {R"({"discretePlayerActions": [{"key": "A"}]})", "has no \"value\""},
        {R"({"continuousPlayerActions": [{"key": "A", "index": -1, "value": 1}]})", "must not be negative"},
        {R"({"defaultAction": "x"})", "defaultAction must be an integer"},
        {R"({"keys": []})", "unknown setting \"keys\""},
    };
    for (const Case& c : cases) {
        CoreBrainPlayer p;
        try {
            p.ReadSettings(nlohmann::json::parse(c.settings));
            // Reached only when nothing was thrown. It records a failure and lets the loop go on,
            // so the remaining cases still run.
            ADD_FAILURE() << c.settings << " was accepted";
        } catch (const std::exception& e) {
            EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
        }
    }
}

// With no agents the three steps must neither log an error nor ask the decision component for
// anything: its call count stays 0, and both collected maps are empty.
TEST_F(AgentsTest, AnEmptyBrainCollectsNothingAndHandsOutNothing) {
    Setup s;
    s.agents = 0;
    Build(s);
    Steps(3);
    EXPECT_EQ(Errors(), "");
    EXPECT_TRUE(brain->CollectStates().empty());
    EXPECT_TRUE(brain->CollectRewards().empty());
    EXPECT_EQ(decision->decides, 0);
}

TEST_F(AgentsTest, ObservationMatricesRunFromTheTopRowDown) {
    Setup s;
    s.agents = 1;
    Build(s);
    // A camera that sees a red upper half and a blue lower half.
    Object* eye = world.CreateObject("Eye");
    eye->SetPosition(Vec3{50.f, 0.f, -10.f});
    auto* cam = eye->AddComponent<Camera>();
    cam->orthographicSize = 1.f;
    // The camera's viewport is a tenth of the screen in one corner, yet the matrices below must be
    // filled from edge to edge: the observation takes its size from the brain's resolutions, not
    // from this rectangle.
    cam->rect = Rect{0.9f, 0.9f, 0.1f, 0.1f};
    Object* top = world.CreateObject("Top");
    top->SetPosition(Vec3{50.f, 1.f, 0.f});
    auto* red = top->AddComponent<SpriteRenderer>();
    red->size = {10.f, 2.f};
    red->color = Color{1.f, 0.f, 0.f, 1.f};
    Object* bottom = world.CreateObject("Bottom");
    bottom->SetPosition(Vec3{50.f, -1.f, 0.f});
    auto* blue = bottom->AddComponent<SpriteRenderer>();
    blue->size = {10.f, 2.f};
    blue->color = Color{0.f, 0.f, 1.f, 1.f};
    agents[0]->observations = {cam, cam};
    // Each entry is width, height and a flag for a single grey channel. The same camera is
    // observed twice, so any difference between the two matrices comes from the flag alone.
    brain->brainParameters.cameraResolutions = {{4, 6, false}, {4, 6, true}};

    auto list = brain->GetObservationMatrixList({agents[0]->id});
    ASSERT_EQ(list.size(), 2u);
    // At takes the agent's place in the list, the row, the column and the channel. Row 0 is the
    // top of the picture, so a matrix filled from the bottom up would swap red and blue here.
    const ObservationMatrix& colour = list[0];
    ASSERT_EQ(colour.channels, 3);
    ASSERT_EQ(colour.height, 6);
    ASSERT_EQ(colour.width, 4);
    for (int x = 0; x < 4; ++x) {
        EXPECT_FLOAT_EQ(colour.At(0, 0, x, 0), 1.f);  // top row: red
        EXPECT_FLOAT_EQ(colour.At(0, 0, x, 2), 0.f);
        EXPECT_FLOAT_EQ(colour.At(0, 5, x, 0), 0.f);  // bottom row: blue
        EXPECT_FLOAT_EQ(colour.At(0, 5, x, 2), 1.f);
    }
    const ObservationMatrix& grey = list[1];
    ASSERT_EQ(grey.channels, 1);
    // Grey is the plain mean of the three channels: red gives (1 + 0 + 0) / 3 and blue (0 + 0 + 1)
    // / 3. A brightness weighting would make the two rows differ.
    EXPECT_NEAR(grey.At(0, 0, 0, 0), 1.f / 3.f, 1e-6f);
    EXPECT_NEAR(grey.At(0, 5, 3, 0), 1.f / 3.f, 1e-6f);
    // A third camera beyond the brain's resolutions is accepted and ignored.
    agents[0]->observations.push_back(cam);
    EXPECT_EQ(brain->GetObservationMatrixList({agents[0]->id}).size(), 2u);
}

TEST_F(AgentsTest, BrainParametersFromSceneDataAreChecked) {
    struct Case {
        const char* json;
        const char* error;  ///< empty: accepted
    };
    const Case cases[] = {
        {R"({"brainType": "External", "brainParameters": {"stateSize": 3, "actionSpaceType": "continuous"}})", ""},
        {R"({"brainType": "Robot"})", "brainType must be"},
        {R"({"brainParameters": {"stateSize": -1}})", "stateSize must be a non-negative integer"},
        {R"({"brainParameters": {"cameraResolutions": [{"width": 0, "height": 8}]}})", "1 to 16384 pixels"},
        {R"({"brainParameters": {"actionSpaceType": "sideways"}})", "actionSpaceType must be"},
        {R"({"brainParameters": {"stateSise": 3}})", "unknown brain parameter \"stateSise\""},
        {R"({"CoreBrains": [{}, {}, {}, {}]})", "at most 3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        Object* go = world.CreateObject("B");
        auto* b = go->AddComponent<Brain>();
        LoadContext ctx;
        ctx.world = &world;
        ctx.where = "test";
        // Unlike ReadSettings, ApplyFields does not throw for these mistakes: it counts them in
        // the context and logs the text. The capture must therefore exist before the call, and
        // each case gets a new context so its count starts from zero.
        LogCapture capture;
        ApplyFields(*b, nlohmann::json::parse(c.json), ctx);
        if (*c.error == 0) {
            EXPECT_EQ(ctx.errors, 0);
        } else {
            EXPECT_GT(ctx.errors, 0);
            EXPECT_TRUE(capture.ContainsSubstring(c.error));
        }
    }
}

}  // namespace
}  // namespace tovek::game::testing
