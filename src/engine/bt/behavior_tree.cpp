/*
 * Turns a JSON tree asset into linked task nodes and runs them for one object. Creating the
 * component registers it with the world's manager and loads its asset. A load first clears the old
 * tree, then a temporary loader declares variables straight into the component, builds nodes
 * recursively from the task registry and hands over the root only if no error was counted. Ticking
 * wakes the nodes once and then updates the root, while disabling, destroying or reloading halts
 * it. Slot pointers bound during a load stay good until the next clear, which the layout counter
 * marks.
 */
#include "engine/bt/behavior_tree.h"

#include <algorithm>

#include "engine/bt/behavior_tree_manager.h"
#include "engine/core/log.h"
#include "engine/core/quote.h"
#include "engine/io/assets.h"
#include "engine/scene/scene_builder.h"
#include "engine/scene/world.h"

namespace tovek::bt {
namespace {

// A tree that does not load leaves its CPU idle: the load counts it as a content error. Trees load
// while waking, so the check comes after.
[[maybe_unused]] const bool kTreesChecked =
    (SceneBuilder::AddContentCheck(SceneBuilder::CheckPhase::AfterWake,
                                   [](Component& c) -> std::string {
                                       // The check is handed plain components, so the cast filters
                                       // out other kinds. An empty string means there is nothing
                                       // to report, which is also the answer for a tree that has
                                       // no asset set.
                                       auto* tree = dynamic_cast<BehaviorTree*>(&c);
                                       if (tree && !tree->loadError().empty())
                                           return "its behaviour tree " + QuoteText(tree->asset) +
                                                  " could not be loaded";
                                       return {};
                                   }),
     true);

}  // namespace

/// Builds a tree from its JSON: declares the variables, makes each node from the task registry, sets
/// its settings and binds its variables. Every error names the file and the place in it.
class TreeLoader : public VarResolver {
  public:
    TreeLoader(BehaviorTree& tree, GlobalVariables* globals) : tree_(tree), globals_(globals) {
        ctx_.world = &tree.world();
        ctx_.root = &tree.object();
        ctx_.self = &tree.object();
    }

    /// False with the first error in `error` (every error is also logged).
    bool Load(const Json& json, const std::string& file, std::string& error) {
        // Settings are read while the nodes are built, and this is when variable names get
        // resolved, so this loader is the current resolver for just that time. The previous one is
        // put back afterwards, which lets one load run inside another.
        VarResolver* saved = current;
        current = this;
        std::unique_ptr<Task> root = LoadFile(json, file);
        current = saved;
        // A root alone is not enough: Build carries on after many errors and can return a node
        // that lacks children or settings. The error count decides, and such a tree is dropped
        // here.
        if (!root || ctx_.errors > 0) {
            error = firstError_.empty() ? file + ": the tree did not load" : firstError_;
            return false;
        }
        // Deferred fixes run only once the whole tree exists, so they can refer to nodes built
        // later than the one that queued them. They can add to the error count, hence the second
        // check. By now this loader is no longer the current resolver.
        for (auto& fix : ctx_.deferred) fix();
        if (ctx_.errors > 0) {
            error = file + ": a reference did not resolve";
            return false;
        }
        // Nodes reach the component only on success. Variables were written into it along the way,
        // so after a failure the caller has to clear it.
        tree_.root_ = std::move(root);
        tree_.tasks_ = std::move(tasks_);
        return true;
    }

    // Types must match exactly: a setting that expects a float does not accept an int variable.
    // Failures are thrown, never returned as null, and Build turns them into an error that carries
    // the place of the setting.
    VarSlot* Resolve(const std::string& name, VarType expected) override {
        VarSlot* slot = ResolveAny(name);
        if (slot->type != expected)
            throw std::runtime_error("tree variable " + QuoteText(name) + " is " + VarTypeName(slot->type) + ", not " +
                                     VarTypeName(expected));
        return slot;
    }
    VarSlot* ResolveAny(const std::string& name) override {
        if (VarSlot* slot = tree_.FindVariable(name)) return slot;
        throw std::runtime_error("no tree variable " + QuoteText(name) + " is declared");
    }

  private:
    // Records an error without stopping the load, so one attempt can log several mistakes. Only
    // the first is kept for the caller; the count is what makes the load fail.
    void Fail(const std::string& where, const std::string& message) {
        std::string text = where + ": " + message;
        if (firstError_.empty()) firstError_ = text;
        ++ctx_.errors;
        Log::Error(text);
    }

