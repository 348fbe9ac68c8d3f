// TimedSequence: a routine that runs across physics steps (a C++20 coroutine).
//
// Its first part runs inside the call that starts it, up to its first wait; it then resumes at
// physics-step boundaries. It waits with `co_await NextStep{}`, `co_await WaitSeconds{s}` (game time)
// or by awaiting another TimedSequence. The owner may stop it; deactivating the owner's object ends it
// without running the rest of its body.
#pragma once

#include <coroutine>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>

#include "engine/scene/ref.h"
#include "engine/time/block_pool.h"

namespace tovek {

class World;
class Component;
struct SequenceState;

/// What a component keeps to stop a routine later; empty when none was ever started.
using SequenceHandle = std::shared_ptr<SequenceState>;

class TimedSequence {
  public:
    struct promise_type {
        SequenceState* state = nullptr;
        std::coroutine_handle<> continuation;

        TimedSequence get_return_object() {
            return TimedSequence(std::coroutine_handle<promise_type>::from_promise(*this));
        }
        std::suspend_always initial_suspend() noexcept { return {}; }
        struct FinalAwaiter {
            bool await_ready() noexcept { return false; }
            std::coroutine_handle<> await_suspend(std::coroutine_handle<promise_type> h) noexcept;
            void await_resume() noexcept {}
        };
        FinalAwaiter final_suspend() noexcept { return {}; }
        void return_void() {}
        void unhandled_exception();

        // Frames come from the pool: routines start and end every few steps of a fight.
        static void* operator new(std::size_t bytes) { return BlockPool::Allocate(bytes); }
        static void operator delete(void* frame, std::size_t bytes) noexcept { BlockPool::Free(frame, bytes); }
    };
    using Handle = std::coroutine_handle<promise_type>;

    TimedSequence() = default;
    explicit TimedSequence(Handle h) : handle_(h) {}
    TimedSequence(TimedSequence&& o) noexcept : handle_(o.handle_) { o.handle_ = {}; }
    TimedSequence& operator=(TimedSequence&& o) noexcept;
    TimedSequence(const TimedSequence&) = delete;
    TimedSequence& operator=(const TimedSequence&) = delete;
    ~TimedSequence();

    bool Valid() const { return static_cast<bool>(handle_); }
    Handle handle() const { return handle_; }
    Handle Release() {
        Handle h = handle_;
        handle_ = {};
        return h;
    }

    // Awaiting a sequence from another runs it as a nested step of the same routine.
    bool await_ready() const noexcept { return !handle_ || handle_.done(); }
    std::coroutine_handle<> await_suspend(Handle parent) noexcept;
    void await_resume() const noexcept {}

  private:
    Handle handle_;
};

/// Live state of one started routine, shared by the scheduler and the owner's handle.
struct SequenceState {
    enum class Wait { None, NextStep, Until };

    World* world = nullptr;
    const Component* owner = nullptr;  ///< only compared, never dereferenced after destruction
    Ref<Component> ownerRef;           ///< for error messages, which are composed only when needed
    const char* ownerType = nullptr;   ///< the owner's type name, which outlives it
    TimedSequence::Handle root;
    std::coroutine_handle<> leaf;
    Wait wait = Wait::None;
    int64_t readyAfterStep = 0;
    double until = 0.0;
    bool finished = false;
    bool stopped = false;
    bool running = false;

    bool Active() const { return !finished && !stopped; }
    /// "Type on 'Object'", "a destroyed Type" or "world", for error messages.
    std::string OwnerDescription() const;
};

/// Resumes at the next physics-step boundary.
struct NextStep {
    bool await_ready() const noexcept { return false; }
    void await_suspend(TimedSequence::Handle h) noexcept;
    void await_resume() const noexcept {}
};

/// Resumes at the first step boundary at which the game clock has reached now + seconds.
struct WaitSeconds {
    float seconds;
    bool await_ready() const noexcept { return false; }
    void await_suspend(TimedSequence::Handle h) noexcept;
    void await_resume() const noexcept {}
};

}  // namespace tovek
