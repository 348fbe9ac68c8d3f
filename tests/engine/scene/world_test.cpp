/*
 * Drives a world through fixed steps and frames with small probe components and checks which hooks
 * run, in what order and how often. The probes append "label.hook" to the shared g_events, which
 * tests clear once their setup has run so that just the calls of interest remain. Components get
 * their labels after AddComponent returns, so a hook that ran inside it is logged with an empty
 * label. Other tests cover timed sequences, delayed calls, scenes loaded from data, and objects
 * that are destroyed or reused while hooks are running.
 */
#include <string>
#include <vector>

#include "engine/core/log.h"
#include "engine/scene/fields.h"
#include "engine/scene/layers.h"
#include "engine/scene/scene_builder.h"
#include "support/world_fixture.h"

namespace tovek {
namespace {

std::vector<std::string> g_events;

class Probe : public Component {
    TOVEK_COMPONENT(Probe, Component)
    std::string label;
    int value = 0;
    Ref<Object> target;
    bool throwOnStep = false;

    void onCreate() override { g_events.push_back(label + ".create"); }
    void onStart() override { g_events.push_back(label + ".start"); }
    void onEnable() override { g_events.push_back(label + ".enable"); }
    void onDisable() override { g_events.push_back(label + ".disable"); }
    void onFixedStep() override {
        // The throw comes before the push, so a failing step leaves no ".step" event behind.
        if (throwOnStep) throw std::runtime_error("boom");
        g_events.push_back(label + ".step");
    }
    void onDestroy() override { g_events.push_back(label + ".destroy"); }
};
TOVEK_DEFINE_COMPONENT(Probe, "Probe") {
    fields.Field("label", &Probe::label).Field("value", &Probe::value).Field("target", &Probe::target);
}

// Adds no behaviour to Probe: it is a separate type so that an execution order entry can pick it
// out by name.
class EarlyProbe : public Probe {
    TOVEK_COMPONENT(EarlyProbe, Probe)
};
TOVEK_DEFINE_COMPONENT(EarlyProbe, "EarlyProbe") {}

/// Overrides only the frame hooks: the step pass leaves it out, the frame passes visit it.
class FrameProbe : public Component {
    TOVEK_COMPONENT(FrameProbe, Component)
    std::string label;
    void onFrame() override { g_events.push_back(label + ".frame"); }
    void onLateFrame() override { g_events.push_back(label + ".late"); }
};
TOVEK_DEFINE_COMPONENT(FrameProbe, "FrameProbe") {}

/// Inherits its step hook from Probe and adds a frame hook of its own.
class FramedProbe : public Probe {
    TOVEK_COMPONENT(FramedProbe, Probe)
    void onFrame() override { g_events.push_back(label + ".frame"); }
};
TOVEK_DEFINE_COMPONENT(FramedProbe, "FramedProbe") {}

/// Takes its target back from a pool and activates it in its own step, once asked to.
class Reuser : public Component {
    TOVEK_COMPONENT(Reuser, Component)
    Ref<Object> target;
    bool isDue = false;
    bool reused = false;
    void onFixedStep() override {
        if (!isDue) return;
        isDue = false;
        // Reuse accepts an inactive root only, so it has to come before SetActive. The result is
        // stored because the call happens inside the step pass, where the test cannot read it
        // directly.
        reused = world().Reuse(target.Get());
        target->SetActive(true);
    }
};
TOVEK_DEFINE_COMPONENT(Reuser, "Reuser") {}

class WorldHooks : public testing::WorldTest {
  protected:
    // The event list outlives each test, so entries left by an earlier one would upset the indexes
    // and counts checked here.
    void SetUp() override { g_events.clear(); }
};

TEST_F(WorldHooks, CreateEnableThenStartBeforeFirstStep) {
    Object* o = world.CreateObject("A");
    o->AddComponent<Probe>()->label = "a";
    // onCreate ran in AddComponent with an empty label; the order is what matters here.
    Steps(1);
    // The create and enable hooks account for the first two events, which leaves start and step at
    // indexes 2 and 3.
    ASSERT_EQ(g_events.size(), 4u);
    EXPECT_EQ(g_events[2], "a.start");
    EXPECT_EQ(g_events[3], "a.step");
}

TEST_F(WorldHooks, ExecutionOrderRunsEarlierTypesFirstAndKeepsCreationOrderOtherwise) {
    // The negative order puts EarlyProbe ahead of types without an entry, although L1 is created
    // before it.
    world.SetExecutionOrder({{"EarlyProbe", -5}});
    auto* late1 = world.CreateObject("L1")->AddComponent<Probe>();
    auto* early = world.CreateObject("E")->AddComponent<EarlyProbe>();
    auto* late2 = world.CreateObject("L2")->AddComponent<Probe>();
    late1->label = "l1";
    early->label = "e";
    late2->label = "l2";
    // The first step also logs the start hooks, so it is run and cleared to leave a plain step
    // pass to compare.
    Steps(1);
    g_events.clear();
    Steps(1);
    EXPECT_EQ(g_events, (std::vector<std::string>{"e.step", "l1.step", "l2.step"}));
}

TEST_F(WorldHooks, EachPassVisitsTheComponentsWithThatHookInOrderHoweverTheyWereMade) {
    world.SetExecutionOrder({{"FrameProbe", -5}});
    Object* o = world.CreateObject("O");
    o->AddComponent<Probe>()->label = "p";
    // From the type's factory, as scene and template data make them.
    auto* framed = static_cast<FramedProbe*>(o->AddComponent(ComponentRegistry::Find("FramedProbe")->factory()));
    framed->label = "fp";
    auto* frameOnly = static_cast<FrameProbe*>(o->AddComponent(ComponentRegistry::Find("FrameProbe")->factory()));
    frameOnly->label = "f";
    Steps(1);
    g_events.clear();
    // A frame exactly one fixed step long gives one step pass followed by the frame passes.
    world.RunFrame(world.clock().fixedDeltaTime);
    world.EndOfFrame();
    // FramedProbe appears in both passes because it inherits the step hook. Probe has no frame
    // hook and FrameProbe has no step hook, so each is missing from one; order -5 puts "f" before
    // "fp" although it was added later.
    EXPECT_EQ(g_events, (std::vector<std::string>{"p.step", "fp.step", "f.frame", "fp.frame", "f.late"}));
    // A component made by a hook joins the passes from its first step.
    o->AddComponent<FrameProbe>()->label = "g";
    g_events.clear();
    world.RunFrame(world.clock().fixedDeltaTime);
    world.EndOfFrame();
    // "g" was added last, yet it shares FrameProbe's order of -5: it runs after "f", which is
    // older, and before "fp", whose type has no entry.
    EXPECT_EQ(g_events,
              (std::vector<std::string>{"p.step", "fp.step", "f.frame", "g.frame", "fp.frame", "f.late", "g.late"}));
}

TEST_F(WorldHooks, ExceptionInHookIsLoggedWithComponentAndObjectAndLoopGoesOn) {
    LogCapture logs;
    auto* bad = world.CreateObject("Bad Guy")->AddComponent<Probe>();
    bad->throwOnStep = true;
    auto* good = world.CreateObject("Good")->AddComponent<Probe>();
    good->label = "g";
    Steps(2);
    EXPECT_TRUE(logs.Contains("Exception in onFixedStep of Probe on 'Bad Guy': boom", LogLevel::Error));
    // Bad Guy was created first and so throws before Good's turn in each step. Two "g.step" events
    // show that neither the rest of the pass nor the next step was lost.
    EXPECT_EQ(std::count(g_events.begin(), g_events.end(), "g.step"), 2);
}

TEST_F(WorldHooks, DeactivationCountsParentsAndCallsDisableEnable) {
    Object* parent = world.CreateObject("P");
    Object* child = world.CreateObject("C", parent);
    child->AddComponent<Probe>()->label = "c";
    Steps(1);
    g_events.clear();
    // Only the parent's own flag changes. The child keeps activeSelf but is inactive through its
    // ancestor, so its components are disabled and the next step passes them by.
    parent->SetActive(false);
    EXPECT_TRUE(child->activeSelf());
    EXPECT_FALSE(child->ActiveInHierarchy());
    Steps(1);
    parent->SetActive(true);
    Steps(1);
    // The step taken while inactive adds nothing, and waking brings onEnable without a second
    // onStart.
    EXPECT_EQ(g_events, (std::vector<std::string>{"c.disable", "c.enable", "c.step"}));
}

// An object taken back from a pool plays as a newly made one would: the last root, new ids above
// every other, the last places in the hook order, out of the walk it was taken back in, and woken
// with onEnable alone (it was created and started once).
TEST_F(WorldHooks, AReusedObjectTakesTheIdsAndPlacesOfANewOne) {
    auto* reuser = world.CreateObject("Reuser")->AddComponent<Reuser>();
    Object* pooled = world.CreateObject("Pooled");
    pooled->AddComponent<Probe>()->label = "pooled";
    Object* child = world.CreateObject("Child", pooled);
    child->AddComponent<Probe>()->label = "child";
    auto* later = world.CreateObject("Later")->AddComponent<Probe>();
    later->label = "later";
    Steps(1);
    pooled->SetActive(false);
    EXPECT_FALSE(world.Reuse(child)) << "only a root";
    EXPECT_FALSE(world.Reuse(&later->object())) << "only an inactive one";
    // This is the newest component so far, so a reused object's id has to exceed it to count as
    // new.
    const int32_t newest = later->GetInstanceID();
    reuser->target = pooled;
    reuser->isDue = true;
    g_events.clear();
    Steps(1);
    ASSERT_TRUE(reuser->reused);
    // Pooled and Child were created before Later, yet neither steps in this pass, and no create or
    // start event appears for them.
    EXPECT_EQ(g_events, (std::vector<std::string>{"pooled.enable", "child.enable", "later.step"}))
        << "taken back during the walk, it sits the rest of it out";
    EXPECT_EQ(world.roots().back(), pooled);
    EXPECT_GT(pooled->GetInstanceID(), newest);
    // New ids are given out parent first, so the child's component ranks above that of its parent.
    EXPECT_GT(child->GetComponent<Probe>()->GetInstanceID(), pooled->GetComponent<Probe>()->GetInstanceID());
    g_events.clear();
    Steps(1);
    // Pooled now steps after Later, although it was created earlier: reuse moved it to the end of
    // the order.
    EXPECT_EQ(g_events, (std::vector<std::string>{"later.step", "pooled.step", "child.step"}));
    world.Destroy(pooled);
    EXPECT_FALSE(world.Reuse(pooled)) << "never a destroyed one";
}

TEST_F(WorldHooks, DestroyEmptiesReferencesAtOnceAndFreesAtEndOfFrame) {
    Object* o = world.CreateObject("Doomed");
    auto* p = o->AddComponent<Probe>();
    Ref<Object> ref = o;
    Ref<Probe> cref = p;
    // The id is copied now because the step below frees the object.
    int id = o->GetInstanceID();
    world.Destroy(o);
    EXPECT_FALSE(ref);
    EXPECT_FALSE(cref);
    EXPECT_EQ(world.Find("Doomed"), nullptr);
    Steps(1);
    Object* o2 = world.CreateObject("Other");
    EXPECT_NE(o2->GetInstanceID(), id);
    // The label was never set, so the event is the bare suffix.
    EXPECT_NE(std::find(g_events.begin(), g_events.end(), ".destroy"), g_events.end());
}

TEST_F(WorldHooks, FindsByNameByPathAndByTypeInSceneOrder) {
    Object* ui = world.CreateObject("GameUI");
    Object* canvas = world.CreateObject("Canvas", ui);
    Object* button = world.CreateObject("AI Restart Button", canvas);
    button->AddComponent<Probe>()->label = "2";
    world.CreateObject("First")->AddComponent<Probe>()->label = "1";
    EXPECT_EQ(world.Find("GameUI/Canvas/AI Restart Button"), button);
    EXPECT_EQ(world.Find("AI Restart Button"), button);
    EXPECT_EQ(button->Path(), "GameUI/Canvas/AI Restart Button");
    auto all = world.FindComponents<Probe>();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0]->label, "2");  // hierarchy order: GameUI was created first
    canvas->SetActive(false);
    // Find passes over an object that is inactive through its parent, while FindByPath still
    // reaches it.
    EXPECT_EQ(world.Find("AI Restart Button"), nullptr);
    EXPECT_EQ(world.FindByPath("GameUI/Canvas/AI Restart Button"), button);
}

