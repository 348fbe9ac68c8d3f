// The stock nodes every tree may use: composites, decorators and simple leaves.
#include <cmath>
#include <string>
#include <vector>

#include "engine/bt/behavior_tree.h"
#include "engine/bt/task.h"
#include "engine/core/log.h"
#include "engine/core/random.h"

namespace tovek::bt {
namespace {

// ---- Composites -----------------------------------------------------------------------------------

/// Runs its children in order until one fails; a running child is resumed on the next tick.
class Sequence : public Composite {
    TOVEK_TASK(Sequence, Composite)
    void onTaskStart() override { current_ = 0; }
    TaskResult onTaskUpdate() override {
        for (const int n = static_cast<int>(children_.size()); current_ < n; ++current_) {
            const TaskResult r = children_[current_]->Tick();
            if (r != TaskResult::Success) return r;
        }
        return TaskResult::Success;
    }

  private:
    int current_ = 0;
};
TOVEK_DEFINE_TASK(Sequence, "Sequence") {}

/// Tries its children in order until one succeeds; a running child is resumed on the next tick.
class Selector : public Composite {
    TOVEK_TASK(Selector, Composite)
    void onTaskStart() override { current_ = 0; }
    TaskResult onTaskUpdate() override {
        for (const int n = static_cast<int>(children_.size()); current_ < n; ++current_) {
            const TaskResult r = children_[current_]->Tick();
            if (r != TaskResult::Failure) return r;
        }
        return TaskResult::Failure;
    }

  private:
    int current_ = 0;
};
TOVEK_DEFINE_TASK(Selector, "Selector") {}

/// Re-checks every child from the first on each tick; a running child later in the list is halted
/// as soon as an earlier one fails.
class ReactiveSequence : public Composite {
    TOVEK_TASK(ReactiveSequence, Composite)
    TaskResult onTaskUpdate() override {
        for (int i = 0; i < static_cast<int>(children_.size()); ++i) {
            const TaskResult r = children_[i]->Tick();
            if (r != TaskResult::Success) {
                HaltChildrenExcept(i);
                return r;
            }
        }
        return TaskResult::Success;
    }
};
TOVEK_DEFINE_TASK(ReactiveSequence, "ReactiveSequence") {}

/// Re-tries every child from the first on each tick; a running child later in the list is halted as
/// soon as an earlier one succeeds or runs.
class ReactiveSelector : public Composite {
    TOVEK_TASK(ReactiveSelector, Composite)
    TaskResult onTaskUpdate() override {
        for (int i = 0; i < static_cast<int>(children_.size()); ++i) {
            const TaskResult r = children_[i]->Tick();
            if (r != TaskResult::Failure) {
                HaltChildrenExcept(i);
                return r;
            }
        }
        return TaskResult::Failure;
    }
};
TOVEK_DEFINE_TASK(ReactiveSelector, "ReactiveSelector") {}

/// Ticks every unfinished child each tick. Succeeds once `successThreshold` children have succeeded
/// (-1: all of them), fails once `failureThreshold` have failed or success can no longer be reached;
/// the children still running are halted then.
class Parallel : public Composite {
    TOVEK_TASK(Parallel, Composite)
    int successThreshold = -1;
    int failureThreshold = 1;

    bool Validate(std::string& error) override {
        const int n = static_cast<int>(children_.size());
        if (successThreshold != -1 && (successThreshold < 1 || successThreshold > n)) {
            error = "successThreshold must be -1 (all) or 1.." + std::to_string(n);
            return false;
        }
        if (failureThreshold < 1 || failureThreshold > n) {
            error = "failureThreshold must be 1.." + std::to_string(n);
            return false;
        }
        results_.assign(children_.size(), TaskResult::Running);
        return true;
    }
    void onTaskStart() override {
        for (auto& r : results_) r = TaskResult::Running;
    }
    TaskResult onTaskUpdate() override {
        const int n = static_cast<int>(children_.size());
        const int needed = successThreshold < 0 ? n : successThreshold;
        int successes = 0, failures = 0;
        for (int i = 0; i < n; ++i) {
            if (results_[i] == TaskResult::Running) results_[i] = children_[i]->Tick();
            successes += results_[i] == TaskResult::Success;
            failures += results_[i] == TaskResult::Failure;
        }
        TaskResult result = TaskResult::Running;
        if (successes >= needed)
            result = TaskResult::Success;
        else if (failures >= failureThreshold || n - failures < needed)
            result = TaskResult::Failure;
        if (result != TaskResult::Running) HaltChildrenExcept(-1);
        return result;
    }

