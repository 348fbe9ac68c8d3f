/*
 * Drives the life of a game world: it owns the objects, runs component hooks in a fixed order, and
 * resumes routines and delayed calls at the end of each step. A component moves from Constructed
 * to Created in Awaken and to Started in StartPending, and the step and frame walks call Started
 * ones alone. RunFrame runs the due fixed steps, then onFrame, Animate and onLateFrame; EndOfFrame
 * then frees what was destroyed and performs a requested scene change. Destroy marks and runs
 * hooks but frees nothing, so raw component pointers held by a walk stay valid until
 * FreeDestroyed. Hooks may re-enter most of this, hence the flags set before calls, the snapshots
 * and the index loops.
 */
#include "engine/scene/world.h"

#include <algorithm>

#include "engine/core/game_context.h"
#include "engine/core/log.h"
#include "engine/core/quote.h"

namespace tovek {
World::World() {
    GameContext::Current().world = this;
    // Routines start and end every few steps; their lists never need to grow in a fight.
    sequences_.reserve(64);
    sequenceSnapshot_.reserve(64);
}

World::~World() {
    // Destroy everything while the world still answers questions from destructors.
    for (auto& s : sequences_)
        if (s->root) {
            // Marked stopped before the frame goes, so that a local's destructor calling
            // StopSequence on this routine returns at once instead of destroying the frame twice.
            // Destroying the root also destroys nested routines, whose TimedSequence objects live
            // in their parents' frames.
            s->stopped = true;
            s->root.destroy();
            s->root = {};
        }
    sequences_.clear();
    // With the flag set on every object first, a Destroy call made from any destructor returns
    // early. This path itself calls neither onDisable nor onDestroy.
    for (auto& o : objects_) o->destroyed_ = true;
    objects_.clear();
    systems_.clear();
    // Modules go last, in reverse order of creation, after every collider and animator is gone.
    while (!modules_.empty()) modules_.pop_back();
    // A world constructed later may have taken the slot; its entry must survive this one's end.
    if (GameContext::Current().world == this) GameContext::Current().world = nullptr;
}

World* World::Current() {
    return GameContext::Current().world;
}
// Requires a current world, since the pointer is dereferenced unchecked; Current is the one to ask
// when there may be none.
World& World::Get() {
    return *GameContext::Current().world;
}

// The world owns the new object; the returned pointer, the parent's child list and the root list
// only refer to it. An object is in exactly one of the latter two, by whether it was given a
// parent.
Object* World::CreateObject(std::string name, Object* parent) {
    objects_.push_back(std::unique_ptr<Object>(new Object(this, std::move(name))));
    Object* o = objects_.back().get();
    if (parent) {
        o->parent_ = parent;
        parent->children_.push_back(o);
        // A child of a destroyed object goes with it.
        if (parent->destroyed_ || parent->dying_) {
            o->destroyed_ = true;
            o->MarkDestroyed();
            destroyPending_ = true;
        }
    } else {
        roots_.push_back(o);
    }
    return o;
}

// The creation number breaks ties in the step order. With deferWake set, or on an inactive object,
// the component stays Constructed until Wake or an activation reaches it.
void World::OnComponentAdded(Component* c) {
    c->order_ = nextOrder_++;
    components_.push_back(c);
    stepListDirty_ = true;
    if (!deferWake && c->object().ActiveInHierarchy()) Awaken(c);
}

// The state changes before onCreate runs, so a nested activation cannot create the component
// twice. A disabled component on an active object gets onCreate but neither onEnable nor a place
// in the start queue.
void World::Awaken(Component* c) {
    if (c->state_ != ComponentState::Constructed || c->destroyed_) return;
    c->state_ = ComponentState::Created;
    CallHook(c, "onCreate", &Component::onCreate);
    // Tested after onCreate because that hook may have disabled or destroyed its own component.
    if (c->IsActiveAndEnabled() && c->IsAlive()) {
        // Set before the hook: a component that disables itself inside onEnable is then still
        // given its matching onDisable.
        c->enableHooked_ = true;
        CallHook(c, "onEnable", &Component::onEnable);
        pendingStart_.push_back(c);
    }
}

void World::Wake(const std::vector<Component*>& list) {
    // Every onCreate first (each followed by its onEnable), so that onStart, which comes later,
    // always sees a fully created scene.
    for (Component* c : list)
        if (c->IsAlive() && c->object().ActiveInHierarchy()) Awaken(c);
}

// Lists a parent's components before its children's and stops at any object switched off itself.
// Ancestors above the starting object are not looked at, and individual components are left for
// the caller to filter.
void World::CollectActive(Object* o, std::vector<Component*>& out) const {
    if (!o->activeSelf_ || o->destroyed_) return;
    for (auto& c : o->components_) out.push_back(c.get());
    for (Object* ch : o->children_) CollectActive(ch, out);
}

// Expects the flag to have changed already, with was holding the earlier ActiveInHierarchy.
// Switching a child under an inactive parent gives false both times, so no hook runs.
void World::OnActiveChanged(Object* object, bool was) {
    bool now = object->ActiveInHierarchy();
    if (was == now) return;
    // Hooks may activate other objects, so each nesting level has its own reused list (a deque keeps
    // the outer levels' lists in place while an inner one is added).
    if (activationDepth_ == activationScratch_.size()) activationScratch_.emplace_back();
    std::vector<Component*>& affected = activationScratch_[activationDepth_++];
    affected.clear();
    // Walk as if active to list the subtree's components, whatever the flag now says.
    bool flag = object->activeSelf_;
    // An object just switched off would stop CollectActive at its first test. Descendants that are
    // off themselves are still left out, as their state did not change. The real flag is back
    // before any hook runs.
    object->activeSelf_ = true;
    CollectActive(object, affected);
    object->activeSelf_ = flag;
    for (Component* c : affected) {
        if (!c->IsAlive()) continue;
        if (now) {
            if (c->state_ == ComponentState::Constructed) {
                if (!deferWake) Awaken(c);
            } else if (c->enabled_) {
                c->enableHooked_ = true;
                CallHook(c, "onEnable", &Component::onEnable);
                // A component that has already started gets onEnable alone when it returns; one
                // still waiting for its start is queued again.
                if (c->state_ == ComponentState::Created) pendingStart_.push_back(c);
            }
        } else {
            // Routines end with their object, without their remaining actions.
            StopSequencesOf(c);
            // Pairs each onDisable with an earlier onEnable. Clearing the flag before the call
            // keeps a Destroy made inside onDisable from running the hook a second time.
            if (c->enableHooked_) {
                c->enableHooked_ = false;
                CallHook(c, "onDisable", &Component::onDisable);
            }
        }
    }
    --activationDepth_;
}

// Here was is the earlier IsActiveAndEnabled. A Constructed component is skipped because Awaken
// reads the enabled state when its time comes. Unlike a deactivated object, a component that is
// merely disabled does not have its routines stopped here.
void World::OnEnabledChanged(Component* c, bool was) {
    bool now = c->IsActiveAndEnabled();
    if (was == now || c->state_ == ComponentState::Constructed) return;
    if (now) {
        c->enableHooked_ = true;
        CallHook(c, "onEnable", &Component::onEnable);
        if (c->state_ == ComponentState::Created) pendingStart_.push_back(c);
    } else if (c->enableHooked_) {
        c->enableHooked_ = false;
        CallHook(c, "onDisable", &Component::onDisable);
    }
}

// Works from the leaves up: children, then the object's own components, then the object. A
// repeated or re-entrant call returns at the first line, and the memory stays until FreeDestroyed.
void World::Destroy(Object* object) {
    if (!object || object->destroyed_ || object->dying_) return;
    // Marked dying first, so that the hooks run below cannot hang new children on it; walked by index,
    // since those hooks may still add components.
    object->dying_ = true;
    for (size_t i = 0; i < object->children_.size(); ++i) Destroy(object->children_[i]);
    for (size_t i = 0; i < object->components_.size(); ++i) Destroy(object->components_[i].get());
    object->destroyed_ = true;
    object->MarkDestroyed();
    destroyPending_ = true;
}

void World::Destroy(Component* c) {
    if (!c || c->destroyed_) return;
    // Owed even when the object is already inactive: a component destroyed by an earlier one's onDisable
    // in the same deactivation has not had its own yet (and would stay registered with its module).
    const bool wasActive = c->enableHooked_;
    c->enableHooked_ = false;
    // Marked, with its routines and delayed calls dropped, before its last hooks run, so a hook
    // that destroys it again has no effect.
    c->destroyed_ = true;
    c->MarkDestroyed();
    StopSequencesOf(c);
    CancelInvoke(c);
    if (wasActive) SafeCall(c, "onDisable", [&] { c->onDisable(); });
    // A component that never had onCreate is owed no onDestroy.
    if (c->state_ != ComponentState::Constructed) SafeCall(c, "onDestroy", [&] { c->onDestroy(); });
    stepListDirty_ = true;
    destroyPending_ = true;
}

// Makes an existing inactive root look newly built: last among the roots, with new ids and
// creation numbers. It stays inactive; false means nothing was changed.
bool World::Reuse(Object* root) {
    if (!root || root->parent_ || root->destroyed_ || root->dying_ || root->activeSelf_) return false;
    const auto at = std::find(roots_.begin(), roots_.end(), root);
    if (at == roots_.end()) return false;
    // Moves this one root to the end and keeps the others' order: reusing A in A, B, C gives B, C,
    // A.
    std::rotate(at, at + 1, roots_.end());
    Renumber(root);
    stepListDirty_ = true;
    return true;
}

void World::Renumber(Object* o) {
    // The same order a template build numbers in: the object, its components, then each child.
    o->TakeNewInstanceId();
    for (auto& c : o->components_) {
        c->TakeNewInstanceId();
        c->order_ = nextOrder_++;
        // Back to Created, the component is skipped by the step walks until activation queues it
        // and StartPending marks it Started again. hasStartedBefore_ keeps onStart from running a
        // second time.
        if (c->state_ == ComponentState::Started) {
            c->state_ = ComponentState::Created;
            c->hasStartedBefore_ = true;
        }
    }
    for (Object* child : o->children_) Renumber(child);
}

void World::KeepAcrossSceneLoads(Object* object) {
    if (!object) return;
    while (object->parent_) object = object->parent_;
    // The mark goes on the root because ClearScene tests roots alone; keeping one child therefore
    // keeps its whole tree.
    object->persistent_ = true;
}

void World::FreeDestroyed() {
    if (!destroyPending_) return;
    // Cleared before the work, so anything destroyed while freeing asks for another pass.
    destroyPending_ = false;
    auto dead = [](Component* c) { return c->destroyed_; };
    // The raw lists are purged while the components still exist, since the test reads each
    // component's own flag. The erase from components_ of each object further down is what frees
    // them.
    components_.erase(std::remove_if(components_.begin(), components_.end(), dead), components_.end());
    pendingStart_.erase(std::remove_if(pendingStart_.begin(), pendingStart_.end(), dead), pendingStart_.end());
    for (auto* list : {&stepList_, &fixedStepList_, &frameList_, &lateFrameList_})
        list->erase(std::remove_if(list->begin(), list->end(), dead), list->end());
    for (auto& o : objects_) {
        auto& cs = o->components_;
        cs.erase(std::remove_if(cs.begin(), cs.end(), [](auto& c) { return c->destroyed_; }), cs.end());
    }
    // Unlink destroyed objects from the hierarchy, then free them.
    // The scratch list is a member so that freeing a few objects mid-match allocates nothing.
    auto& keep = freeScratch_;
    keep.clear();
    keep.reserve(objects_.size());
    for (auto& o : objects_) {
        // Survivors move to the scratch list and the destroyed stay behind in objects_, so the
        // swap below leaves exactly the destroyed ones in keep.
        if (!o->destroyed_) {
            keep.push_back(std::move(o));
            continue;
        }
        for (WorldSystem* s : systems_) s->OnObjectFreed(*o);
        // A destroyed parent goes in the same pass, so its child list needs no repair.
        if (o->parent_ && !o->parent_->destroyed_) {
            auto& sib = o->parent_->children_;
            sib.erase(std::remove(sib.begin(), sib.end(), o.get()), sib.end());
        }
    }
    // Must come before the clear below, because the test reads the objects about to be freed.
    roots_.erase(std::remove_if(roots_.begin(), roots_.end(), [](Object* o) { return o->destroyed_; }), roots_.end());
    objects_.swap(keep);
    // The destroyed objects are freed here, after systems were told and the links to them removed.
    keep.clear();
}

// A slash switches from searching by name at any depth to a path from the roots: "Gate" finds a
// nested Gate, "/Gate" a root alone. Inactive objects are not returned; among equal names the
// first in depth-first order wins.
Object* World::Find(std::string_view nameOrPath) const {
    if (nameOrPath.find('/') != std::string_view::npos) {
        Object* o = FindByPath(nameOrPath, false);
        return o && o->ActiveInHierarchy() ? o : nullptr;
    }
    Object* found = nullptr;
    ForEachObject([&](Object& o) {
        if (!found && o.name() == nameOrPath && o.ActiveInHierarchy()) found = &o;
    });
    return found;
}

// "/Arena/Gate/Lock" loses its leading slash, is matched against roots named "Arena", and
// "Gate/Lock" goes to FindChild. Roots may share a name, so one that lacks the rest of the path
// does not end the search.
Object* World::FindByPath(std::string_view path, bool includeInactive) const {
    if (!path.empty() && path.front() == '/') path.remove_prefix(1);
    size_t slash = path.find('/');
    std::string_view first = path.substr(0, slash);
    for (Object* r : roots_) {
        if (r->destroyed_ || r->name() != first) continue;
        Object* o = slash == std::string_view::npos ? r : r->FindChild(path.substr(slash + 1));
        if (o && (includeInactive || o->ActiveInHierarchy())) return o;
    }
    return nullptr;
}

// Visits parents before children, inactive objects included, and skips a destroyed object with its
// subtree. The function must not add roots or siblings of the visited object, since that would
// invalidate the loops' iterators.
void World::ForEachObject(const std::function<void(Object&)>& fn) const {
    std::function<void(Object*)> walk = [&](Object* o) {
        if (o->destroyed_) return;
        fn(*o);
        for (Object* c : o->children_) walk(c);
    };
    for (Object* r : roots_) walk(r);
}

void World::SetExecutionOrder(std::unordered_map<std::string, int> order) {
    executionOrder_ = std::move(order);
    // Cached values were worked out from the old table, for base types too, so all of them go.
    executionOrderCache_.clear();
    stepListDirty_ = true;
}

// The nearest entry up the base chain wins. With 50 set for a base, a derived type without an
// entry gets 50, one with its own -10 gets -10, and a chain with no entry gets 0.
int World::ExecutionOrderOf(const ComponentType& type) const {
    for (const ComponentType* t = &type; t; t = t->base) {
        auto it = executionOrder_.find(t->name);
        if (it != executionOrder_.end()) return it->second;
    }
    return 0;
}

// Sorts by execution order, then creation number: pairs (0, 5), (-10, 7), (0, 3) become (-10, 7),
// (0, 3), (0, 5). Does nothing until a component is added, destroyed or renumbered, or the order
// table changes.
void World::SortStepList() {
    if (!stepListDirty_) return;
    stepListDirty_ = false;
    // Each component's key once, not a lookup by type name in every comparison: the list is sorted
    // again whenever a component comes or goes (every arrow, every scene load).
    std::vector<StepKey>& keys = stepKeys_;
    keys.clear();
    for (Component* c : components_) {
        if (c->destroyed_) continue;
        const ComponentType* type = &c->GetType();
        auto it = executionOrderCache_.find(type);
        if (it == executionOrderCache_.end()) it = executionOrderCache_.emplace(type, ExecutionOrderOf(*type)).first;
        keys.push_back({it->second, c->order_, c});
    }
    // Creation numbers are unique, so the order is total and a plain sort is stable enough.
    std::sort(keys.begin(), keys.end(), [](const StepKey& a, const StepKey& b) {
        return a.executionOrder != b.executionOrder ? a.executionOrder < b.executionOrder : a.order < b.order;
    });
    stepList_.clear();
    for (const StepKey& k : keys) stepList_.push_back(k.component);
    fixedStepList_.clear();
    frameList_.clear();
    lateFrameList_.clear();
    // Picking from the sorted list keeps each hook's list in the same order without sorting again.
    for (Component* c : stepList_) {
        if (c->steppedHooks_ & Component::kFixedStepHook) fixedStepList_.push_back(c);
        if (c->steppedHooks_ & Component::kFrameHook) frameList_.push_back(c);
        if (c->steppedHooks_ & Component::kLateFrameHook) lateFrameList_.push_back(c);
    }
}

void World::ReportHookException(const Component* c, const char* hookName, const char* what) {
    Log::Error(std::string("Exception in ") + hookName + " of " + c->Describe() + ": " + what,
               c->object_ ? c->object_ : nullptr);
}

void World::CallHook(Component* c, const char* hookName, void (Component::*hook)()) {
    SafeCall(c, hookName, [&] { (c->*hook)(); });
}

void World::StartPending() {
    // onStart may enable or create more components; they start in the same pass.
    for (size_t i = 0; i < pendingStart_.size(); ++i) {
        Component* c = pendingStart_[i];
        // A component switched off and on before starting can be queued twice; the second entry
        // finds it Started and is passed over. One disabled by now is dropped, and enabling it
        // queues it again.
        if (c->destroyed_ || c->state_ != ComponentState::Created || !c->IsActiveAndEnabled()) continue;
        c->state_ = ComponentState::Started;
        if (!c->hasStartedBefore_) CallHook(c, "onStart", &Component::onStart);
    }
    pendingStart_.clear();
}

// Pending starts come first, so a component has had its onStart before its first onFixedStep.
void World::FixedStep() {
    StartPending();
    clock_.BeginStep();
    SortStepList();
    // The walk uses a copy, because hooks may add components or have the lists rebuilt. The
    // position is a member so that a paused step can be taken up again.
    snapshot_.assign(fixedStepList_.begin(), fixedStepList_.end());
    walk_ = 0;
    WalkStep();
}

// Returns false when paused, true once the step is finished. The index moves on before the hook
// runs: a pause asked for by the component at index 2 leaves walk_ at 3, and the next call begins
// there. After a pause at the last component, the next call goes straight to FinishStep.
bool World::WalkStep() {
    while (walk_ < snapshot_.size()) {
        Component* c = snapshot_[walk_++];
        if (c->state_ == ComponentState::Started && c->IsActiveAndEnabled() && c->IsAlive())
            CallHook(c, "onFixedStep", &Component::onFixedStep);
        if (pauseRequested_) {
            pauseRequested_ = false;
            framePaused_ = true;
            return false;
        }
    }
    FinishStep();
    return true;
}

void World::FinishStep() {
    // By index: a hook may make a module (its first collider or animator), which joins the list.
    for (size_t i = 0; i < systems_.size(); ++i) systems_[i]->PostFixedStep(*this);
    ResumeSequences();
    // Delayed calls due by now, in order of due time, then of request.
    if (!invocations_.empty()) {
        // Due calls are moved out before any runs, since a call may itself add or cancel others.
        // One requested during this pass waits for a later step, even with no delay.
        std::vector<Invocation>& due = dueScratch_;
        due.clear();
        // The small margin lets a call fire on its intended step when rounding puts its due time a
        // hair past the clock.
        double now = clock_.NowPrecise() + 1e-6;
        for (auto it = invocations_.begin(); it != invocations_.end();) {
            if (it->due <= now) {
                due.push_back(std::move(*it));
                it = invocations_.erase(it);
            } else {
                ++it;
            }
        }
        std::sort(due.begin(), due.end(), [](const Invocation& a, const Invocation& b) {
            return a.due != b.due ? a.due < b.due : a.order < b.order;
        });
        // A call whose owner reference yields no component is skipped.
        for (auto& inv : due)
            if (Component* c = inv.owner.Get()) SafeCall(c, inv.name.c_str(), inv.fn);
        due.clear();
    }
    for (auto& fn : onStepEnd) fn(*this);
    clock_.EndStep();
}

// Returns the number of steps the clock gave this frame, also when a pause or a quit kept some
// from running.
int World::RunFrame(float realDelta) {
    frameSteps_ = clock_.BeginFrame(realDelta);
    frameStep_ = 0;
    RunFrameRest();
    return frameSteps_;
}

// Returns true once the frame is complete, or when none was paused, and false if it pauses again.
bool World::ContinueFrame() {
    if (!framePaused_) return true;
    framePaused_ = false;
    if (!WalkStep()) return false;
    // RunFrameRest left its loop before counting the paused step, so it is counted here. With
    // three steps and a pause in the second, frameStep_ goes from 1 to 2 and the third still runs.
    ++frameStep_;
    return RunFrameRest();
}

// A quit request skips the remaining steps but not the frame hooks after them.
bool World::RunFrameRest() {
    for (; frameStep_ < frameSteps_ && !quitRequested_; ++frameStep_) {
        FixedStep();
        if (framePaused_) return false;
    }
    StartPending();
    SortStepList();
    snapshot_.assign(frameList_.begin(), frameList_.end());
    for (Component* c : snapshot_)
        if (c->state_ == ComponentState::Started && c->IsActiveAndEnabled() && c->IsAlive())
            CallHook(c, "onFrame", &Component::onFrame);
    for (size_t i = 0; i < systems_.size(); ++i) systems_[i]->Animate(*this);
    // Rebuilt because onFrame or Animate may have added or destroyed components. A new one is
    // listed but skipped until StartPending has started it.
    SortStepList();
    snapshot_.assign(lateFrameList_.begin(), lateFrameList_.end());
    for (Component* c : snapshot_)
        if (c->state_ == ComponentState::Started && c->IsActiveAndEnabled() && c->IsAlive())
            CallHook(c, "onLateFrame", &Component::onLateFrame);
    return true;
}

// A scene change waits until here, after the frame's walks, so a hook that asks for one is not
// destroyed while it runs. When the load fails, the name is kept and the game quits.
void World::EndOfFrame() {
    FreeDestroyed();
    clock_.EndFrame();
    if (sceneLoadPending_) {
        sceneLoadPending_ = false;
        if (!LoadSceneNow(pendingScene_)) {
            failedSceneLoad_ = pendingScene_;
            Quit();
        }
    }
}

// Reports against the active scene, not a pending one. The first failure's name is kept if several
// are reported.
void World::FailSceneLoad(const std::string& reason) {
    Log::Error("Scene " + QuoteText(activeScene_) + " did not load: " + reason);
    if (failedSceneLoad_.empty()) failedSceneLoad_ = activeScene_;
    Quit();
}

// Systems are called in the order they were added. The list does not own them.
void World::AddSystem(WorldSystem* s) {
    systems_.push_back(s);
}
void World::RemoveSystem(WorldSystem* s) {
    systems_.erase(std::remove(systems_.begin(), systems_.end(), s), systems_.end());
}

// ---- Routines ---------------------------------------------------------------------------------

SequenceHandle World::StartSequence(Component* owner, TimedSequence sequence) {
    if (!sequence.Valid()) return nullptr;
    // State and reference count share one pool block. The frame points back at the state without
    // owning it, so the shared pointers must keep the state alive while the frame exists.
    auto state = std::allocate_shared<SequenceState>(PoolAllocator<SequenceState>{});
    state->world = this;
    state->owner = owner;
    state->ownerRef = owner;
    state->ownerType = owner ? owner->GetType().name.c_str() : nullptr;
    state->root = sequence.Release();
    state->root.promise().state = state.get();
    state->leaf = state->root;
    // The frame is still suspended at its very beginning, so none of the body has run. The caller
    // gets a handle that is already stopped, not null.
    if (owner && !owner->IsActiveAndEnabled()) {
        // A routine cannot start on an inactive object.
        state->stopped = true;
        state->root.destroy();
        state->root = {};
        return state;
    }
    // Listed before its first part runs, so that a routine that destroys its own owner is found by
    // StopSequencesOf.
    sequences_.push_back(state);
    // While this is set, StopSequence only marks the routine: a coroutine may be destroyed only
    // when suspended. The check after resume then frees the frame.
    state->running = true;
    state->leaf.resume();
    state->running = false;
    if (!state->Active() && state->root) {
        state->root.destroy();
        state->root = {};
    }
    return state;
}

// Null and ended handles are ignored. The list entry stays until ResumeSequences removes it, so
// StopSequencesOf can call this while looping over the list.
void World::StopSequence(const SequenceHandle& h) {
    if (!h || !h->Active()) return;
    h->stopped = true;
    // A routine that stops itself is freed once it has suspended.
    if (!h->running && h->root) {
        h->root.destroy();
        h->root = {};
    }
}

void World::StopSequencesOf(const Component* owner) {
    for (auto& s : sequences_)
        if (s->owner == owner) StopSequence(s);
}

// Ended routines can linger in the list until the next ResumeSequences, so its size would count
// too many.
size_t World::RunningSequenceCount() const {
    return std::count_if(sequences_.begin(), sequences_.end(), [](auto& s) { return s->Active(); });
}

void World::ResumeSequences() {
    // The copied pointers keep every state alive through the pass, and a routine started by
    // another one is first resumed at a later step.
    sequenceSnapshot_.assign(sequences_.begin(), sequences_.end());
    int64_t step = clock_.StepCount();
    double now = clock_.NowPrecise() + 1e-6;
    for (auto& s : sequenceSnapshot_) {
        if (!s->Active()) continue;
        // A wait noted at step count 10 is not due until 11, even for zero seconds.
        // WaitSeconds{0.1f} begun at clock 2.0 gives a limit slightly over 2.1, as the float is
        // not exactly 0.1; the margin in now still lets it resume at 2.1.
        bool due = s->wait == SequenceState::Wait::NextStep ? step > s->readyAfterStep
                   : s->wait == SequenceState::Wait::Until  ? (step > s->readyAfterStep && now >= s->until)
                                                            : false;
        if (!due) continue;
        // Reset before resuming, because the body writes its next wait into the same state.
        s->wait = SequenceState::Wait::None;
        s->running = true;
        // The leaf is the innermost routine being awaited; resuming the root instead would run
        // past a nested part that has not finished.
        s->leaf.resume();
        s->running = false;
        if (!s->Active() && s->root) {
            s->root.destroy();
            s->root = {};
        }
    }
    sequenceSnapshot_.clear();
    sequences_.erase(std::remove_if(sequences_.begin(), sequences_.end(), [](auto& s) { return !s->Active(); }),
                     sequences_.end());
}

// ---- Delayed calls ----------------------------------------------------------------------------

void World::Invoke(Component* owner, std::string name, float delay, std::function<void()> fn) {
    // The owner is held twice: as a reference that is resolved when the call fires, and as a plain
    // address that is only compared. The running number keeps calls with equal due times in
    // request order.
    invocations_.push_back(
        {owner, owner, std::move(name), clock_.NowPrecise() + delay, nextInvocation_++, std::move(fn)});
}
void World::CancelInvoke(const Component* owner) {
    invocations_.erase(std::remove_if(invocations_.begin(), invocations_.end(),
                                      [&](const Invocation& i) { return i.ownerKey == owner; }),
                       invocations_.end());
}
bool World::IsInvoking(const Component* owner, std::string_view name) const {
    return std::any_of(invocations_.begin(), invocations_.end(),
                       [&](const Invocation& i) { return i.ownerKey == owner && i.name == name; });
}

// ---- Scenes -----------------------------------------------------------------------------------

void World::LoadScene(std::string name) {
    // Only notes the request; a second one before the end of the frame replaces the first.
    pendingScene_ = std::move(name);
    sceneLoadPending_ = true;
}

void World::ClearScene() {
    // Loops over a copy, since hooks run by Destroy may create roots and so reallocate the list.
    for (Object* r : std::vector<Object*>(roots_))
        if (!r->persistent_) Destroy(r);
    FreeDestroyed();
}

// Without a loader the current scene is left untouched; with one it is cleared before the load is
// known to succeed. The active name and load count change after the loader returns, so code it
// runs still sees the previous ones.
bool World::LoadSceneNow(const std::string& name) {
    if (!sceneLoader_) {
        Log::Error("No scene loader is set; cannot load scene " + QuoteText(name));
        return false;
    }
    ClearScene();
    bool ok = sceneLoader_(*this, name);
    if (ok) {
        activeScene_ = name;
        ++sceneLoadCount_;
    }
    return ok;
}

void World::NotifyQuit() {
    // A copy again, because onQuit may add components. Those that never had onCreate are not told.
    for (Component* c : std::vector<Component*>(components_))
        if (c->IsAlive() && c->state_ != ComponentState::Constructed) CallHook(c, "onQuit", &Component::onQuit);
}

}  // namespace tovek