class Waiter : public Component {
    TOVEK_COMPONENT(Waiter, Component)
    std::vector<std::string> log;
    TimedSequence Inner() {
        log.push_back("inner");
        co_await NextStep{};
        log.push_back("inner-done");
    }
    TimedSequence Outer() {
        log.push_back("begin@" + std::to_string(world().clock().StepCount()));
        co_await WaitSeconds{0.05f};
        log.push_back("waited@" + std::to_string(world().clock().StepCount()));
        // Inner starts within the same step and suspends at its NextStep. When it finishes one
        // step later, Outer carries on in that very step, so "inner-done" and "end@4" belong
        // together.
        co_await Inner();
        log.push_back("end@" + std::to_string(world().clock().StepCount()));
    }
};
TOVEK_DEFINE_COMPONENT(Waiter, "Waiter") {}

TEST_F(WorldHooks, SequenceRunsFirstPartAtOnceAndResumesAtStepBoundaries) {
    auto* w = world.CreateObject("W")->AddComponent<Waiter>();
    w->StartSequence(w->Outer());
    // StartSequence runs the routine up to its first wait before returning, so this entry exists
    // before any step is taken.
    EXPECT_EQ(w->log, (std::vector<std::string>{"begin@0"}));
    Steps(5);
    // 0.05 s is 2.5 steps: the wait ends at the first step where the clock has reached it (step 3).
    EXPECT_EQ(w->log, (std::vector<std::string>{"begin@0", "waited@3", "inner", "inner-done", "end@4"}));
    EXPECT_EQ(world.RunningSequenceCount(), 0u);
}

