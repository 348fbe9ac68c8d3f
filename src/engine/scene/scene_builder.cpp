/*
 * Builds scenes and templates from JSON into live objects and wakes them once they are complete.
 * BuildObject and BuildTemplate call each other down the tree, while one Build collects the
 * components, the load contexts and the error count. References are resolved by Finish after the
 * whole tree exists, then come the checks before waking, World::Wake, and the checks after it. A
 * content error is logged and counted but does not stop the build, so one load can report many.
 */
#include "engine/scene/scene_builder.h"

#include <deque>

#include "engine/core/log.h"
#include "engine/core/quote.h"
#include "engine/io/assets.h"
#include "engine/scene/fields.h"
#include "engine/scene/layers.h"
#include "engine/scene/world.h"

namespace tovek {
namespace {

const char* kRegistry = "scenes/scenes.json";

/// One build: every context lives until the references are resolved, then everything wakes.
struct Build {
    World& world;
    // A deque because appending leaves references to its elements valid: an outer BuildObject
    // still holds its context while nested templates add theirs.
    std::deque<LoadContext> contexts;
    // In creation order, an object's components ahead of those of its children; the content checks
    // and World::Wake both take this list.
    std::vector<Component*> created;
    int errors = 0;
    int depth = 0;        ///< templates being built inside each other
    int objectDepth = 0;  ///< objects being built inside each other, templates' included

