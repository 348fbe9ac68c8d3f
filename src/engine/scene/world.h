// The world: every object of the running scene, the hooks' schedule, the fixed-step frame loop,
// routines and delayed calls, destruction at the end of the frame and scene changes.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/scene/component.h"
#include "engine/scene/object.h"
#include "engine/scene/sequence.h"
#include "engine/time/clock.h"

namespace tovek {

/// A platform module that takes part in the frame: physics reports triggers after each step's hooks,
/// the animator runs after the frame hooks.
class WorldSystem {
  public:
    virtual ~WorldSystem() = default;
    /// After every component's `onFixedStep` of a step (trigger contacts).
    virtual void PostFixedStep(World&) {}
    /// After every component's `onFrame`, before `onLateFrame` (animation).
    virtual void Animate(World&) {}
    /// An object is about to be freed: drop anything that points at it.
    virtual void OnObjectFreed(Object&) {}
};

class World {
  public:
    World();
    ~World();
    World(const World&) = delete;
    World& operator=(const World&) = delete;

    /// The world whose hooks are running; set by the constructor, the latest one wins.
    static World* Current();
    static World& Get();

    Clock& clock() { return clock_; }
    const Clock& clock() const { return clock_; }

    // Objects.
    /// Creates an active object. Components added later get `onCreate` at once if it is active.
    Object* CreateObject(std::string name, Object* parent = nullptr);
    /// Marks the object (and its children) destroyed: references read empty now, memory goes at the
    /// end of the frame.
    void Destroy(Object* object);
    void Destroy(Component* component);
    void KeepAcrossSceneLoads(Object* object);
    /// Takes an inactive root object back into play as if it had just been made from its template:
    /// it and everything in it take new instance ids and the last places in the hook order (in the
    /// order a build would give them), it moves to the end of the roots, and its components sit out
    /// the rest of the current walk like new ones. Nothing is created or started again and nothing
    /// is allocated, which is the point: a pool of shots or effects hands out the same objects.
    /// Activate it afterwards. False (and nothing done) for a child, an active or a destroyed object.
    bool Reuse(Object* root);
    const std::vector<Object*>& roots() const { return roots_; }

    /// A name finds the first active object of that name anywhere; a path "A/B/C" walks from a root.
    Object* Find(std::string_view nameOrPath) const;
    Object* FindByPath(std::string_view path, bool includeInactive = true) const;
    /// Every object of the scene in hierarchy order (roots in creation order, depth first).
    void ForEachObject(const std::function<void(Object&)>& fn) const;
    template <class T>
    T* FindComponent(bool includeInactive = false) const;
    template <class T>
    std::vector<T*> FindComponents(bool includeInactive = false) const;

    // The frame loop.
    /// Runs one frame: the due physics steps, `onFrame`, animation, `onLateFrame`, end of frame.
    /// Returns how many physics steps ran.
    int RunFrame(float realDelta);
    /// One physics step: clock, `onFixedStep`, trigger contacts, routines, delayed calls.
    void FixedStep();

    // A host that drives the world itself (a game stepped by an environment in the same process)
    // can be waited for: a step hook asks for a pause, the step stops after that hook returns, and
    // the frame is finished later, from the next hook on, by `ContinueFrame`.
    /// From inside an `onFixedStep` hook: stop this step after the hook.
    void PauseStep() { pauseRequested_ = true; }
    /// A frame stands paused in one of its steps, waiting for `ContinueFrame`.
    bool framePaused() const { return framePaused_; }
    /// Finishes the paused step and the rest of its frame (which may pause again). Returns whether
    /// the frame is done.
    bool ContinueFrame();
    /// Called at the very end of every physics step, after routines and delayed calls (traces).
    std::vector<std::function<void(World&)>> onStepEnd;
    /// Hooks that frames and steps need before anything runs (`onStart` of new components).
    void StartPending();
    void EndOfFrame();
    /// Before-render callback, for the app to draw after late frame hooks.
    void AddSystem(WorldSystem* system);
    void RemoveSystem(WorldSystem* system);
    /// The world's single module of type T (physics, animation, rendering), made on first use with
    /// T(World&) and joined to the frame as a system. Modules outlive every object of the world.
    template <class T>
    T& GetModule();
    template <class T>
    T* FindModule() const;