TEST_F(WorldHooks, StoppingOrDeactivatingEndsASequenceWithoutItsRest) {
    auto* w = world.CreateObject("W")->AddComponent<Waiter>();
    auto handle = w->StartSequence(w->Outer());
    w->StopSequence(handle);
    Steps(5);
    EXPECT_EQ(w->log.size(), 1u);
    w->StartSequence(w->Outer());
    w->object().SetActive(false);
    w->object().SetActive(true);
    Steps(5);
    // The second routine adds its own "begin" to the first one's, making two. Reactivating the
    // object does not resume a routine that deactivation ended.
    EXPECT_EQ(w->log.size(), 2u);
}

TEST_F(WorldHooks, InvokeRunsAfterDelayUnlessCancelled) {
    auto* w = world.CreateObject("W")->AddComponent<Waiter>();
    int calls = 0;
    w->Invoke("Later", 0.1f, [&] { ++calls; });
    EXPECT_TRUE(w->IsInvoking("Later"));
    // At 0.02 s a step, 0.1 s is five steps: four are too few, and the fifth makes the call.
    Steps(4);
    EXPECT_EQ(calls, 0);
    Steps(1);
    EXPECT_EQ(calls, 1);
    w->Invoke("Later", 0.1f, [&] { ++calls; });
    w->CancelInvoke();
    // Ten steps are twice the delay, so a call that was still pending would have run by now.
    Steps(10);
    EXPECT_EQ(calls, 1);
}

