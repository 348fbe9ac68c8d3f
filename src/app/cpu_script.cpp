/*
 * Turns a text file of timed actions into calls on the fighters' action executers. Load checks the
 * whole file up front and leaves a list sorted by step plus the set of fighter names; Apply is
 * then called with the current physics step, first taking over the named fighters and then issuing
 * the entries due. A cursor into the list carries progress from one call to the next, so Load must
 * succeed before Apply is used. Both report failure by returning false with a message that starts
 * with the path.
 */
#include "app/cpu_script.h"

#include <fstream>

#include "agents/brain.h"
#include "engine/bt/behavior_tree.h"
#include "engine/io/json_text.h"
#include "engine/scene/world.h"
#include "game/agents/agents_controller.h"
#include "game/cpu/ai_action_executer.h"
#include "game/fighter/player.h"
#include "game/fighter/player_holder.h"

namespace tovek::app {

namespace {
using Json = nlohmann::json;

/// The action a line names, or -1.
int ReadAction(const Json& j) {
    // Only JSON integers count as numbers here: 3 is accepted, while 3.0 is a float to the parser
    // and ends at -1, as does an integer outside the range.
    if (j.is_number_integer()) {
        const int64_t n = j.get<int64_t>();
        return n >= 0 && n < game::kNumAIActions ? static_cast<int>(n) : -1;
    }
    if (j.is_string())
        for (int i = 0; i < game::kNumAIActions; ++i)
            if (j.get<std::string>() == game::AIActionNameText(i)) return i;
    return -1;
}
/// Why a script cannot drive this object, empty when it can: it has no executer, or its side's
/// learning agent hands its executer an action at every decision and would overwrite the script's.
std::string WhyNotDrivable(const Object& o) {
    if (!o.GetComponent<game::AIActionExecuter>())
        return "has no action executer, so no script can drive it; name a fighter";
    const auto* pc = o.GetComponent<game::Player>();
    // The cast gives null for an agent of another type, and an object without a Player has no
    // agent at all; both count as drivable.
    const auto* agent = pc ? dynamic_cast<const game::AgentsController*>(pc->agent.Get()) : nullptr;
    const game::PlayerHolder* holder = agent ? agent->myHolder.Get() : nullptr;
    // The agent blocks the script only if it has a brain and this very object is one of the two
    // its holder refers to.
    if (agent && agent->brain.Get() && holder && (holder->jonyGo.Get() == &o || holder->krossGo.Get() == &o))
        return "is driven by its side's learning agent (brain \"" + agent->brain->object().name() +
               "\"), which would overwrite the script's actions; script a fighter the agent does not drive";
    return {};
}

}  // namespace

bool CpuScript::Load(const std::string& path, std::string& error) {
    path_ = path;
    entries_.clear();
    fighters_.clear();
    next_ = 0;
    lastStep_ = -1;
    std::ifstream in(path);
    if (!in) {
        error = "cannot read CPU script " + CutText(path);
        return false;
    }
    std::string text;
    int lineNo = 0;
    // Starting at -1 lets the first line use step 0. Equal steps pass and smaller ones do not:
    // 120, 120, 119 fails on the third line.
    int64_t lastStep = -1;
    while (std::getline(in, text)) {
        ++lineNo;
        auto fail = [&](const std::string& message) {
            error = path + ":" + std::to_string(lineNo) + ": " + message;
            entries_.clear();  // a refused script keeps none of its lines
            fighters_.clear();
            return false;
        };
        // Blank lines are skipped after being counted, so reported line numbers match the file;
        // "\r" covers files with Windows line ends.
        if (text.find_first_not_of(" \t\r") == std::string::npos) continue;
        Json j;
        JsonFault fault;
        if (!ParseJson(text, j, fault)) return fail(DescribeLineFault(fault));
        if (!j.is_object()) return fail("each line must be a JSON object");
        for (auto it = j.begin(); it != j.end(); ++it)
            if (it.key() != "step" && it.key() != "fighter" && it.key() != "action")
                return fail("unknown key " + QuoteText(it.key()) + " (keys: step, fighter, action)");
        if (!j.contains("step") || !j["step"].is_number_integer() || j["step"].get<int64_t>() < 0)
            return fail("\"step\" must be a physics step number, 0 or more");
        if (!j.contains("fighter") || !j["fighter"].is_string() || j["fighter"].get<std::string>().empty())
            return fail("\"fighter\" must be the name of a fighter object (a non-empty string)");
        // Tested before the lookup below, because operator[] on a non-const object would insert a
        // null under a missing key.
        if (!j.contains("action")) return fail("\"action\" is missing");
        Entry e;
        e.step = j["step"].get<int64_t>();
        e.fighter = j["fighter"].get<std::string>();
        e.action = ReadAction(j["action"]);
        e.line = lineNo;
        if (e.action < 0)
            return fail(
                "\"action\" must be an action name (Stay, End, SmallRight, ..., ReplaceKen) or a number "
                "0..20, got " +
                QuoteJson(j["action"]));
        if (e.step < lastStep)
            return fail("step " + std::to_string(e.step) + " comes after step " + std::to_string(lastStep) +
                        ": lines must be in step order");
        lastStep = e.step;
        fighters_.insert(e.fighter);
        // The move comes last, since it may empty the name that the set has just copied.
        entries_.push_back(std::move(e));
    }
    return true;
}

bool CpuScript::Apply(World& world, int64_t step, std::string& error) {
    // A reloaded scene starts its steps again; the script plays again from its first line.
    if (step < lastStep_) next_ = 0;
    lastStep_ = step;
    for (const std::string& name : fighters_) {
        Object* o = world.Find(name);
        // An absent fighter is no error yet; it becomes one only when a line for it is due.
        if (!o) continue;
        if (const std::string why = WhyNotDrivable(*o); !why.empty()) {
            const Entry* first = nullptr;
            for (const Entry& e : entries_)
                if (e.fighter == name && !first) first = &e;
            error = path_ + ":" + std::to_string(first ? first->line : 0) + ": " + QuoteText(name) + " in scene " +
                    QuoteText(world.activeScene()) + " " + why;
            refused_ = true;
            return false;
        }
        // Repeated on every call, so fighters that appear later or come back with a reloaded scene
        // are taken over too.
        if (auto* tree = o->GetComponent<bt::BehaviorTree>(); tree && tree->enabled()) tree->SetEnabled(false);
        if (auto* ex = o->GetComponent<game::AIActionExecuter>(); ex && !ex->enabled()) ex->SetEnabled(true);
    }
    while (next_ < entries_.size() && entries_[next_].step < step) ++next_;
    // With entries at steps 10, 10 and 25, step 10 issues two and leaves the cursor on the third.
    // If the next call is for step 30, the loop above passes over 25 without issuing it.
    for (; next_ < entries_.size() && entries_[next_].step == step; ++next_) {
        const Entry& e = entries_[next_];
        Object* o = world.Find(e.fighter);
        auto* ex = o ? o->GetComponent<game::AIActionExecuter>() : nullptr;
        if (!ex) {
            error = path_ + ":" + std::to_string(e.line) + ": no fighter " + QuoteText(e.fighter) +
                    " with an action executer in the scene at step " + std::to_string(step);
            return false;
        }
        ex->SetAction(static_cast<game::AIActionName>(e.action));
    }
    return true;
}

}  // namespace tovek::app