    std::unique_ptr<Task> LoadFile(const Json& json, const std::string& file) {
        if (!json.is_object()) {
            Fail(file, "a tree must be an object with \"root\"");
            return nullptr;
        }
        for (auto it = json.begin(); it != json.end(); ++it)
            if (it.key() != "root" && it.key() != "variables") Fail(file + ": " + it.key(), "unknown key of a tree");
        // Variables come before the root because nodes look them up by name as their settings are
        // read.
        if (auto vars = json.find("variables"); vars != json.end()) DeclareVariables(*vars, file);
        auto root = json.find("root");
        if (root == json.end()) {
            Fail(file, "a tree needs \"root\"");
            return nullptr;
        }
        return Build(*root, file, "root", 0);
    }

    void DeclareVariables(const Json& vars, const std::string& file) {
        const std::string where = file + ": variables";
        if (!vars.is_object()) {
            Fail(where, "expected an object of name: {\"type\": ...}");
            return;
        }
        for (auto it = vars.begin(); it != vars.end(); ++it) {
            const std::string place = where + "." + it.key();
            const Json& decl = it.value();
            // A declaration may be just the type name, such as "speed": "float", or an object with
            // "type" and optionally "value" or "global".
            const Json* typeJson = decl.is_string() ? &decl : nullptr;
            if (decl.is_object()) {
                for (auto k = decl.begin(); k != decl.end(); ++k)
                    if (k.key() != "type" && k.key() != "value" && k.key() != "global")
                        Fail(place + "." + k.key(), "unknown key of a variable (type, value, global)");
                if (auto t = decl.find("type"); t != decl.end()) typeJson = &*t;
            }
            VarType type;
            if (!typeJson || !typeJson->is_string() || !ParseVarType(typeJson->get<std::string>(), type)) {
                Fail(place + ".type", "expected one of bool, int, float, vec2, object");
                continue;
            }
            VarSlot* slot = nullptr;
            std::string globalName;
            if (decl.is_object() && decl.contains("global")) {
                const Json& g = decl["global"];
                if (!g.is_string()) {
                    Fail(place + ".global", "expected the name of a global tree variable");
                    continue;
                }
                if (decl.contains("value")) {
                    Fail(place, "a variable bound to a global takes its value from it, not from \"value\"");
                    continue;
                }
                globalName = g.get<std::string>();
                slot = globals_ ? globals_->Find(globalName) : nullptr;
                if (!slot) {
                    Fail(place + ".global", "no global tree variable " + QuoteText(globalName) + " is declared (" +
                                                BehaviorTreeManager::kGlobalsAsset + ")");
                    continue;
                }
                if (slot->type != type) {
                    Fail(place + ".global", "global " + QuoteText(globalName) + " is " + VarTypeName(slot->type) +
                                                ", not " + VarTypeName(type));
                    continue;
                }
            }
            // Sub-trees share one set of names with the tree that includes them. A repeat must
            // have the same type and the same binding, own or global, and then adds nothing: if
            // the outer tree gives a float the value 3 and the sub-tree gives it 5, it stays 3, as
            // the second value is not even read.
            if (VarSlot* existing = tree_.FindVariable(it.key())) {
                // An included sub-tree may declare what the including tree already has, if it agrees.
                if (existing->type != type || (slot && slot != existing) || (!slot && IsGlobal(existing)))
                    Fail(place, "declared again differently");
                continue;
            }
            if (!slot) {
                // The deque keeps its elements in place when it grows at the end, so slot pointers
                // already given to nodes stay valid. A vector would break them.
                slot = &tree_.variables_.emplace_back();
                slot->type = type;
                if (decl.is_object() && decl.contains("value")) {
                    try {
                        ReadVarValue(decl["value"], type, *slot);
                    } catch (const std::exception& e) {
                        // The slot is still registered after a bad value, so nodes that use the
                        // variable do not add misleading "not declared" errors.
                        Fail(place + ".value", e.what());
                    }
                }
            }
            tree_.variableNames_.push_back(it.key());
            tree_.variableSlots_.push_back(slot);
        }
    }

    // Compares addresses, not names: a slot that is not among the tree's own must have come from
    // the globals.
    bool IsGlobal(const VarSlot* slot) const {
        for (const VarSlot& own : tree_.variables_)
            if (&own == slot) return false;
        return true;
    }

