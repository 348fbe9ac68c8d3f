// Behaviour-tree tasks: the nodes of a tree. Every node, stock or game-made, is a Task class that
// registers by type name and declares its settings with the field registry, like a component.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/bt/variables.h"
#include "engine/scene/fields.h"
#include "engine/scene/type_registry.h"

namespace tovek {
class Object;
class World;
}  // namespace tovek

/// Declares a task class to the tree assets. Put it first in the class body.
#define TOVEK_TASK(T_, Base_)                                                         \
  public:                                                                             \
    using Base = Base_;                                                               \
    static const ::tovek::bt::TaskType& StaticType();                                 \
    const ::tovek::bt::TaskType& GetType() const override {                           \
        return StaticType();                                                          \
    }                                                                                 \
    static void DescribeFields(::tovek::FieldBuilder<T_, ::tovek::bt::Task>& fields); \
                                                                                      \
  public:

/// Defines the task type and registers it under `NameStr`; the body that follows declares its settings.
#define TOVEK_DEFINE_TASK(T_, NameStr)                                                                                \
    const ::tovek::bt::TaskType& T_::StaticType() {                                                                   \
        static const ::tovek::bt::TaskType type = ::tovek::bt::detail::MakeTaskType<T_>(NameStr);                     \
        return type;                                                                                                  \
    }                                                                                                                 \
    [[maybe_unused]] static const bool tovek_task_registered_##T_ = ::tovek::bt::TaskRegistry::Add(T_::StaticType()); \
    void T_::DescribeFields([[maybe_unused]] ::tovek::FieldBuilder<T_, ::tovek::bt::Task>& fields)

namespace tovek::bt {

enum class TaskResult { Success, Failure, Running };
const char* TaskResultName(TaskResult result);

class Task;
class BehaviorTree;
using TaskFieldInfo = BasicFieldInfo<Task>;

/// How many children a node takes: none, exactly one, or one or more.
enum class TaskKind { Leaf, Decorator, Composite };

/// A task class as the tree assets see it: its name, base, kind, factory and declared settings.
class TaskType {
  public:
    std::string name;
    const TaskType* base = nullptr;
    TaskKind kind = TaskKind::Leaf;
    std::function<std::unique_ptr<Task>()> factory;  ///< empty for abstract types
    std::vector<TaskFieldInfo> fields;

    const TaskFieldInfo* FindField(std::string_view field) const;
    bool IsA(const TaskType& other) const;
};

class TaskRegistry : public TypeRegistry<TaskType> {};

/// Base of every node. The tree drives the hooks:
/// - `onTaskAwake` once per load, at the tree's first tick (after every component's `onStart`);
/// - `onTaskStart` each time the task begins running;
/// - `onTaskUpdate` on each tick while it runs: Success, Failure or Running;
/// - `onTaskHalt` when a running task is cut short (a reactive parent moves on, a Timeout expires,
///   the tree is disabled or its object deactivated). Children are halted before their parent.
class Task {
  public:
    static constexpr TaskKind kKind = TaskKind::Leaf;

    Task() = default;
    virtual ~Task() = default;
    Task(const Task&) = delete;
    Task& operator=(const Task&) = delete;

    static const TaskType& StaticType();
    virtual const TaskType& GetType() const { return StaticType(); }

    virtual void onTaskAwake() {}
    virtual void onTaskStart() {}
    virtual TaskResult onTaskUpdate() = 0;
    virtual void onTaskHalt() {}
    /// Checks the settings after the asset has set them; a message makes the load fail.
    virtual bool Validate(std::string& error) {
        (void)error;
        return true;
    }

    /// Starts the task if it is not running, updates it once, and notes whether it still runs.
    TaskResult Tick();
    /// Cuts a running task (and its running children) short; nothing happens when it is not running.
    void Halt();
    bool running() const { return running_; }

    /// The node's name in the asset ("name"), else its type name; traces show it.
    const std::string& name() const { return name_; }
    BehaviorTree& tree() const { return *tree_; }
    /// The object that carries the tree.
    Object& object() const;
    World& world() const;
    const std::vector<std::unique_ptr<Task>>& children() const { return children_; }
    /// Whole physics steps that `seconds` of game time last: at least one, rounded up, so that a
    /// 0.05 s wait at a 0.02 s step lasts 3 steps. Non-finite or negative values count as 0.
    int StepsFor(float seconds) const;

  protected:
    std::vector<std::unique_ptr<Task>> children_;

  private:
    friend class TreeLoader;
    friend class BehaviorTree;
    BehaviorTree* tree_ = nullptr;
    std::string name_;
    bool running_ = false;
};

/// A node with exactly one child.
class Decorator : public Task {
    TOVEK_TASK(Decorator, Task)
    static constexpr TaskKind kKind = TaskKind::Decorator;
    Task& child() const { return *children_.front(); }
};

/// A node with one or more children.
class Composite : public Task {
    TOVEK_TASK(Composite, Task)
    static constexpr TaskKind kKind = TaskKind::Composite;
    /// Halts every running child except the one at `keep` (-1: all).
    void HaltChildrenExcept(int keep);
};

namespace detail {
template <class T>
TaskType MakeTaskType(const char* name) {
    TaskType t;
    t.name = name;
    t.base = &T::Base::StaticType();
    t.kind = T::kKind;
    if constexpr (!std::is_abstract_v<T> && std::is_default_constructible_v<T>)
        t.factory = [] { return std::unique_ptr<Task>(new T()); };
    FieldBuilder<T, Task> builder(t.fields, nullptr);
    T::DescribeFields(builder);
    return t;
}
}  // namespace detail

}  // namespace tovek::bt
