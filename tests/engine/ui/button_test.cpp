/*
 * Feeds hand-made SDL mouse and finger events through Input into a world with one canvas, and
 * checks when a button counts as clicked and what the click then runs. Frame plays one app frame:
 * events go in first, Input::BeginFrame follows, then the world steps once. A press and its
 * release are therefore sent in separate frames, with checks possible in between. Calls reach
 * ClickTarget, whose counters show which operations ran and how often. Input is static and
 * outlives each world, so the fixture resets it before and after every test.
 */
#include <SDL2/SDL.h>

#include <gtest/gtest.h>

#include "engine/core/log.h"
#include "engine/input/input.h"
#include "engine/scene/fields.h"
#include "engine/ui/button.h"
#include "engine/ui/canvas.h"
#include "engine/ui/ui_system.h"
#include "support/world_fixture.h"

namespace tovek {
namespace {

// Counts the clicks that arrive. Its two operations are registered by name below, because a
// ClickCall finds its method through FindMethod on the component type and not through a direct C++
// call.
class ClickTarget : public Component {
    TOVEK_COMPONENT(ClickTarget, Component)
    int restarts = 0;
    int leaves = 0;
    void OnRestart() { ++restarts; }
    void OnLeave() { ++leaves; }
};
TOVEK_DEFINE_COMPONENT(ClickTarget, "ClickTarget") {
    fields.Method("OnRestart", &ClickTarget::OnRestart).Method("OnLeave", &ClickTarget::OnLeave);
}

// Adds nothing of its own, so a call typed for ClickTarget, or a lookup of OnRestart on this type,
// can only succeed through the base type.
class SpecialTarget : public ClickTarget {
    TOVEK_COMPONENT(SpecialTarget, ClickTarget)
};
TOVEK_DEFINE_COMPONENT(SpecialTarget, "SpecialTarget") {}

// Builds a left-button event in window pixels, with y counted down from the top as SDL does.
// SDL_Event is a union, so the type decides which member may be filled: motion carries a mask of
// held buttons, while down and up name the one button that changed.
SDL_Event Mouse(Uint32 type, int x, int yFromTop) {
    SDL_Event e{};
    e.type = type;
    if (type == SDL_MOUSEMOTION) {
        e.motion.state = SDL_BUTTON_LMASK;
        e.motion.x = x;
        e.motion.y = yFromTop;
    } else {
        e.button.button = SDL_BUTTON_LEFT;
        e.button.x = x;
        e.button.y = yFromTop;
    }
    return e;
}
// Builds a touch event. SDL gives finger positions as fractions of the window, so on the 1280 wide
// screen 0.5 is x 640 and 0.52 is x 665.6, both on the test button. The id must stay the same from
// down to up for the events to belong to one finger.
SDL_Event Finger(Uint32 type, SDL_FingerID id, float x, float y) {
    SDL_Event e{};
    e.type = type;
    e.tfinger.touchId = 1;
    e.tfinger.fingerId = id;
    e.tfinger.x = x;
    e.tfinger.y = y;
    return e;
}

class ButtonTest : public testing::WorldTest {
  protected:
    void SetUp() override {
        Input::Reset();
        // Finger fractions are scaled by this size and y is flipped with it, so the pixel numbers
        // in the tests hold only for 1280 x 720.
        Input::SetScreenSize(1280, 720);
        Object* canvasObject = world.CreateObject("Canvas");
        canvasObject->AddComponent<Canvas>();
        target = world.CreateObject("Controller")->AddComponent<ClickTarget>();
        // A 200 x 80 button centred at (640, 360): x 540..740, y 320..400 (from the bottom).
        button = MakeButton(canvasObject, "Restart", {0, 0}, {200, 80});
    }
    void TearDown() override { Input::Reset(); }
    // Makes a labelled button under the parent. The anchors and pivot keep their defaults, so pos
    // is the offset of the button's centre from the canvas centre: {50, 0} with a width of 200
    // covers x 590..790.
    Button* MakeButton(Object* parent, const char* name, Vec2 pos, Vec2 size) {
        Object* o = world.CreateObject(name, parent);
        auto* rt = o->AddComponent<UiRect>();
        rt->anchoredPosition = pos;
        rt->sizeDelta = size;
        auto* b = o->AddComponent<Button>();
        b->label = name;
        return b;
    }
    // Appends a complete call to the target's OnRestart without going through loading. It is added
    // at the end, so calls already on the button run before it.
    void WireRestart(Button* b) {
        Button::ClickCall call;
        call.target = &target->object();
        call.type = &ClickTarget::StaticType();
        call.method = call.type->FindMethod("OnRestart");
        call.description = "ClickTarget.OnRestart on 'Controller'";
        b->onClick.push_back(call);
    }
    /// One input frame then one world frame, as the app runs them.
    void Frame(std::initializer_list<SDL_Event> events = {}) {
        for (const SDL_Event& e : events) Input::HandleEvent(e);
        Input::BeginFrame();
        Steps(1);
    }
    ClickTarget* target = nullptr;
    Button* button = nullptr;
};

TEST_F(ButtonTest, MouseDownAndUpOnTheButtonCallsItsNamedOperationOnce) {
    WireRestart(button);
    // Screen y from the top: 720 - 360 = 360 is the button's middle.
    Frame({Mouse(SDL_MOUSEBUTTONDOWN, 640, 360)});
    EXPECT_TRUE(button->pressed());
    EXPECT_EQ(target->restarts, 0);
    // The release is 10 pixels away from the press in both directions but still on the button, so
    // the pointer need not stay still.
    Frame({Mouse(SDL_MOUSEBUTTONUP, 650, 350)});
    EXPECT_EQ(target->restarts, 1);
    EXPECT_FALSE(button->pressed());
    Steps(3);  // more world frames on the same input frame click nothing more
    EXPECT_EQ(target->restarts, 1);
}

TEST_F(ButtonTest, AFingerThatBeginsAndEndsOnTheButtonClicksIt) {
    WireRestart(button);
    Frame({Finger(SDL_FINGERDOWN, 77, 0.5f, 0.5f)});
    Frame({Finger(SDL_FINGERMOTION, 77, 0.52f, 0.5f)});
    Frame({Finger(SDL_FINGERUP, 77, 0.52f, 0.5f)});
    EXPECT_EQ(target->restarts, 1);
}

TEST_F(ButtonTest, NotInteractableOrInactiveButtonsDoNothing) {
    WireRestart(button);
    button->interactable = false;
    Frame({Mouse(SDL_MOUSEBUTTONDOWN, 640, 360)});
    Frame({Mouse(SDL_MOUSEBUTTONUP, 640, 360)});
    // Calling Click directly is refused too, so the flag does not merely block pointer input.
    EXPECT_FALSE(button->Click());
    EXPECT_EQ(target->restarts, 0);
    EXPECT_EQ(world.GetModule<UiSystem>().HitTest({640, 360}), nullptr);

    // Made interactable again first, so that being inactive is the only thing left to stop the
    // click.
    button->interactable = true;
    button->object().SetActive(false);
    Frame({Mouse(SDL_MOUSEBUTTONDOWN, 640, 360)});
    Frame({Mouse(SDL_MOUSEBUTTONUP, 640, 360)});
    EXPECT_EQ(target->restarts, 0);
    button->object().SetActive(true);
    EXPECT_TRUE(button->Click());
    EXPECT_EQ(target->restarts, 1);
}

TEST_F(ButtonTest, APressNeedsToBeginAndEndOnTheSameButton) {
    WireRestart(button);
    // Begins on it, slides off, ends off it: no click; the button shows released while off.
    Frame({Mouse(SDL_MOUSEBUTTONDOWN, 640, 360)});
    // x 900 is past the button's right edge at 740.
    Frame({Mouse(SDL_MOUSEMOTION, 900, 360)});
    EXPECT_FALSE(button->pressed());
    Frame({Mouse(SDL_MOUSEBUTTONUP, 900, 360)});
    EXPECT_EQ(target->restarts, 0);
    // Begins off it and ends on it: no click either.
    Frame({Mouse(SDL_MOUSEBUTTONDOWN, 100, 100)});
    Frame({Mouse(SDL_MOUSEBUTTONUP, 640, 360)});
    EXPECT_EQ(target->restarts, 0);
    // Slides off and back on before lifting: a click.
    Frame({Mouse(SDL_MOUSEBUTTONDOWN, 640, 360)});
    Frame({Mouse(SDL_MOUSEMOTION, 900, 360)});
    Frame({Mouse(SDL_MOUSEMOTION, 640, 360)});
    EXPECT_TRUE(button->pressed());
    Frame({Mouse(SDL_MOUSEBUTTONUP, 640, 360)});
    EXPECT_EQ(target->restarts, 1);
}

TEST_F(ButtonTest, HitTestFindsTheTopmostPressableButton) {
    UiSystem& ui = world.GetModule<UiSystem>();
    EXPECT_EQ(ui.HitTest({640, 360}), button);
    EXPECT_EQ(ui.HitTest({100, 100}), nullptr);
    EXPECT_EQ(ui.HitTest({540, 320}), button) << "edges belong to the button";
    EXPECT_EQ(ui.HitTest({539, 320}), nullptr);
    // A later sibling draws over the first; a canvas of higher order draws over both.
    Button* over = MakeButton(&button->object().parent()[0], "Over", {50, 0}, {200, 80});
    // Over covers x 590..790, so 700 lies on both buttons and 560 on the first one alone.
    EXPECT_EQ(ui.HitTest({700, 360}), over);
    EXPECT_EQ(ui.HitTest({560, 360}), button);
    Object* top = world.CreateObject("TopCanvas");
    Canvas* topCanvas = top->AddComponent<Canvas>();
    // Popup covers x 140..1140 and y 60..660, so the point (560, 360) lies on it and on the first
    // button, and the canvas order alone decides.
    Button* popup = MakeButton(top, "Popup", {0, 0}, {1000, 600});
    EXPECT_EQ(ui.HitTest({560, 360}), popup) << "equal orders: the later canvas is on top";
    topCanvas->sortingOrder = -1;
    EXPECT_EQ(ui.HitTest({560, 360}), button) << "orders are read as the game runs";
    topCanvas->sortingOrder = 5;
    EXPECT_EQ(ui.HitTest({560, 360}), popup);
    top->SetActive(false);
    EXPECT_EQ(ui.HitTest({560, 360}), button);
}

TEST_F(ButtonTest, ClickRunsDataCallsOnSubtypesThenListeners) {
    auto* special = world.CreateObject("Special")->AddComponent<SpecialTarget>();
    Button::ClickCall call;
    call.target = &special->object();
    // The type named is the base, while the object carries a SpecialTarget.
    call.type = &ClickTarget::StaticType();
    call.method = call.type->FindMethod("OnLeave");
    button->onClick.push_back(call);
    int heard = 0;
    // Adds the count as it stands when the listener runs. Run before the data's call it would add
    // 0, so a total of 1 proves the order.
    button->AddListener([&] { heard += special->leaves; });
    EXPECT_TRUE(button->Click());
    EXPECT_EQ(special->leaves, 1);
    EXPECT_EQ(heard, 1) << "listeners run after the data's calls";
    EXPECT_NE(SpecialTarget::StaticType().FindMethod("OnRestart"), nullptr) << "operations are inherited";
}

TEST_F(ButtonTest, ACallWhoseTargetIsGoneWarnsAndTheRestStillRun) {
    Object* doomed = world.CreateObject("Doomed");
    doomed->AddComponent<ClickTarget>();
    Button::ClickCall gone;
    gone.target = doomed;
    gone.type = &ClickTarget::StaticType();
    gone.method = gone.type->FindMethod("OnRestart");
    gone.description = "ClickTarget.OnRestart on 'Doomed'";
    button->onClick.push_back(gone);
    // Wired after the doomed call, so it runs only if the click carries on past the missing
    // target.
    WireRestart(button);
    world.Destroy(doomed);
    // Must exist before the click to catch the warning.
    LogCapture log;
    EXPECT_TRUE(button->Click());
    EXPECT_TRUE(log.ContainsSubstring("ClickTarget.OnRestart on 'Doomed' is gone"));
    EXPECT_EQ(target->restarts, 1);
}

TEST_F(ButtonTest, OnClickIsReadFromDataAndMistakesNameThePlace) {
    LoadContext ctx;
    ctx.world = &world;
    ctx.where = "ui.json: objects[0].components[1]";
    ApplyFields(*button, Json::parse(R"({"label": "Again", "onClick": [
        {"target": "/Controller", "component": "ClickTarget", "method": "OnRestart"},
        {"target": "/Controller", "component": "ClickTarget", "method": "OnLeave"}]})"),
                ctx);
    // ApplyFields may put work off until the objects can be looked up, so the deferred steps have
    // to run before the errors and calls are checked.
    for (auto& fix : ctx.deferred) fix();
    EXPECT_EQ(ctx.errors, 0);
    EXPECT_EQ(button->label, "Again");
    ASSERT_EQ(button->onClick.size(), 2u);
    button->Click();
    EXPECT_EQ(target->restarts, 1);
    EXPECT_EQ(target->leaves, 1);

