// Builds object trees from data: scenes (by name, through assets/scenes/scenes.json) and templates
// (assets/templates/<name>.json). Fields are set before any hook runs; reference fields resolve once
// the whole tree exists; then every onCreate runs, and onStart before the first step.
//
// An object is written as
//   {"name": "Crate", "tag": "Prop", "layer": "Default", "active": true,
//    "position": [x, y, z], "yaw": 0, "roll": 0, "scale": [1, 1, 1],
//    "template": "crate",                                 (build this template here instead)
//    "overrides": {"Type": {...}, "Child/Path:Type": {...}},  (field values for a template instance)
//    "components": [{"type": "Body2D", "field": value, ...}],
//    "children": [ ...objects... ]}
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "engine/core/math.h"

namespace tovek {

class World;
class Object;
class Component;

class SceneBuilder {
  public:
    /// Loads the named scene into the world (which must already be cleared); false and logged
    /// errors naming file and place when anything was wrong.
    static bool LoadScene(World& world, const std::string& sceneName);
    /// Copies a template into the world at a position; null (and a logged error) when it fails.
    static Object* Instantiate(World& world, const std::string& templateName, Object* parent = nullptr);
    static Object* Instantiate(World& world, const std::string& templateName, Vec3 position, float yaw,
                               Object* parent = nullptr);
    /// The registry's scene names, sorted.
    static std::vector<std::string> SceneNames();
    /// The scene a run starts in when none is named: the registry's "start" entry; empty (with the
    /// error logged) when the registry is unreadable or names no known start scene.
    static std::string StartScene();
    /// The world's scene loader: clears and builds.
    static void InstallSceneLoader(World& world);

    /// When a content check looks at a load's new components: before they wake, or after (what
    /// loads its content while waking).
    enum class CheckPhase { BeforeWake, AfterWake };
    /// Says what of one new component's content could not be loaded ("its animator controller
    /// 'x' could not be loaded"), or nothing. Kinds whose content lives in other assets (animators,
    /// behaviour trees) register one, so that the builder, below them, counts their failures as
    /// content errors of the load without knowing them.
    using ContentCheck = std::string (*)(Component& component);
    /// From a static initialiser; checks of one phase run in the order they were added.
    static void AddContentCheck(CheckPhase phase, ContentCheck check);
};

}  // namespace tovek