    // Step-hook order, a project setting: lower runs earlier; unknown types run at 0.
    void SetExecutionOrder(std::unordered_map<std::string, int> order);
    int ExecutionOrderOf(const ComponentType& type) const;

    // Routines.
    SequenceHandle StartSequence(Component* owner, TimedSequence sequence);
    void StopSequence(const SequenceHandle& handle);
    void StopSequencesOf(const Component* owner);
    size_t RunningSequenceCount() const;
    /// Resumes the routines due at this step boundary (called by FixedStep).
    void ResumeSequences();

    // Delayed calls.
    void Invoke(Component* owner, std::string name, float delay, std::function<void()> fn);
    void CancelInvoke(const Component* owner);
    bool IsInvoking(const Component* owner, std::string_view name) const;

    // Scene changes take effect at the end of the frame.
    using SceneLoader = std::function<bool(World&, const std::string& name)>;
    void SetSceneLoader(SceneLoader loader) { sceneLoader_ = std::move(loader); }
    void LoadScene(std::string name);
    void ReloadScene() { LoadScene(activeScene_); }
    /// Loads at once (outside hooks: start-up and tests).
    bool LoadSceneNow(const std::string& name);
    /// The scene a load at the end of a frame failed to build, or empty. Such a failure also asks
    /// the run to quit: the world it left behind is incomplete.
    const std::string& failedSceneLoad() const { return failedSceneLoad_; }
    /// Content found broken while the active scene sets itself up (a template its spawner makes, an
    /// animator or tree that does not load): the scene counts as not loaded and the run quits.
    /// Logs "Scene "NAME" did not load: <reason>".
    void FailSceneLoad(const std::string& reason);
    const std::string& activeScene() const { return activeScene_; }
    /// Scene loads that succeeded so far: 1 after the first.
    int sceneLoadCount() const { return sceneLoadCount_; }
    void SetActiveSceneName(std::string name) { activeScene_ = std::move(name); }
    /// Destroys every non-persistent object now (used by scene loads).
    void ClearScene();

    // Quit.
    void Quit() { quitRequested_ = true; }
    /// Quits with a process exit status; the highest status asked for wins (a failure is not
    /// overwritten by a later normal quit).
    void Quit(int exitStatus) {
        quitRequested_ = true;
        if (exitStatus > exitStatus_) exitStatus_ = exitStatus;
    }
    bool QuitRequested() const { return quitRequested_; }
    int ExitStatus() const { return exitStatus_; }

    /// Whether anybody will see a picture of this world: a window, a screenshot or a camera
    /// observation. Work done only for the look (effects, side colours) skips itself when nobody
    /// will; what the game steps on never asks. True until the run says otherwise.
    bool presented() const { return presented_; }
    void SetPresented(bool on) { presented_ = on; }
    /// Calls `onQuit` on every component.
    void NotifyQuit();

    // Used by objects and components.
    void OnComponentAdded(Component* c);
    void OnActiveChanged(Object* object, bool wasActiveInHierarchy);
    void OnEnabledChanged(Component* c, bool wasActiveAndEnabled);
    /// Calls a hook, logging an exception as an error that names the component and its object.
    void CallHook(Component* c, const char* hookName, void (Component::*hook)());
    template <class Fn>
    void SafeCall(Component* c, const char* hookName, Fn&& fn);
    void ReportHookException(const Component* c, const char* hookName, const char* what);

    /// Runs `onCreate` (and `onEnable`) of the given components, in order; for scene and template
    /// loading, which first builds everything and then wakes it.
    void Wake(const std::vector<Component*>& components);
    /// While true, new components wait for `Wake` instead of being created at once.
    bool deferWake = false;

  private:
    friend class Object;
    void Awaken(Component* c);
    void SortStepList();
    void FreeDestroyed();
    void CollectActive(Object* o, std::vector<Component*>& out) const;
    void Renumber(Object* o);
    void FinishLoad();
    /// The hooks of the current step from `walk_` on, then the rest of the step; false if a hook
    /// paused it.
    bool WalkStep();
    void FinishStep();
    /// The frame's steps from `frameStep_` on, then its hooks; false if a step paused.
    bool RunFrameRest();