    struct Case {
        const char* json;
        const char* message;
    } cases[] = {
        {R"([{"target": "/Controller", "component": "ClickTarget", "method": "OnJump"}])",
         "ui.json: objects[0].components[1].onClick[0].method: ClickTarget has no operation \"OnJump\""},
        {R"([{"target": "/Controller", "component": "Nothing", "method": "OnRestart"}])",
         "onClick[0].component: unknown component type \"Nothing\""},
        {R"([{"target": "/Nowhere", "component": "ClickTarget", "method": "OnRestart"}])",
         "onClick[0].target: no object at path \"/Nowhere\""},
        {R"([{"target": "/Canvas", "component": "ClickTarget", "method": "OnRestart"}])",
         "onClick[0].target: object \"/Canvas\" has no ClickTarget"},
        {R"([{"target": "/Controller"}])", "onClick[0]: expected {\"target\""},
        {R"({"target": "/Controller"})", "onClick: expected a list"},
    };
    // Each case gets a fresh context and log, so neither errors nor messages carry over from the
    // case before.
    for (const Case& c : cases) {
        LoadContext bad;
        bad.world = &world;
        bad.where = "ui.json: objects[0].components[1]";
        LogCapture log;
        ApplyFields(*button, Json::parse(std::string(R"({"onClick": )") + c.json + "}"), bad);
        for (auto& fix : bad.deferred) fix();
        // Counted after the deferred steps, since a mistake may surface in either stage. Exactly
        // one means that it is reported once and not again by a later step.
        EXPECT_EQ(bad.errors, 1) << c.json;
        EXPECT_TRUE(log.ContainsSubstring(c.message)) << c.json;
        button->Click();  // a call that failed to load is skipped, never a crash
    }
}

}  // namespace
}  // namespace tovek