  private:
    std::vector<TaskResult> results_;
};
TOVEK_DEFINE_TASK(Parallel, "Parallel") {
    fields.Field("successThreshold", &Parallel::successThreshold)
        .Field("failureThreshold", &Parallel::failureThreshold);
}

/// Picks one child when it starts, with the chances given by `weights` (one per child), from the
/// game's seeded random source, and runs that child to its end.
class WeightedChoice : public Composite {
    TOVEK_TASK(WeightedChoice, Composite)
    std::vector<float> weights;

    bool Validate(std::string& error) override {
        if (weights.size() != children_.size()) {
            error = "weights must have one entry per child (" + std::to_string(children_.size()) + ")";
            return false;
        }
        total_ = 0.f;
        for (float w : weights) {
            if (!std::isfinite(w) || w < 0.f) {
                error = "weights must be finite and not negative";
                return false;
            }
            total_ += w;
        }
        if (!(total_ > 0.f) || !std::isfinite(total_)) {
            error = "weights must add up to more than 0";
            return false;
        }
        return true;
    }
    void onTaskStart() override {
        const float r = Random::Value() * total_;
        float sum = 0.f;
        chosen_ = -1;
        for (int i = 0; i < static_cast<int>(weights.size()); ++i) {
            if (weights[i] <= 0.f) continue;
            sum += weights[i];
            chosen_ = i;  // a draw of exactly the total, or rounding, lands on the last weighted child
            if (r < sum) break;
        }
    }
    TaskResult onTaskUpdate() override { return children_[chosen_]->Tick(); }

  private:
    float total_ = 0.f;
    int chosen_ = 0;
};
TOVEK_DEFINE_TASK(WeightedChoice, "WeightedChoice") {
    fields.Field("weights", &WeightedChoice::weights);
}

// ---- Decorators -----------------------------------------------------------------------------------

class Inverter : public Decorator {
    TOVEK_TASK(Inverter, Decorator)
    TaskResult onTaskUpdate() override {
        const TaskResult r = child().Tick();
        if (r == TaskResult::Running) return r;
        return r == TaskResult::Success ? TaskResult::Failure : TaskResult::Success;
    }
};
TOVEK_DEFINE_TASK(Inverter, "Inverter") {}

class ForceSuccess : public Decorator {
    TOVEK_TASK(ForceSuccess, Decorator)
    TaskResult onTaskUpdate() override {
        return child().Tick() == TaskResult::Running ? TaskResult::Running : TaskResult::Success;
    }
};
TOVEK_DEFINE_TASK(ForceSuccess, "ForceSuccess") {}

class ForceFailure : public Decorator {
    TOVEK_TASK(ForceFailure, Decorator)
    TaskResult onTaskUpdate() override {
        return child().Tick() == TaskResult::Running ? TaskResult::Running : TaskResult::Failure;
    }
};
TOVEK_DEFINE_TASK(ForceFailure, "ForceFailure") {}

/// Runs its child `count` times in a row (-1: for ever); fails as soon as the child fails. A child
/// that finishes at once runs again on the next tick, so a Repeat never spins within one step.
class Repeat : public Decorator {
    TOVEK_TASK(Repeat, Decorator)
    int count = -1;

    bool Validate(std::string& error) override {
        if (count == -1 || count >= 1) return true;
        error = "count must be -1 (for ever) or at least 1";
        return false;
    }
    void onTaskStart() override { done_ = 0; }
    TaskResult onTaskUpdate() override {
        const TaskResult r = child().Tick();
        if (r != TaskResult::Success) return r;
        ++done_;
        return count > 0 && done_ >= count ? TaskResult::Success : TaskResult::Running;
    }

  private:
    int done_ = 0;
};
TOVEK_DEFINE_TASK(Repeat, "Repeat") {
    fields.Field("count", &Repeat::count);
}

/// After its child finishes, the child may start again only `seconds` later (whole steps); until
/// then the Cooldown fails without ticking it.
class Cooldown : public Decorator {
    TOVEK_TASK(Cooldown, Decorator)
    Var<float> seconds;

    bool Validate(std::string& error) override {
        if (seconds.given()) return true;
        error = "needs seconds";
        return false;
    }
    TaskResult onTaskUpdate() override {
        if (!child().running() && tree().ticks() < readyAt_) return TaskResult::Failure;
        const TaskResult r = child().Tick();
        if (r != TaskResult::Running) readyAt_ = tree().ticks() + StepsFor(seconds.Get());
        return r;
    }

  private:
    int64_t readyAt_ = 0;
};
TOVEK_DEFINE_TASK(Cooldown, "Cooldown") {
    fields.Field("seconds", &Cooldown::seconds);
}

/// Fails, halting its child, when the child is still running `seconds` (whole steps) after it started.
class Timeout : public Decorator {
    TOVEK_TASK(Timeout, Decorator)
    Var<float> seconds;

