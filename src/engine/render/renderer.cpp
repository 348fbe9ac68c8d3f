/*
 * Ties a renderer's place in its world's RenderSystem to being enabled: onEnable registers it and
 * onDisable takes it out, while the declared fields let data set its order and flags.
 */
#include "engine/render/renderer.h"

#include "engine/render/render_system.h"
#include "engine/scene/fields.h"
#include "engine/scene/world.h"

namespace tovek {

TOVEK_DEFINE_COMPONENT(Renderer2D, "Renderer2D") {
    fields.Field("sortingOrder", &Renderer2D::sortingOrder)
        .Field("isStatic", &Renderer2D::isStatic)
        .Field("keepPicture", &Renderer2D::keepPicture);
}

void Renderer2D::onEnable() {
    world().GetModule<RenderSystem>().Register(this);
}
void Renderer2D::onDisable() {
    world().GetModule<RenderSystem>().Unregister(this);
}

}  // namespace tovek
