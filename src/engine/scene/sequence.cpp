#include "engine/scene/sequence.h"

#include "engine/core/log.h"
#include "engine/scene/component.h"
#include "engine/scene/world.h"

namespace tovek {

std::coroutine_handle<> TimedSequence::promise_type::FinalAwaiter::await_suspend(
    std::coroutine_handle<promise_type> h) noexcept {
    promise_type& p = h.promise();
    // A routine that was stopped (or failed) inside a nested part ends as a whole: its parent does
    // not run the code after the await.
    if (p.state && p.state->stopped) return std::noop_coroutine();
    if (p.continuation) {
        // The nested routine is done: its parent becomes the leaf again and carries on at once.
        if (p.state) p.state->leaf = p.continuation;
        return p.continuation;
    }
    if (p.state) p.state->finished = true;
    return std::noop_coroutine();
}

void TimedSequence::promise_type::unhandled_exception() {
    std::string who = state ? state->OwnerDescription() : std::string("a routine");
    try {
        throw;
    } catch (const std::exception& e) {
        Log::Error("Exception in routine of " + who + ": " + e.what());
    } catch (...) {
        Log::Error("Exception in routine of " + who + ": unknown exception");
    }
    // The whole routine ends: a failing nested part does not let its parent run on half-done.
    if (state) state->stopped = true;
}

std::string SequenceState::OwnerDescription() const {
    if (!owner) return "world";
    if (const Component* c = ownerRef.Get()) return c->Describe();
    // The owner destroyed itself inside this very routine: its name may be gone, its kind is not.
    return ownerType ? "a destroyed " + std::string(ownerType) : std::string("a destroyed component");
}

TimedSequence& TimedSequence::operator=(TimedSequence&& o) noexcept {
    if (this != &o) {
        if (handle_) handle_.destroy();
        handle_ = o.handle_;
        o.handle_ = {};
    }
    return *this;
}

TimedSequence::~TimedSequence() {
    if (handle_) handle_.destroy();
}

std::coroutine_handle<> TimedSequence::await_suspend(Handle parent) noexcept {
    auto& child = handle_.promise();
    child.state = parent.promise().state;
    child.continuation = parent;
    if (child.state) child.state->leaf = handle_;
    return handle_;
}

void NextStep::await_suspend(TimedSequence::Handle h) noexcept {
    SequenceState* s = h.promise().state;
    if (!s) return;
    s->leaf = h;
    s->wait = SequenceState::Wait::NextStep;
    s->readyAfterStep = s->world ? s->world->clock().StepCount() : 0;
}

void WaitSeconds::await_suspend(TimedSequence::Handle h) noexcept {
    SequenceState* s = h.promise().state;
    if (!s) return;
    s->leaf = h;
    s->wait = SequenceState::Wait::Until;
    s->readyAfterStep = s->world ? s->world->clock().StepCount() : 0;
    s->until = (s->world ? s->world->clock().NowPrecise() : 0.0) + seconds;
}

}  // namespace tovek