    bool Validate(std::string& error) override {
        if (seconds.given()) return true;
        error = "needs seconds";
        return false;
    }
    void onTaskStart() override {
        startedAt_ = tree().ticks();
        limit_ = StepsFor(seconds.Get());
    }
    TaskResult onTaskUpdate() override {
        const TaskResult r = child().Tick();
        if (r != TaskResult::Running) return r;
        if (tree().ticks() - startedAt_ >= limit_) {
            child().Halt();
            return TaskResult::Failure;
        }
        return TaskResult::Running;
    }

  private:
    int64_t startedAt_ = 0;
    int limit_ = 1;
};
TOVEK_DEFINE_TASK(Timeout, "Timeout") {
    fields.Field("seconds", &Timeout::seconds);
}

// ---- Leaves ---------------------------------------------------------------------------------------

/// Runs for whole physics steps, at least one: `seconds`, or a draw from [`min`, `max`] at each start.
/// Succeeds on the tick after the last step it waits.
class Wait : public Task {
    TOVEK_TASK(Wait, Task)
    Var<float> seconds;
    Var<float> min;
    Var<float> max;

    bool Validate(std::string& error) override {
        if (seconds.given() == (min.given() || max.given()) || min.given() != max.given()) {
            error = "needs either seconds or both min and max";
            return false;
        }
        return true;
    }
    void onTaskStart() override {
        float s;
        if (seconds.given()) {
            s = seconds.Get();
        } else {
            float a = min.Get(), b = max.Get();
            if (b < a) std::swap(a, b);
            s = Random::Range(a, b);
        }
        steps_ = StepsFor(s);
        waited_ = 0;
    }
    TaskResult onTaskUpdate() override {
        if (waited_ >= steps_) return TaskResult::Success;
        ++waited_;
        return TaskResult::Running;
    }

  private:
    int steps_ = 1;
    int waited_ = 0;
};
TOVEK_DEFINE_TASK(Wait, "Wait") {
    fields.Field("seconds", &Wait::seconds).Field("min", &Wait::min).Field("max", &Wait::max);
}

/// Runs until something halts it.
class Idle : public Task {
    TOVEK_TASK(Idle, Task)
    TaskResult onTaskUpdate() override { return TaskResult::Running; }
};
TOVEK_DEFINE_TASK(Idle, "Idle") {}

/// Reads a "variable" name and resolves it (and a {"var": ...} "value") against the tree.
struct VariableOperand {
    std::string variable;
    Json value;
    bool hasValue = false;
    VarSlot* target = nullptr;
    VarSlot constant;
    VarSlot* source = nullptr;  ///< the constant or another variable

    bool Resolve(std::string& error, bool needsValue) {
        if (variable.empty()) {
            error = "needs variable";
            return false;
        }
        if (needsValue && !hasValue) {
            error = "needs value";
            return false;
        }
        try {
            target = VarResolver::current->ResolveAny(variable);
            if (!hasValue) return true;
            if (value.is_object()) {
                auto name = value.find("var");
                if (value.size() != 1 || name == value.end() || !name->is_string())
                    throw std::runtime_error("value: expected a constant or {\"var\": \"name\"}");
                source = VarResolver::current->Resolve(name->get<std::string>(), target->type);
            } else {
                ReadVarValue(value, target->type, constant);
                source = &constant;
            }
        } catch (const std::exception& e) {
            error = e.what();
            return false;
        }
        return true;
    }
};

template <class T>
void DescribeOperand(FieldBuilder<T, Task>& fields) {
    fields.Custom("variable", [](T& t, const Json& j, LoadContext&) {
        if (!j.is_string() || j.get<std::string>().empty()) throw std::runtime_error("expected a variable name");
        t.variable = j.get<std::string>();
    });
    fields.Custom("value", [](T& t, const Json& j, LoadContext&) {
        t.value = j;
        t.hasValue = true;
    });
}

/// Writes a constant (null: unset) or another variable's value into a tree variable; succeeds.
class SetVariable : public Task, public VariableOperand {
    TOVEK_TASK(SetVariable, Task)
    bool Validate(std::string& error) override { return Resolve(error, true); }
    TaskResult onTaskUpdate() override {
        target->Assign(*source);
        return TaskResult::Success;
    }
};
TOVEK_DEFINE_TASK(SetVariable, "SetVariable") {
    DescribeOperand(fields);
}

enum class CompareOp { LessThan, LessThanOrEqualTo, EqualTo, NotEqualTo, GreaterThanOrEqualTo, GreaterThan };
constexpr const char* kCompareOps[] = {"LessThan",   "LessThanOrEqualTo",    "EqualTo",
                                       "NotEqualTo", "GreaterThanOrEqualTo", "GreaterThan"};

template <class N>
bool Compare(CompareOp op, N a, N b) {
    switch (op) {
        case CompareOp::LessThan:
            return a < b;
        case CompareOp::LessThanOrEqualTo:
            return a <= b;
        case CompareOp::EqualTo:
            return a == b;
        case CompareOp::NotEqualTo:
            return a != b;
        case CompareOp::GreaterThanOrEqualTo:
            return a >= b;
        case CompareOp::GreaterThan:
            return a > b;
    }
    return false;
}

/// Compares a tree variable with a constant or another variable: Success when `operation` holds.
/// Bools, vectors and objects compare only for (in)equality; an unset number compares as false.
class CompareVariable : public Task, public VariableOperand {
    TOVEK_TASK(CompareVariable, Task)
    CompareOp operation = CompareOp::EqualTo;

