// The single live instance of a component class: it publishes itself at creation; a class that
// survives scene loads destroys any later copy, so the first one keeps its state.
#pragma once

#include "engine/scene/ref.h"
#include "engine/scene/world.h"

namespace tovek {

template <class T>
class SingleInstance {
public:
    static T* instance() { return instance_.Get(); }

protected:
    /// Call from onCreate. Returns false when this is a later copy of a persistent instance, which has
    /// then been destroyed with its object.
    bool PublishInstance(T* self, bool surviveSceneLoads) {
        T* current = instance_.Get();
        if (surviveSceneLoads) {
            if (current && current != self) {
                self->world().Destroy(&self->object());
                return false;
            }
            self->world().KeepAcrossSceneLoads(&self->object());
        }
        instance_ = self;
        return true;
    }
    static void ResetInstance() { instance_ = nullptr; }

private:
    static inline Ref<T> instance_;
};

}  // namespace tovek