    Clock clock_;
    std::vector<Object*> roots_;
    std::vector<std::unique_ptr<Object>> objects_;  ///< owns every object
    std::vector<Component*> components_;            ///< every live component, creation order
    std::vector<Component*> stepList_;              ///< sorted by execution order, then creation
    // The parts of stepList_ whose types have the hook, in the same order: what each walk visits.
    std::vector<Component*> fixedStepList_;
    std::vector<Component*> frameList_;
    std::vector<Component*> lateFrameList_;
    std::vector<Component*> snapshot_;  ///< reused copy that hooks walk over
    std::vector<Component*> pendingStart_;
    std::deque<std::vector<Component*>> activationScratch_;  ///< one list per nesting of activations
    size_t activationDepth_ = 0;
    bool stepListDirty_ = false;
    bool destroyPending_ = false;
    uint64_t nextOrder_ = 1;
    std::unordered_map<std::string, int> executionOrder_;
    std::unordered_map<const ComponentType*, int> executionOrderCache_;  ///< ExecutionOrderOf by type
    struct StepKey {
        int executionOrder;
        uint64_t order;
        Component* component;
    };
    std::vector<StepKey> stepKeys_;  ///< reused by SortStepList
    std::vector<WorldSystem*> systems_;
    std::vector<std::unique_ptr<WorldSystem>> modules_;

    std::vector<SequenceHandle> sequences_;
    std::vector<SequenceHandle> sequenceSnapshot_;

    struct Invocation {
        Ref<Component> owner;
        const Component* ownerKey;
        std::string name;
        double due;
        uint64_t order;
        std::function<void()> fn;
    };
    std::vector<Invocation> invocations_;
    std::vector<Invocation> dueScratch_;  ///< the calls due in this step, reused
    uint64_t nextInvocation_ = 0;

    SceneLoader sceneLoader_;
    std::string activeScene_;
    std::string pendingScene_;
    bool sceneLoadPending_ = false;
    int sceneLoadCount_ = 0;
    std::vector<std::unique_ptr<Object>> freeScratch_;
    std::string failedSceneLoad_;
    bool quitRequested_ = false;
    bool presented_ = true;
    int exitStatus_ = 0;
    // Where a paused frame stands.
    size_t walk_ = 0;  ///< the next hook of the step's walk over `snapshot_`
    int frameSteps_ = 0, frameStep_ = 0;
    bool pauseRequested_ = false, framePaused_ = false;
};

template <class T>
T* World::FindComponent(bool includeInactive) const {
    T* found = nullptr;
    ForEachObject([&](Object& o) {
        if (found || (!includeInactive && !o.ActiveInHierarchy())) return;
        found = o.GetComponent<T>();
    });
    return found;
}

template <class T>
std::vector<T*> World::FindComponents(bool includeInactive) const {
    std::vector<T*> out;
    ForEachObject([&](Object& o) {
        if (!includeInactive && !o.ActiveInHierarchy()) return;
        for (const auto& c : o.components())
            if (c->IsAlive())
                if (auto* t = dynamic_cast<T*>(c.get())) out.push_back(t);
    });
    return out;
}

template <class T>
T& World::GetModule() {
    if (T* m = FindModule<T>()) return *m;
    auto module = std::make_unique<T>(*this);
    T* raw = module.get();
    modules_.push_back(std::move(module));
    AddSystem(raw);
    return *raw;
}
template <class T>
T* World::FindModule() const {
    for (const auto& m : modules_)
        if (auto* t = dynamic_cast<T*>(m.get())) return t;
    return nullptr;
}

template <class Fn>
void World::SafeCall(Component* c, const char* hookName, Fn&& fn) {
    try {
        fn();
    } catch (const std::exception& e) {
        ReportHookException(c, hookName, e.what());
    } catch (...) {
        ReportHookException(c, hookName, "unknown exception");
    }
}

}  // namespace tovek
