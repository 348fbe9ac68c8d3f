// The single live instance of a component class in a game: it publishes itself at creation; a class
// that survives scene loads destroys any later copy, so the first one keeps its state. Each game's
// context holds its own.
#pragma once

#include "engine/core/game_context.h"
#include "engine/scene/ref.h"
#include "engine/scene/world.h"

namespace tovek {

template <class T>
class SingleInstance {
  public:
    static T* instance() { return Slot().Get(); }

  protected:
    /// Call from onCreate. Returns false when this is a later copy of a persistent instance, which has
    /// then been destroyed with its object.
    bool PublishInstance(T* self, bool surviveSceneLoads) {
        T* current = Slot().Get();
        if (surviveSceneLoads) {
            if (current && current != self) {
                self->world().Destroy(&self->object());
                return false;
            }
            self->world().KeepAcrossSceneLoads(&self->object());
        }
        Slot() = self;
        return true;
    }
    static void ResetInstance() { Slot() = nullptr; }

  private:
    struct Published {
        Ref<T> ref;
    };
    static Ref<T>& Slot() { return GameContext::Current().Get<Published>().ref; }
};

}  // namespace tovek