    explicit Build(World& w) : world(w) {}
    LoadContext& NewContext(Object* root, std::string where) {
        contexts.emplace_back();
        LoadContext& c = contexts.back();
        c.world = &world;
        c.root = root;
        c.where = std::move(where);
        return c;
    }
    void Error(const std::string& where, const std::string& message) {
        ++errors;
        Log::Error(where + ": " + message);
    }
};

// Declared early because BuildTemplate and BuildObject recurse into each other.
Object* BuildObject(Build& b, const Json& spec, Object* parent, const std::string& where, LoadContext& ctx);

// Two numbers leave z at 0. On bad input out is untouched, so the caller's earlier value stands.
bool ReadVec3(const Json& j, Vec3& out) {
    if (!j.is_array() || j.size() < 2 || j.size() > 3) return false;
    for (const auto& v : j)
        if (!v.is_number()) return false;
    out = {j[0].get<float>(), j[1].get<float>(), j.size() > 2 ? j[2].get<float>() : 0.f};
    return true;
}

Object* BuildTemplate(Build& b, const std::string& name, Object* parent, const std::string& where) {
    // Sixteen templates may be open inside each other; the next is refused. The count is taken
    // back on this path too, so siblings built later are not charged for it.
    if (++b.depth > 16) {
        --b.depth;
        b.Error(where, "templates nest too deeply (a template that contains itself?)");
        return nullptr;
    }
    std::string error;
    const std::string file = "templates/" + name + ".json";
    const Json* spec = Assets::LoadJson(file, error);
    Object* root = nullptr;
    if (!spec) {
        b.Error(where, "template " + QuoteText(name) + ": " + error);
    } else {
        // A template gets its own context, named after its file, so errors inside it point there
        // and not at the scene that uses it.
        LoadContext& ctx = b.NewContext(nullptr, file);
        root = BuildObject(b, *spec, parent, file, ctx);
        // The root is known only now, so code that runs while the template is being built finds
        // ctx.root null. The deferred work in Finish runs later and sees it set.
        ctx.root = root;
    }
    --b.depth;
    return root;
}

// Changes fields on components that already exist; it adds none. The key "Arm/Hand:Sprite" means
// the Sprite component of the child at Arm/Hand, and a plain "Sprite" means one on the root
// itself. A bad key is reported and the rest are still applied.
void ApplyOverrides(Build& b, Object* root, const Json& overrides, const std::string& where, LoadContext& ctx) {
    if (!overrides.is_object()) {
        b.Error(where + ".overrides", "expected an object of \"Type\" or \"Child/Path:Type\" keys");
        return;
    }
    for (auto it = overrides.begin(); it != overrides.end(); ++it) {
        const std::string& key = it.key();
        // Splits at the last colon, so a child's name may contain colons but a type name may not.
        size_t colon = key.rfind(':');
        std::string path = colon == std::string::npos ? "" : key.substr(0, colon);
        std::string typeName = colon == std::string::npos ? key : key.substr(colon + 1);
        Object* target = path.empty() ? root : root->FindChild(path);
        std::string here = where + ".overrides[" + QuoteText(key) + "]";
        if (!target) {
            b.Error(here, "the template has no child " + QuoteText(path));
            continue;
        }
        const ComponentType* type = ComponentRegistry::Find(typeName);
        Component* comp = nullptr;
        // Takes the first component that passes IsA, in the order they were added. An unknown type
        // name leaves comp null and is reported below like a missing component.
        if (type)
            for (auto& c : target->components())
                if (c->GetType().IsA(*type)) {
                    comp = c.get();
                    break;
                }
        if (!comp) {
            b.Error(here, "object " + QuoteText(target->name()) + " has no component " + typeName);
            continue;
        }
        // The context is that of the file holding the overrides, not of the template. Its place
        // name is put back afterwards; self is not, so each caller of ApplyFields sets it first.
        ctx.self = target;
        std::string saved = ctx.where;
        ctx.where = here;
        ApplyFields(*comp, it.value(), ctx);
        ctx.where = saved;
    }
}

/// Deeper than any real content, shallow enough that a broken or hostile file fails at once instead of
/// exhausting the stack (or, through the place names, the memory).
constexpr int kMaxObjectDepth = 64;

Object* BuildObjectAt(Build& b, const Json& spec, Object* parent, const std::string& where, LoadContext& ctx);

Object* BuildObject(Build& b, const Json& spec, Object* parent, const std::string& where, LoadContext& ctx) {
    // The count runs through templates as well, since they share one Build. An object that uses a
    // template takes two levels, one for itself and one for the template's root.
    if (b.objectDepth >= kMaxObjectDepth) {
        b.Error(where, "objects nest too deeply (more than " + std::to_string(kMaxObjectDepth) + " levels)");
        return nullptr;
    }
    ++b.objectDepth;
    Object* o = BuildObjectAt(b, spec, parent, where, ctx);
    --b.objectDepth;
    return o;
}

// The order matters: the object is created or taken from a template, then gets its own fields,
// components and children, and the overrides come last so that they can reach all of these. It
// returns null only when there is no object to work on; later errors still leave one.
Object* BuildObjectAt(Build& b, const Json& spec, Object* parent, const std::string& where, LoadContext& ctx) {
    if (!spec.is_object()) {
        b.Error(where, "an object must be a JSON object");
        return nullptr;
    }
    Object* o = nullptr;
    if (auto t = spec.find("template"); t != spec.end()) {
        if (!t->is_string()) {
            b.Error(where + ".template", "expected a template name");
            return nullptr;
        }
        o = BuildTemplate(b, t->get<std::string>(), parent, where);
        // BuildTemplate has already reported the reason, so nothing is added here.
        if (!o) return nullptr;
        if (auto n = spec.find("name"); n != spec.end() && n->is_string()) o->SetName(n->get<std::string>());
    } else {
        std::string name = "Object";
        if (auto n = spec.find("name"); n != spec.end()) {
            if (n->is_string())
                name = n->get<std::string>();
            else
                b.Error(where + ".name", "expected a string");
        }
        o = b.world.CreateObject(name, parent);
    }
    // A value of the wrong type throws and ends this block, so the fields after it keep their
    // earlier values. Components and children are still built.
    try {
        if (auto v = spec.find("tag"); v != spec.end()) o->tag = v->get<std::string>();
        if (auto v = spec.find("layer"); v != spec.end()) {
            // A layer may be given by index or by name; both must exist in the project's list, and
            // a bad one leaves the layer as it was.
            if (v->is_number_integer()) {
                const int l = v->get<int>();
                if (l < 0 || l >= static_cast<int>(Layers::Names().size()))
                    b.Error(where + ".layer", "layer " + std::to_string(l) + " is not one of the project's layers");
                else
                    o->layer = l;
            } else {
                int l = Layers::NameToLayer(v->get<std::string>());
                if (l < 0)
                    b.Error(where + ".layer", "unknown layer " + QuoteText(v->get<std::string>()));
                else
                    o->layer = l;
            }
        }
        if (auto v = spec.find("position"); v != spec.end() && !ReadVec3(*v, o->local.position))
            b.Error(where + ".position", "expected [x, y] or [x, y, z]");
        if (auto v = spec.find("yaw"); v != spec.end()) o->local.yaw = v->get<float>();
        if (auto v = spec.find("roll"); v != spec.end()) o->local.roll = v->get<float>();
        if (auto v = spec.find("scale"); v != spec.end() && !ReadVec3(*v, o->local.scale))
            b.Error(where + ".scale", "expected [x, y] or [x, y, z]");
        // A scale of [2, 3] is read with z at 0, which would flatten the depth scale of everything
        // below this object, so it becomes 1.
        if (o->local.scale.z == 0.f) o->local.scale.z = 1.f;
        if (auto v = spec.find("active"); v != spec.end()) o->SetActive(v->get<bool>());
    } catch (const std::exception& e) {
        b.Error(where, e.what());
    }
    if (auto comps = spec.find("components"); comps != spec.end()) {
        if (!comps->is_array()) b.Error(where + ".components", "expected an array");
        // The array test is repeated in the loop condition, so a value of the wrong kind is
        // reported once and then skipped.
        for (size_t i = 0; comps->is_array() && i < comps->size(); ++i) {
            const Json& cs = (*comps)[i];
            std::string here = where + ".components[" + std::to_string(i) + "]";
            // Stays empty when the entry is not an object or has no "type", and that picks the
            // first of the two messages below.
            std::string typeName;
            if (cs.is_object() && cs.contains("type")) {
                if (cs["type"].is_string()) {
                    typeName = cs["type"].get<std::string>();
                } else {
                    b.Error(here + ".type", "expected a component type name");
                    continue;
                }
            }
            const ComponentType* type = ComponentRegistry::Find(typeName);
            // A type that is registered without a factory cannot be created from a file and is
            // reported as unknown.
            if (!type || !type->factory) {
                b.Error(here, typeName.empty() ? "a component needs a \"type\""
                                               : "unknown component type " + QuoteText(typeName));
                continue;
            }
            Component* c = o->AddComponent(type->factory());
            b.created.push_back(c);
            ctx.self = o;
            std::string saved = ctx.where;
            ctx.where = here;
            // Fields are set before the component wakes. Work that needs objects further on in the
            // file can wait in ctx.deferred until Finish.
            ApplyFields(*c, cs, ctx);
            ctx.where = saved;
        }
    }
    if (auto kids = spec.find("children"); kids != spec.end()) {
        if (!kids->is_array()) b.Error(where + ".children", "expected an array");
        for (size_t i = 0; kids->is_array() && i < kids->size(); ++i)
            BuildObject(b, (*kids)[i], o, where + ".children[" + std::to_string(i) + "]", ctx);
    }
    if (auto ov = spec.find("overrides"); ov != spec.end()) ApplyOverrides(b, o, *ov, where, ctx);
    return o;
}

/// Resolves references, then wakes what was built (all onCreate before any onStart).
int Finish(Build& b) {
    // Run once per build, after the last object is made: a second run would repeat the deferred
    // work and add the same errors again. Waking is left to the callers.
    for (auto& ctx : b.contexts) {
        // Indexed, with the size read again each time, so deferred work may append more to the
        // same list without breaking the loop.
        for (size_t i = 0; i < ctx.deferred.size(); ++i) ctx.deferred[i]();
        // Added after the context's deferred work, so failures to resolve a reference count too.
        b.errors += ctx.errors;
    }
    return b.errors;
}

// Holds back waking for a scope. It restores the value it found instead of clearing it, so a build
// started inside another does not end the outer one's delay. The callers close the scope before
// they call World::Wake.
struct DeferWake {
    World& w;
    bool saved;
    explicit DeferWake(World& world) : w(world), saved(world.deferWake) { w.deferWake = true; }
    ~DeferWake() { w.deferWake = saved; }
};

/// The "scenes" lists of the assets folder and of the asset overlay (the tests' own scenes), in
/// that order; false with a message when one cannot be read.
bool SceneLists(std::vector<const Json*>& lists, std::string& error) {
    const Json* reg = Assets::LoadJson(kRegistry, error);
    if (!reg) return false;
    // Both documents are loaded before the body first runs, so an unreadable overlay fails the
    // call before a list is added. A null overlay without an error is simply passed over. The
    // error string must be empty on entry.
    for (const Json* r : {reg, Assets::LoadOverlayJson(kRegistry, error)}) {
        if (!error.empty()) return false;
        if (r && r->contains("scenes") && (*r)["scenes"].is_object()) lists.push_back(&(*r)["scenes"]);
    }
    return true;
}

}  // namespace

// A registry that cannot be read gives an empty list without a message.
std::vector<std::string> SceneBuilder::SceneNames() {
    std::string error;
    std::vector<std::string> out;
    // The game's own scenes: those an asset overlay adds (the tests') are loaded by name only.
    if (const Json* reg = Assets::LoadJson(kRegistry, error); reg && reg->contains("scenes"))
        for (auto it = (*reg)["scenes"].begin(); it != (*reg)["scenes"].end(); ++it) out.push_back(it.key());
    return out;
}

// Returns an empty name after logging why. The start scene must be in the main list, as the
// overlay's scenes are not consulted.
std::string SceneBuilder::StartScene() {
    std::string error;
    const Json* reg = Assets::LoadJson(kRegistry, error);
    if (!reg) {
        Log::Error("Cannot read the scene list: " + error);
        return {};
    }
    auto start = reg->find("start");
    if (start == reg->end() || !start->is_string()) {
        Log::Error(std::string(kRegistry) + ": \"start\" must name the scene a run begins in");
        return {};
    }
    const std::string name = start->get<std::string>();
    if (!reg->contains("scenes") || !(*reg)["scenes"].contains(name)) {
        Log::Error(std::string(kRegistry) + ": the start scene " + QuoteText(name) + " is not in \"scenes\"");
        return {};
    }
    return name;
}

namespace {

std::vector<SceneBuilder::ContentCheck>& ContentChecks(SceneBuilder::CheckPhase phase) {
    // A static inside the function is made on first use, so checks can be registered while other
    // files' statics are still being initialised. The phase is the index, so its values must stay
    // 0 and 1.
    static std::vector<SceneBuilder::ContentCheck> checks[2];
    return checks[static_cast<int>(phase)];
}

// An animator whose controller does not load would leave its fighter frozen, and a tree that does not
// load its CPU idle, in a scene that seems to run: content errors of this load like any other, whether
// the scene names them or a template built later brings them (the asset's own error names its file).
void CheckContent(Build& b, SceneBuilder::CheckPhase phase, const std::string& where) {
    // A check returns an empty string when content is fine. Each other result counts as one error,
    // so a component can add several.
    const auto& checks = ContentChecks(phase);
    for (Component* c : b.created)
        for (SceneBuilder::ContentCheck check : checks)
            if (std::string problem = check(*c); !problem.empty())
                b.Error(where + ": " + ShortName(c->object().Path()), problem);
}

// Called after Finish, so these checks see resolved references, and before waking, so no onCreate
// has run yet on what was built.
void CheckAnimators(Build& b, const std::string& where) {
    CheckContent(b, SceneBuilder::CheckPhase::BeforeWake, where);
}

/// After waking: trees load when created.
void CheckTrees(Build& b, const std::string& where) {
    CheckContent(b, SceneBuilder::CheckPhase::AfterWake, where);
}

/// A template made while a scene runs (a spawner's fighters and badges, pooled shots) that has content
/// errors fails that scene's load as if the scene had named it.
void FailSceneOnErrors(Build& b, const std::string& templateName) {
    // Must come after the last check, because the count in the message is final only then.
    if (b.errors == 0) return;
    b.world.FailSceneLoad("template " + QuoteText(templateName) + " has " + std::to_string(b.errors) +
                          (b.errors == 1 ? " content error" : " content errors") + " above");
}

}  // namespace

// Finds the scene's file, builds its objects with waking held back, then wakes and checks them.
// False can mean that nothing was built or that there were content errors; in the second case the
// objects built so far stay in the world.
bool SceneBuilder::LoadScene(World& world, const std::string& sceneName) {
    std::string error;
    std::vector<const Json*> lists;
    if (!SceneLists(lists, error)) {
        Log::Error("Cannot read the scene list: " + error);
        return false;
    }
    const Json* entry = nullptr;
    std::string known;
    for (const Json* scenes : lists) {
        for (auto s = scenes->begin(); s != scenes->end(); ++s) known += (known.empty() ? "" : ", ") + s.key();
        // The first list that has the name wins, so an overlay cannot replace one of the game's
        // own scenes. The loop still goes through all the lists to gather the known names for the
        // message.
        if (auto found = scenes->find(sceneName); !entry && found != scenes->end()) entry = &*found;
    }
    if (!entry || !entry->is_string()) {
        Log::Error("Unknown scene " + QuoteText(sceneName) + " (known scenes: " + known + ")");
        return false;
    }
    const std::string file = entry->get<std::string>();
    const Json* scene = Assets::LoadJson(file, error);
    if (!scene) {
        Log::Error("Cannot load scene " + QuoteText(sceneName) + ": " + error);
        return false;
    }
    Build b(world);
    {
        DeferWake defer(world);
        LoadContext& ctx = b.NewContext(nullptr, file);
        // A reference into the cached document: a conditional with a temporary would copy the whole list.
        static const Json kNoObjects = Json::array();
        const auto listed = scene->find("objects");
        const Json& objects = listed != scene->end() ? *listed : kNoObjects;
        // Only counted, not returned at once: the loop below is skipped and the load fails at the
        // end with the total.
        if (!objects.is_array()) b.Error(file + ".objects", "expected an array of objects");
        for (size_t i = 0; objects.is_array() && i < objects.size(); ++i)
            BuildObject(b, objects[i], nullptr, file + ": objects[" + std::to_string(i) + "]", ctx);
        Finish(b);
        CheckAnimators(b, file);
    }
    // Set before waking, so that code run by Wake already finds the new scene's name.
    world.SetActiveSceneName(sceneName);
    world.Wake(b.created);
    CheckTrees(b, file);
    if (b.errors > 0)
        Log::Error("Scene " + QuoteText(sceneName) + " (" + file + ") did not load: " + std::to_string(b.errors) +
                   (b.errors == 1 ? " content error" : " content errors") + " above");
    return b.errors == 0;
}

// Returns the root even when there were content errors, which are reported to the world as a
// failed scene load. It is null when no root could be built, so callers must check.
Object* SceneBuilder::Instantiate(World& world, const std::string& templateName, Object* parent) {
    Build b(world);
    Object* root = nullptr;
    {
        DeferWake defer(world);
        root = BuildTemplate(b, templateName, parent, "Instantiate(" + QuoteText(templateName) + ")");
        Finish(b);
        CheckAnimators(b, "templates/" + ShortName(templateName) + ".json");
    }
    world.Wake(b.created);
    CheckTrees(b, "templates/" + ShortName(templateName) + ".json");
    FailSceneOnErrors(b, templateName);
    return root;
}

Object* SceneBuilder::Instantiate(World& world, const std::string& templateName, Vec3 position, float yaw,
                                  Object* parent) {
    // Placed before waking, so onCreate already sees the final place.
    Build b(world);
    Object* root = nullptr;
    {
        DeferWake defer(world);
        root = BuildTemplate(b, templateName, parent, "Instantiate(" + QuoteText(templateName) + ")");
        if (root) {
            // The position and yaw are in world space and are converted if there is a parent. Roll
            // and scale stay as the template set them.
            root->SetPosition(position);
            root->SetYaw(yaw);
        }
        // Runs after placing, so deferred work also sees the object where it will stand.
        Finish(b);
        CheckAnimators(b, "templates/" + ShortName(templateName) + ".json");
    }
    world.Wake(b.created);
    CheckTrees(b, "templates/" + ShortName(templateName) + ".json");
    FailSceneOnErrors(b, templateName);
    return root;
}

// A check applies to builds that reach its phase after it was added; objects built earlier are not
// checked again.
void SceneBuilder::AddContentCheck(CheckPhase phase, ContentCheck check) {
    ContentChecks(phase).push_back(check);
}

void SceneBuilder::InstallSceneLoader(World& world) {
    // Captures nothing and uses the world it is handed, so it does not depend on the lifetime of
    // the one it was installed on.
    world.SetSceneLoader([](World& w, const std::string& name) { return LoadScene(w, name); });
}

}  // namespace tovek