    std::unique_ptr<Task> Build(const Json& node, const std::string& file, const std::string& place, int depth) {
        const std::string where = file + ": " + place;
        // The root is at depth 0 and an include takes up a level as well, so the root of a file
        // included by the top node is at depth 1.
        if (depth > 64) {
            Fail(where, "the tree is nested too deeply (more than 64 levels)");
            return nullptr;
        }
        if (!node.is_object()) {
            Fail(where, "a node must be an object with \"type\" or \"include\"");
            return nullptr;
        }
        if (auto inc = node.find("include"); inc != node.end()) return Include(node, *inc, file, where, depth);
        auto typeIt = node.find("type");
        if (typeIt == node.end() || !typeIt->is_string()) {
            Fail(where, "a node needs \"type\" (a task name) or \"include\"");
            return nullptr;
        }
        const std::string typeName = typeIt->get<std::string>();
        const TaskType* type = TaskRegistry::Find(typeName);
        if (!type) {
            Fail(where + ".type", "unknown task type " + QuoteText(typeName));
            return nullptr;
        }
        if (!type->factory) {
            Fail(where + ".type", QuoteText(typeName) + " is not a task that can be made");
            return nullptr;
        }
        std::unique_ptr<Task> task = type->factory();
        task->tree_ = &tree_;
        task->name_ = typeName;
        if (auto n = node.find("name"); n != node.end()) {
            if (n->is_string())
                task->name_ = n->get<std::string>();
            else
                Fail(where + ".name", "expected a text");
        }
        // Added before the children are built, so a parent comes ahead of its descendants in the
        // list, and Tick wakes the nodes in that order. The raw pointer survives later moves of
        // the owning pointer.
        tasks_.push_back(task.get());

        // Children first: a node's checks may look at them.
        const bool hasChild = node.contains("child"), hasChildren = node.contains("children");
        switch (type->kind) {
            case TaskKind::Leaf:
                if (hasChild || hasChildren) Fail(where, typeName + " is a leaf and takes no children");
                break;
            case TaskKind::Decorator:
                if (hasChildren || !hasChild) {
                    Fail(where, typeName + " needs exactly one \"child\"");
                    break;
                }
                // A null child has already reported its own error, so it is simply left out; the
                // counted error keeps the incomplete tree from running.
                if (auto c = Build(node["child"], file, place + ".child", depth + 1))
                    task->children_.push_back(std::move(c));
                break;
            case TaskKind::Composite: {
                const Json* kids = hasChildren ? &node["children"] : nullptr;
                if (hasChild || !kids || !kids->is_array() || kids->empty()) {
                    Fail(where, typeName + " needs a non-empty \"children\" array");
                    break;
                }
                for (size_t i = 0; i < kids->size(); ++i)
                    if (auto c = Build((*kids)[i], file, place + ".children[" + std::to_string(i) + "]", depth + 1))
                        task->children_.push_back(std::move(c));
                break;
            }
        }
        // Taken after the children are built, so only an error in this node's own settings skips
        // Validate. It still runs after a child failed or the child keys were wrong, so it must
        // cope with missing children.
        const int errorsBefore = ctx_.errors;
        // Set only now because building the children overwrote it with their places.
        ctx_.where = where;
        for (auto it = node.begin(); it != node.end(); ++it) {
            const std::string& key = it.key();
            if (key == "type" || key == "name" || key == "child" || key == "children") continue;
            const TaskFieldInfo* f = type->FindField(key);
            if (!f) {
                Fail(where + "." + key, "unknown setting of " + typeName);
                continue;
            }
            // A reader reports a bad value by throwing. Catching it per setting adds the place and
            // lets the remaining settings be read too.
            try {
                f->read(*task, it.value(), ctx_);
            } catch (const std::exception& e) {
                Fail(where + "." + key, e.what());
            }
        }
        std::string message;
        if (ctx_.errors == errorsBefore && !task->Validate(message)) Fail(where, typeName + ": " + message);
        return task;
    }

    std::unique_ptr<Task> Include(const Json& node, const Json& inc, const std::string& file, const std::string& where,
                                  int depth) {
        if (node.size() != 1 || !inc.is_string()) {
            Fail(where, "an include is {\"include\": \"trees/....json\"} alone");
            return nullptr;
        }
        const std::string name = inc.get<std::string>();
        // The stack holds the files above the current one, which is not on it yet and so is
        // compared separately. If a includes b and b includes a, then while b is built the stack
        // is {a} and the second include is refused. Names are compared as written.
        if (std::find(includeStack_.begin(), includeStack_.end(), name) != includeStack_.end() || name == file) {
            Fail(where + ".include", QuoteText(name) + " includes itself");
            return nullptr;
        }
        std::string error;
        const Json* json = Assets::LoadJson(name, error);
        if (!json) {
            Fail(where + ".include", error);
            return nullptr;
        }
        // Pushed only while the sub-tree is built, so the same file may be included twice side by
        // side but not within itself.
        includeStack_.push_back(file);
        std::unique_ptr<Task> sub = nullptr;
        if (!json->is_object()) {
            Fail(name, "a tree must be an object with \"root\"");
        } else {
            for (auto it = json->begin(); it != json->end(); ++it)
                if (it.key() != "root" && it.key() != "variables")
                    Fail(name + ": " + it.key(), "unknown key of a tree");
            // The sub-tree's variables go into the same component, under the same rules for
            // repeats. From here on, error places start again at "root" under the included file's
            // name.
            if (auto vars = json->find("variables"); vars != json->end()) DeclareVariables(*vars, name);
            if (auto root = json->find("root"); root != json->end())
                sub = Build(*root, name, "root", depth + 1);
            else
                Fail(name, "a tree needs \"root\"");
        }
        includeStack_.pop_back();
        return sub;
    }