    bool Validate(std::string& error) override {
        if (!Resolve(error, true)) return false;
        const bool ordered = target->type == VarType::Int || target->type == VarType::Float;
        if (!ordered && operation != CompareOp::EqualTo && operation != CompareOp::NotEqualTo) {
            error = std::string("a ") + VarTypeName(target->type) + " compares only with EqualTo or NotEqualTo";
            return false;
        }
        return true;
    }
    TaskResult onTaskUpdate() override {
        const VarSlot& a = *target;
        const VarSlot& b = *source;
        bool result;
        if (a.type == VarType::Object) {
            result = Compare(operation, a.o.Get(), b.o.Get());
        } else if (!a.IsSet() || !b.IsSet()) {
            result = false;
        } else {
            switch (a.type) {
                case VarType::Bool:
                    result = Compare(operation, a.b, b.b);
                    break;
                case VarType::Int:
                    result = Compare(operation, a.i, b.i);
                    break;
                case VarType::Float:
                    result = Compare(operation, a.f, b.f);
                    break;
                default:
                    result = operation == CompareOp::EqualTo ? a.v == b.v : !(a.v == b.v);
                    break;
            }
        }
        return result ? TaskResult::Success : TaskResult::Failure;
    }
};
TOVEK_DEFINE_TASK(CompareVariable, "CompareVariable") {
    DescribeOperand(fields);
    fields.Custom("operation", [](CompareVariable& t, const Json& j, LoadContext&) {
        if (j.is_string()) {
            for (int i = 0; i < 6; ++i)
                if (j.get<std::string>() == kCompareOps[i]) {
                    t.operation = static_cast<CompareOp>(i);
                    return;
                }
        } else if (j.is_number_integer() && j.get<int>() >= 0 && j.get<int>() <= 5) {
            t.operation = static_cast<CompareOp>(j.get<int>());
            return;
        }
        throw std::runtime_error(
            "expected LessThan, LessThanOrEqualTo, EqualTo, NotEqualTo, GreaterThanOrEqualTo, GreaterThan (or 0..5)");
    });
}

/// Succeeds while a tree variable is set (an object variable: holds a live object).
class IsSet : public Task, public VariableOperand {
    TOVEK_TASK(IsSet, Task)
    bool Validate(std::string& error) override { return Resolve(error, false); }
    TaskResult onTaskUpdate() override { return target->IsSet() ? TaskResult::Success : TaskResult::Failure; }
};
TOVEK_DEFINE_TASK(IsSet, "IsSet") {
    fields.Custom("variable", [](IsSet& t, const Json& j, LoadContext&) {
        if (!j.is_string() || j.get<std::string>().empty()) throw std::runtime_error("expected a variable name");
        t.variable = j.get<std::string>();
    });
}

/// Writes `message` to the log with the tree's object as context; succeeds. For debugging trees:
/// unlike the other stock tasks it allocates when the message is printed.
class LogTask : public Task {
    TOVEK_TASK(LogTask, Task)
    std::string message;
    LogLevel level = LogLevel::Info;
    TaskResult onTaskUpdate() override {
        Log::Write(level, message, &object());
        return TaskResult::Success;
    }
};
TOVEK_DEFINE_TASK(LogTask, "Log") {
    fields.Field("message", &LogTask::message).Custom("level", [](LogTask& t, const Json& j, LoadContext&) {
        if (!j.is_string() || !Log::ParseLevel(j.get<std::string>(), t.level) || t.level == LogLevel::Off)
            throw std::runtime_error("expected info, warning or error");
    });
}

}  // namespace
}  // namespace tovek::bt