TEST_F(WorldHooks, ScenesFromDataSetFieldsResolvePathsAndCreateAllBeforeStart) {
    LogCapture logs;
    SceneBuilder::InstallSceneLoader(world);
    ASSERT_TRUE(world.LoadSceneNow("TestScene")) << (logs.Messages().empty() ? "" : logs.Messages()[0].text);
    Object* a = world.Find("A");
    ASSERT_NE(a, nullptr);
    auto* pa = a->GetComponent<Probe>();
    EXPECT_EQ(pa->value, 7);
    // The data gives this reference as a path, which must end up pointing at the same object that
    // Find returns.
    EXPECT_EQ(pa->target.Get(), world.Find("B/Inner"));
    EXPECT_EQ(a->layer, Layers::NameToLayer("Player"));
    // Start hooks wait for the first step, so one is needed before there is a ".start" event to
    // look for.
    Steps(1);
    auto firstStart = std::find_if(g_events.begin(), g_events.end(), [](auto& e) { return e.ends_with(".start"); });
    auto lastCreate = std::find_if(g_events.rbegin(), g_events.rend(), [](auto& e) { return e.ends_with(".create"); });
    // The base of a reverse iterator points one past its element, so the left side is the last
    // create's index plus one, and the right side adds one to match. With the last create at 2 and
    // the first start at 4, this compares 3 with 5.
    EXPECT_LT(std::distance(g_events.begin(), lastCreate.base()), std::distance(g_events.begin(), firstStart) + 1);
}

TEST_F(WorldHooks, BadSceneDataNamesFileAndPlace) {
    LogCapture logs;
    SceneBuilder::InstallSceneLoader(world);
    EXPECT_FALSE(world.LoadSceneNow("TestBadScene"));
    // One load reports all three problems below, so the builder carries on after the first error
    // and returns false at the end.
    EXPECT_TRUE(logs.ContainsSubstring("test_bad_scene.json: objects[0].components[0].value: expected an integer"));
    EXPECT_TRUE(logs.ContainsSubstring("unknown component type \"Nope\""));
    EXPECT_TRUE(logs.ContainsSubstring("no object at path \"Missing\""));
    EXPECT_FALSE(world.LoadSceneNow("NoSuchScene"));
    EXPECT_TRUE(logs.ContainsSubstring("Unknown scene \"NoSuchScene\""));
}