    BehaviorTree& tree_;
    GlobalVariables* globals_;
    LoadContext ctx_;
    std::vector<Task*> tasks_;
    std::vector<std::string> includeStack_;
    std::string firstError_;
};

BehaviorTree::BehaviorTree() = default;
// onDestroy sets manager_ to null, so this unregisters only a component that is destroyed without
// that call.
BehaviorTree::~BehaviorTree() {
    if (manager_) manager_->Unregister(this);
}

TOVEK_DEFINE_COMPONENT(BehaviorTree, "BehaviorTree") {
    fields.Field("asset", &BehaviorTree::asset);
}

// Registration does not depend on the load: a tree with no asset or a broken one is still known to
// the manager and can be given an asset later.
void BehaviorTree::onCreate() {
    manager_ = &world().GetModule<BehaviorTreeManager>();
    manager_->Register(this);
    if (!asset.empty()) SetAsset(asset);
}

// The tree stays loaded and its tasks stay awake, so once enabled again it starts from the root
// without another onTaskAwake.
void BehaviorTree::onDisable() {
    HaltAll();
}

void BehaviorTree::onDestroy() {
    HaltAll();
    if (manager_) manager_->Unregister(this);
    manager_ = nullptr;
}

// Halting comes first, while the nodes and the variables they are bound to still exist. The load
// error, the manager and the chosen globals scope are kept. Holders of slot pointers should
// compare layout_ for any difference: a failed LoadFromJson clears twice, so it can go from 4 to
// 6.
void BehaviorTree::Clear() {
    HaltAll();
    root_.reset();
    tasks_.clear();
    variables_.clear();
    variableNames_.clear();
    variableSlots_.clear();
    ++layout_;
    awake_ = false;
    ticks_ = 0;
    lastResult_ = TaskResult::Failure;
}

// The new name is kept even if loading fails, and the old tree is gone by then in either case;
// nothing is rolled back.
bool BehaviorTree::SetAsset(std::string assetName) {
    asset = std::move(assetName);
    std::string error;
    const Json* json = Assets::LoadJson(asset, error);
    if (!json) {
        Clear();
        loadError_ = error;
        Log::Error(Describe() + ": tree not loaded: " + error, &object());
        return false;
    }
    return LoadFromJson(*json, asset);
}

bool BehaviorTree::LoadFromJson(const Json& tree, const std::string& label) {
    Clear();
    loadError_.clear();
    GlobalVariables* globals = globalsScope_ ? globalsScope_ : &world().GetModule<BehaviorTreeManager>().globals();
    TreeLoader loader(*this, globals);
    std::string error;
    if (!loader.Load(tree, label, error)) {
        // Removes the variables that the loader had already declared. The error is stored after
        // this call and survives because Clear leaves it alone.
        Clear();
        loadError_ = error;
        Log::Error(Describe() + ": tree not loaded, it stays idle: " + error, &object());
        return false;
    }
    return true;
}

TaskResult BehaviorTree::Tick() {
    if (!root_) return TaskResult::Failure;
    if (!awake_) {
        // Set before the loop, so the wake calls are not repeated even if one of them throws.
        awake_ = true;
        for (Task* t : tasks_) t->onTaskAwake();
    }
    // Counted before the root runs, so a task that reads ticks() during the first tick sees 1.
    // Calls without a loaded tree are not counted.
    ++ticks_;
    lastResult_ = root_->Tick();
    return lastResult_;
}

// Does nothing without a root, so it can be called in any state, including from Clear before the
// first load.
void BehaviorTree::HaltAll() {
    if (root_) root_->Halt();
}

// Follows the first running child at each level. If the first child has finished and the second is
// running, the walk goes on into the second; where several run at once, the later ones are not
// visited. An idle root gives null.
const Task* BehaviorTree::DeepestRunningTask() const {
    const Task* deepest = nullptr;
    const Task* t = root_.get();
    while (t && t->running()) {
        deepest = t;
        const Task* next = nullptr;
        for (const auto& c : t->children())
            if (c->running()) {
                next = c.get();
                break;
            }
        t = next;
    }
    return deepest;
}

// A linear search over the names, whose index also selects the slot, so both lists must grow
// together. The slot may be a global one, and writing to it then changes the value for other trees
// bound to it.
VarSlot* BehaviorTree::FindVariable(std::string_view name) {
    for (size_t i = 0; i < variableNames_.size(); ++i)
        if (variableNames_[i] == name) return variableSlots_[i];
    return nullptr;
}

}  // namespace tovek::bt
