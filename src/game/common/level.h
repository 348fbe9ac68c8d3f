// The stage: its reference points and the spawn and badge tables, indexed by port and character.
#pragma once

#include <array>
#include <vector>

#include "engine/scene/component.h"
#include "engine/scene/single_instance.h"

namespace tovek::game {

class Level : public Component, public SingleInstance<Level> {
    TOVEK_COMPONENT(Level, Component)
    Ref<Object> LeftLedge;
    Ref<Object> RightLedge;
    Ref<Object> BoundaryBottomLeft;
    Ref<Object> BoundaryUpperRight;
    Ref<Object> Middle;
    std::vector<Ref<Object>> spawnPointsPort0 = std::vector<Ref<Object>>(2);
    std::vector<Ref<Object>> spawnPointsPort1 = std::vector<Ref<Object>>(2);
    bool autoDamageUIPosition = true;
    Ref<Object> damageUIPoints;
    Ref<Object> damageUIBottomLeft;
    Ref<Object> damageUIUpperRight;
    std::vector<Ref<Object>> damageUITransformPort0 = std::vector<Ref<Object>>(2);
    std::vector<Ref<Object>> damageUITransformPort1 = std::vector<Ref<Object>>(2);
    std::vector<std::vector<Ref<Object>>> damageUITransformListList;
    std::vector<std::vector<Ref<Object>>> spawnTransformListList;

    /// `Level.level`: the scene's current stage.
    static Level* level() { return instance(); }
    void onCreate() override;

  private:
    void GenerateDamageUIPoints();
};

}  // namespace tovek::game