// 65 objects inside each other: the file fails at once, naming where, instead of recursing as deep
// as the file goes (a large broken file exhausted the stack and memory).
TEST_F(WorldHooks, ObjectsNestedTooDeeplyFailTheLoad) {
    LogCapture logs;
    SceneBuilder::InstallSceneLoader(world);
    EXPECT_FALSE(world.LoadSceneNow("TestTooDeepScene"));
    std::string place = "too_deep_scene.json: objects[0]";
    // objects[0] is level 1, so 64 child steps lead to level 65, the first beyond the limit.
    for (int i = 0; i < 64; ++i) place += ".children[0]";
    EXPECT_TRUE(logs.ContainsSubstring(place + ": objects nest too deeply (more than 64 levels)"));
}

class Spawner : public Component {
    TOVEK_COMPONENT(Spawner, Component)
    Object* spawned = nullptr;
    void onDestroy() override {
        // Hooks of a dying object that hang things on it: they go with it, nothing dangles.
        spawned = world().CreateObject("Late child", &object());
        object().AddComponent<Probe>();
        // The sibling begins as a root, and SetParent leaves it there because the new parent is
        // already being destroyed. Unlike the late child, it therefore survives.
        world().CreateObject("Sibling")->SetParent(&object());
    }
};
TOVEK_DEFINE_COMPONENT(Spawner, "Spawner") {}

TEST_F(WorldHooks, ObjectsHungOnADyingObjectByItsHooksGoWithIt) {
    Object* parent = world.CreateObject("Parent");
    // Both the children and the parent carry a Spawner, so the hierarchy is added to at two levels
    // while it is being torn down.
    for (int i = 0; i < 4; ++i) world.CreateObject("Child", parent)->AddComponent<Spawner>();
    auto* top = parent->AddComponent<Spawner>();
    world.Destroy(parent);
    // The component can still be read here because memory is freed only at the end of the frame. A
    // Ref made now to an object that is going away is empty from the start.
    Ref<Object> late = top->spawned;
    EXPECT_FALSE(late);
    Steps(1);
    EXPECT_EQ(world.Find("Late child"), nullptr);
    Object* sibling = world.Find("Sibling");
    ASSERT_NE(sibling, nullptr);
    EXPECT_EQ(sibling->parent(), nullptr) << "not moved under an object that was going away";
}

// Destroys its object in the middle of the deactivation that called it, so destruction begins
// while later components have yet to hear onDisable.
class DestroyOnDisable : public Component {
    TOVEK_COMPONENT(DestroyOnDisable, Component)
    void onDisable() override { world().Destroy(&object()); }
};
TOVEK_DEFINE_COMPONENT(DestroyOnDisable, "DestroyOnDisable") {}

TEST_F(WorldHooks, AnObjectDestroyedByItsOwnDeactivationDisablesEveryComponentOnce) {
    Object* o = world.CreateObject("Shot");
    o->AddComponent<DestroyOnDisable>();
    o->AddComponent<Probe>()->label = "later";
    world.CreateObject("Trail", o)->AddComponent<Probe>()->label = "child";
    g_events.clear();
    // The first component's onDisable calls Destroy, which finishes the child before the object's
    // remaining components. When control returns to the deactivation, those are already disabled
    // and are not called again.
    o->SetActive(false);
    // The components after the one that destroyed the object still hear onDisable (renderers and
    // colliders leave their modules there), and only once.
    EXPECT_EQ(g_events, (std::vector<std::string>{"child.disable", "child.destroy", "later.disable", "later.destroy"}));
    world.Destroy(o);  // already being destroyed: harmless
    EXPECT_EQ(g_events.size(), 4u);
    Steps(1);
}

class NestedStopper : public Component {
    TOVEK_COMPONENT(NestedStopper, Component)
    SequenceHandle handle;
    bool parentRanOn = false;
    TimedSequence Inner() {
        // This wait lets StartSequence return and the test store the handle before StopSequence
        // reads it. Without it, the nested part would run inside StartSequence, with the handle
        // not yet assigned.
        co_await NextStep{};
        StopSequence(handle);  // the routine stops itself from inside its nested part, which then ends
    }
    TimedSequence Outer() {
        co_await Inner();
        parentRanOn = true;
    }
};
TOVEK_DEFINE_COMPONENT(NestedStopper, "NestedStopper") {}

TEST_F(WorldHooks, ARoutineStoppedInsideItsNestedPartEndsAsAWhole) {
    auto* c = world.CreateObject("N")->AddComponent<NestedStopper>();
    c->handle = c->StartSequence(c->Outer());
    Steps(4);
    // Inner runs to its end after the stop, but Outer is not resumed, so the line after its
    // co_await does not execute.
    EXPECT_FALSE(c->parentRanOn);
    EXPECT_EQ(world.RunningSequenceCount(), 0u);
}

}  // namespace
}  // namespace tovek
