// Everything one game changes as it runs, held per game so that many games can live in one process
// and step on different threads at once, each exactly as it would alone. A context is bound to the
// thread that runs its game for the duration of a call (`GameContext::Scope`); code that asks for the
// current context outside any binding gets the process's own, which is what the executable and
// the tests use.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/core/pcg32.h"

namespace tovek {

class World;
class LogCapture;
enum class LogLevel;

class GameContext {
  public:
    GameContext();
    ~GameContext();
    GameContext(const GameContext&) = delete;
    GameContext& operator=(const GameContext&) = delete;

    /// The context bound to this thread, else the process's own.
    static GameContext& Current();
    /// The process's own context (never destroyed).
    static GameContext& Process();

    /// Binds a context to the calling thread while it lives; the binding it replaced comes back at
    /// its end, so scopes nest.
    class Scope {
      public:
        explicit Scope(GameContext& context);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

      private:
        GameContext* previous_;
    };

    /// This context's single T, made (default-constructed) on first use and destroyed with the
    /// context, in reverse order of making. For state of higher layers that the engine does not know.
    template <class T>
    T& Get();

    // The engine's own state, kept as plain members.
    World* world = nullptr;      ///< the world whose hooks run (the latest one made)
    int32_t nextInstanceId = 1;  ///< instance ids are unique within a game, never reused
    Pcg32 random;                ///< the game's one random source
    Pcg32 cosmetic;              ///< looks and sounds
    std::vector<LogCapture*> captures;
    LogLevel logLevel;
    int screenWidth = 1280, screenHeight = 720, qualityLevel = 0, targetFrameRate = 0;

  private:
    struct Slot {
        void* object = nullptr;
        void (*destroy)(void*) = nullptr;
    };
    static size_t NewSlotIndex();
    void* Install(size_t index, void* object, void (*destroy)(void*));
    std::vector<Slot> slots_;
    std::vector<size_t> made_;  ///< slot indices in the order their objects were made
};

template <class T>
T& GameContext::Get() {
    static const size_t index = NewSlotIndex();
    if (index < slots_.size() && slots_[index].object) return *static_cast<T*>(slots_[index].object);
    return *static_cast<T*>(Install(index, new T(), [](void* p) { delete static_cast<T*>(p); }));
}

}  // namespace tovek
