#include <stdexcept>

#include "engine/bt/task.h"
#include "engine/bt/tree_test_support.h"

namespace tovek::bt::testing {

std::vector<std::string>& ProbeEvents() {
    static std::vector<std::string> events;
    return events;
}

namespace {
/// Answers with its `result` setting (0 Success, 1 Failure, 2 Running), usually bound to a variable
/// the test changes between ticks.
class Probe : public Task {
    TOVEK_TASK(Probe, Task)
    std::string id;
    Var<int32_t> result{0};
    bool throws = false;
    void onTaskAwake() override { ProbeEvents().push_back(id + ":awake"); }
    void onTaskStart() override { ProbeEvents().push_back(id + ":start"); }
    TaskResult onTaskUpdate() override {
        ProbeEvents().push_back(id + ":update");
        if (throws) throw std::runtime_error("probe broke");
        return static_cast<TaskResult>(result.Get());
    }
    void onTaskHalt() override { ProbeEvents().push_back(id + ":halt"); }
};
TOVEK_DEFINE_TASK(Probe, "TestProbe") {
    fields.Field("id", &Probe::id).Field("result", &Probe::result).Field("throws", &Probe::throws);
}
}  // namespace

}  // namespace tovek::bt::testing
