/*
 * Reads a brain's settings from scene JSON, keeps the list of its registered agents and passes
 * decisions to one of three back-ends chosen by brainType. InitializeBrain has to run before
 * SendState or DecideAction, because both go through the coreBrain pointer it sets. The Collect
 * methods gather data from the agents, and the Send methods for actions, memories and values write
 * results back by agent id. Step and the resets run agent code that may change the list, so they
 * walk a snapshot of it. The done flag links them: it keeps an agent out of Step until a reset
 * clears it.
 */
#include "agents/brain.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "agents/agent.h"
#include "agents/core_brain_external.h"
#include "agents/core_brain_heuristic.h"
#include "agents/core_brain_player.h"
#include "agents/pallum_agents_exception.h"
#include "engine/io/json_text.h"
#include "engine/render/camera.h"
#include "engine/render/png.h"
#include "engine/scene/fields.h"
#include "engine/scene/object.h"
#include "engine/scene/world.h"

namespace tovek::game {

const char* BrainTypeName(BrainType type) {
    switch (type) {
        case BrainType::Player:
            return "Player";
        case BrainType::Heuristic:
            return "Heuristic";
        case BrainType::External:
            return "External";
    }
    // Reached only by a value outside the enum, for instance one cast from an integer.
    return "?";
}

namespace {

using Json = nlohmann::json;

StateType ReadStateType(const Json& j, const char* what) {
    if (j.is_string()) {
        if (j == "discrete") return StateType::discrete;
        if (j == "continuous") return StateType::continuous;
    } else if (j.is_number_integer() && (j == 0 || j == 1)) {
        // The cast relies on discrete being 0 and continuous 1 in the enum. A number written as
        // 1.0 is not an integer in JSON and is refused.
        return static_cast<StateType>(j.get<int>());
    }
    throw std::runtime_error(std::string(what) + " must be \"discrete\" (0) or \"continuous\" (1), got " +
                             QuoteJson(j));
}

int32_t ReadCount(const Json& j, const char* what) {
    // The type is tested first, since get on a string or null would throw the library's own error
    // instead of this one. The upper bound, 16777216, keeps the value well inside int32_t.
    if (!j.is_number_integer() || j.get<int64_t>() < 0 || j.get<int64_t>() > 1 << 24)
        throw std::runtime_error(std::string(what) + " must be a non-negative integer, got " + QuoteJson(j));
    return j.get<int32_t>();
}

// Changes only the parameters named in the object and leaves the others as they were. An unknown
// key is an error, so a misspelt name stops the load instead of being ignored. Parameters read
// before an error keep their new values.
void ReadParameters(BrainParameters& p, const Json& j) {
    if (!j.is_object()) throw std::runtime_error("expected an object");
    for (const auto& [key, v] : j.items()) {
        if (key == "stateSize") {
            p.stateSize = ReadCount(v, "stateSize");
        } else if (key == "actionSize") {
            p.actionSize = ReadCount(v, "actionSize");
        } else if (key == "memorySize") {
            p.memorySize = ReadCount(v, "memorySize");
        } else if (key == "actionSpaceType") {
            p.actionSpaceType = ReadStateType(v, "actionSpaceType");
        } else if (key == "stateSpaceType") {
            p.stateSpaceType = ReadStateType(v, "stateSpaceType");
        } else if (key == "actionDescriptions") {
            if (!v.is_array()) throw std::runtime_error("actionDescriptions must be an array of strings");
            // The scene's list replaces the earlier one; without the clear, a second read would
            // append to it.
            p.actionDescriptions.clear();
            for (const auto& d : v) {
                if (!d.is_string()) throw std::runtime_error("actionDescriptions must be an array of strings");
                p.actionDescriptions.push_back(d.get<std::string>());
            }
        } else if (key == "cameraResolutions") {
            if (!v.is_array()) throw std::runtime_error("cameraResolutions must be an array");
            p.cameraResolutions.clear();
            for (const auto& r : v) {
                if (!r.is_object()) throw std::runtime_error("each camera resolution must be an object");
                resolution res;
                // A missing width turns into a null value, which ReadCount refuses with a message
                // that names the field.
                res.width = ReadCount(r.value("width", Json()), "a camera resolution's width");
                res.height = ReadCount(r.value("height", Json()), "a camera resolution's height");
                // ReadCount lets 0 through, but a picture needs at least one pixel each way.
                if (res.width < 1 || res.height < 1 || res.width > 16384 || res.height > 16384)
                    throw std::runtime_error("a camera resolution must be 1 to 16384 pixels each way, got " +
                                             QuoteJson(r));
                const Json bw = r.value("blackAndWhite", Json(false));
                if (!bw.is_boolean()) throw std::runtime_error("blackAndWhite must be true or false");
                res.blackAndWhite = bw.get<bool>();
                p.cameraResolutions.push_back(res);
            }
        } else {
            throw std::runtime_error("unknown brain parameter " + QuoteText(key));
        }
    }
}

// Returns null for a number outside the three types; callers keep to 0 up to kBrainTypeCount - 1.
std::unique_ptr<CoreBrain> MakeCoreBrain(int type) {
    switch (static_cast<BrainType>(type)) {
        case BrainType::Player:
            return std::make_unique<CoreBrainPlayer>();
        case BrainType::Heuristic:
            return std::make_unique<CoreBrainHeuristic>();
        case BrainType::External:
            return std::make_unique<CoreBrainExternal>();
    }
    return nullptr;
}

}  // namespace

TOVEK_DEFINE_COMPONENT(Brain, "Brain") {
    fields
        .Custom("brainParameters", [](Brain& b, const Json& j, LoadContext&) { ReadParameters(b.brainParameters, j); })
        .Custom("brainType",
                [](Brain& b, const Json& j, LoadContext&) {
                    // Takes the type by name or by number: "Heuristic" and 1 both select the
                    // second one.
                    for (int t = 0; t < kBrainTypeCount; ++t)
                        if ((j.is_string() && j == BrainTypeName(static_cast<BrainType>(t))) ||
                            (j.is_number_integer() && j == t)) {
                            b.brainType = static_cast<BrainType>(t);
                            return;
                        }
                    throw std::runtime_error(
                        "brainType must be \"Player\", \"Heuristic\" or \"External\" (0 to 2), got " + QuoteJson(j));
                })
        .Custom("CoreBrains",
                [](Brain& b, const Json& j, LoadContext&) {
                    if (!j.is_array() || j.size() > kBrainTypeCount)
                        throw std::runtime_error(
                            "CoreBrains must be an array of at most 3 back-end settings "
                            "(Player, Heuristic, External)");
                    b.CoreBrains.clear();
                    for (size_t i = 0; i < j.size(); ++i) {
                        // The position in the array decides the type, so entry 1 is read as
                        // Heuristic settings whatever it contains. The size check above keeps i in
                        // range, so core is not null.
                        auto core = MakeCoreBrain(static_cast<int>(i));
                        try {
                            core->ReadSettings(j[i]);
                        } catch (const std::exception& e) {
                            // Adds the slot and its type to the message, because the inner error
                            // knows neither.
                            throw std::runtime_error("CoreBrains[" + std::to_string(i) + "] (" +
                                                     BrainTypeName(static_cast<BrainType>(i)) + "): " + e.what());
                        }
                        b.CoreBrains.push_back(std::move(core));
                    }
                })
        .Field("instanceID", &Brain::instanceID);
}

// UpdateCoreBrains has to come first: it makes sure the chosen back-end exists and sets coreBrain,
// which the last line uses.
void Brain::InitializeBrain() {
    // Camera observations are pictures of the world, drawn as a player would see it.
    if (!brainParameters.cameraResolutions.empty()) world().SetPresented(true);
    UpdateCoreBrains();
    coreBrain->InitializeCoreBrain();
}

// Fills the list up to one back-end per type, makes them this brain's own and selects the one for
// brainType. Calling it again is harmless to existing slots: they are kept while the instance id
// matches.
void Brain::UpdateCoreBrains() {
    // Slots missing from the scene's list (an older list may have fewer) get new back-ends.
    for (int t = static_cast<int>(CoreBrains.size()); t < kBrainTypeCount; ++t) CoreBrains.push_back(MakeCoreBrain(t));
    // A slot can be present but empty, so this second pass fills those that the size test cannot
    // detect.
    for (int t = 0; t < kBrainTypeCount; ++t)
        if (!CoreBrains[static_cast<size_t>(t)]) CoreBrains[static_cast<size_t>(t)] = MakeCoreBrain(t);
    // instanceID records which object the back-ends belong to. A copied brain still carries the id
    // of its source, so the two differ and the back-ends are cloned; storing the new id prevents
    // another clone on the next call.
    if (instanceID != object().GetInstanceID()) {
        // Back-ends copied along with a brain's object would otherwise be shared by two brains.
        for (auto& core : CoreBrains) core = core->Clone();
        instanceID = object().GetInstanceID();
    }
    // Taken last, because filling and cloning replace elements of CoreBrains and would leave an
    // earlier pointer aimed at the old back-end.
    coreBrain = CoreBrains[static_cast<size_t>(brainType)].get();
    coreBrain->SetBrain(this);
}

// The agent's id must be set before this call, as it becomes the key for lookups, removal and
// results. A second entry with the same id would make those ambiguous, hence the exception.
void Brain::AddAgent(Agent* agent) {
    if (HasAgent(agent->id))
        throw PallumAgentsException("agent " + ShortName(agent->name()) + " (id " + std::to_string(agent->id) +
                                    ") is already registered with brain " + ShortName(name()));
    agents.emplace_back(agent->id, agent);
}

// An id that is not in the list is ignored. Erasing moves later agents down one place, so a
// position in the list is no lasting handle to an agent.
void Brain::RemoveAgent(int32_t id) {
    auto it = std::find_if(agents.begin(), agents.end(), [id](const auto& e) { return e.first == id; });
    if (it != agents.end()) agents.erase(it);
}

bool Brain::HasAgent(int32_t id) const {
    return FindAgent(id) != nullptr;
}

Agent* Brain::FindAgent(int32_t id) const {
    for (const auto& [key, agent] : agents)
        if (key == id) return agent;
    return nullptr;
}

// Calls f for the agents that were registered when the walk began. An agent's step or reset may
// enable, disable or reassign agents, which edits the agents list and would invalidate a direct
// loop over it. Agents added meanwhile wait for the next walk; removed ones are still visited, so
// callbacks check IsAlive.
template <class F>
void Brain::ForEachAgentSnapshot(F&& f) {
    // A walk started from inside another one gets its own copy, since refilling snapshot_ would
    // break the outer loop.
    if (walkingSnapshot_) {
        std::vector<Agent*> copy;
        copy.reserve(agents.size());
        for (const auto& e : agents) copy.push_back(e.second);
        for (Agent* agent : copy) f(agent);
        return;
    }
    walkingSnapshot_ = true;
    // Emptying the member vector keeps its capacity, so repeated walks need no new allocation
    // unless the number of agents grows.
    snapshot_.resize(0);
    for (const auto& e : agents) snapshot_.push_back(e.second);
    try {
        for (Agent* agent : snapshot_) f(agent);
    } catch (...) {
        // Without this, an exception from an agent would leave the flag set and send later walks
        // down the copying path.
        walkingSnapshot_ = false;
        throw;
    }
    walkingSnapshot_ = false;
}

// Asks each agent for a fresh state and returns the states by id. A wrong length throws here,
// before a back-end can use it.
AgentMap<std::vector<float>> Brain::CollectStates() {
    AgentMap<std::vector<float>> out;
    for (const auto& [id, agent] : agents) {
        std::vector<float> state = agent->CollectState();
        if (static_cast<int32_t>(state.size()) != brainParameters.stateSize)
            throw PallumAgentsException("The number of states does not match for agent " + ShortName(agent->name()) +
                                        ":\r\n\tWas expecting " + std::to_string(brainParameters.stateSize) +
                                        " states but received " + std::to_string(state.size()) + ".");
        out.emplace(id, std::move(state));
    }
    return out;
}

// Does the work of CollectStates without building a map: stateBuffers_[i] belongs to agents[i],
// and the inner vectors keep their capacity between calls.
void Brain::CollectStatesInto() {
    // The buffers only grow. After a drop from 5 agents to 3, entries 3 and 4 hold old states, so
    // a reader must stop at agents.size().
    if (stateBuffers_.size() < agents.size()) stateBuffers_.resize(agents.size());
    for (size_t i = 0; i < agents.size(); ++i) {
        Agent* agent = agents[i].second;
        std::vector<float>& state = stateBuffers_[i];
        agent->CollectStateInto(state);
        if (static_cast<int32_t>(state.size()) != brainParameters.stateSize)
            throw PallumAgentsException("The number of states does not match for agent " + ShortName(agent->name()) +
                                        ":\r\n\tWas expecting " + std::to_string(brainParameters.stateSize) +
                                        " states but received " + std::to_string(state.size()) + ".");
    }
}

void Brain::CollectObservationsInto() {
    if (cameraBuffers_.size() < agents.size()) cameraBuffers_.resize(agents.size());
    for (size_t i = 0; i < agents.size(); ++i) {
        Agent* agent = agents[i].second;
        // Extra cameras are allowed, but each configured resolution needs one, because resolution
        // r is drawn by camera r.
        if (agent->observations.size() < brainParameters.cameraResolutions.size())
            throw PallumAgentsException(
                "The number of observations does not match for agent " + ShortName(agent->name()) +
                ":\r\n\tWas expecting at least " + std::to_string(brainParameters.cameraResolutions.size()) +
                " observation but received " + std::to_string(agent->observations.size()) + ".");
        std::vector<Camera*>& cams = cameraBuffers_[i];
        cams.resize(0);
        // An unset reference stays in the list as null, which keeps the later cameras at their own
        // index.
        for (const auto& c : agent->observations) cams.push_back(c.Get());
    }
}

AgentMap<std::vector<Camera*>> Brain::CollectObservations() {
    AgentMap<std::vector<Camera*>> out;
    for (const auto& [id, agent] : agents) {
        if (agent->observations.size() < brainParameters.cameraResolutions.size())
            throw PallumAgentsException(
                "The number of observations does not match for agent " + ShortName(agent->name()) +
                ":\r\n\tWas expecting at least " + std::to_string(brainParameters.cameraResolutions.size()) +
                " observation but received " + std::to_string(agent->observations.size()) + ".");
        std::vector<Camera*> cams;
        for (const auto& c : agent->observations) cams.push_back(c.Get());
        out.emplace(id, std::move(cams));
    }
    return out;
}

// Reads the rewards without clearing them; ResetDoneAndReward does that.
AgentMap<float> Brain::CollectRewards() {
    AgentMap<float> out;
    for (const auto& [id, agent] : agents) out.emplace(id, agent->reward);
    return out;
}

AgentMap<bool> Brain::CollectDones() {
    AgentMap<bool> out;
    for (const auto& [id, agent] : agents) out.emplace(id, agent->done);
    return out;
}

AgentMap<std::vector<float>> Brain::CollectActions() {
    AgentMap<std::vector<float>> out;
    for (const auto& [id, agent] : agents) out.emplace(id, agent->agentStoredAction);
    return out;
}

AgentMap<std::vector<float>> Brain::CollectMemories() {
    AgentMap<std::vector<float>> out;
    for (const auto& [id, agent] : agents) out.emplace(id, agent->memory);
    return out;
}

// Looks up the result for one agent and throws if there is none; `what` names the kind of data in
// the message. The Send methods call it while they write, so when it throws, agents earlier in the
// list already have their new values.
template <class T>
const T& Brain::EntryFor(const AgentMap<T>& map, const Agent& agent, const char* what) const {
    auto it = map.find(agent.id);
    if (it == map.end())
        throw PallumAgentsException(std::string("brain ") + ShortName(name()) + " has no " + what + " for agent " +
                                    ShortName(agent.name()) + " (id " + std::to_string(agent.id) + ")");
    return it->second;
}

void Brain::SendActions(const AgentMap<std::vector<float>>& actions) {
    // The loop runs over the agents, so entries for ids that are not registered here are ignored.
    for (const auto& [id, agent] : agents) agent->UpdateAction(EntryFor(actions, *agent, "action"));
}

void Brain::SendMemories(const AgentMap<std::vector<float>>& memories) {
    for (const auto& [id, agent] : agents) agent->memory = EntryFor(memories, *agent, "memory");
}

void Brain::SendValues(const AgentMap<float>& values) {
    for (const auto& [id, agent] : agents) agent->value = EntryFor(values, *agent, "value");
}

void Brain::SendDone() {
    for (const auto& [id, agent] : agents) agent->done = true;
}

void Brain::SendState() {
    coreBrain->SendState();
}
void Brain::DecideAction() {
    coreBrain->DecideAction();
}

// An agent that is done sits out until its flag is cleared. IsAlive is checked at each agent's
// turn, as one stepped earlier in the same walk may have destroyed it.
void Brain::Step() {
    ForEachAgentSnapshot([](Agent* agent) {
        if (agent->IsAlive() && !agent->done) agent->Step();
    });
}

// Leaves the done flag set. For an agent with resetOnDone, ResetDoneAndReward clears it
// afterwards; without resetOnDone it remains, and AgentOnDone runs again on each call until
// something clears it, such as Reset.
void Brain::ResetIfDone() {
    ForEachAgentSnapshot([](Agent* agent) {
        if (!agent->IsAlive() || !agent->done) return;
        if (agent->resetOnDone)
            agent->Reset();
        else
            agent->AgentOnDone();
    });
}

// Resets living agents whether or not they are done and whatever resetOnDone says, and clears done
// so that Step takes them up again.
void Brain::Reset() {
    ForEachAgentSnapshot([](Agent* agent) {
        if (!agent->IsAlive()) return;
        agent->Reset();
        agent->done = false;
    });
}

void Brain::ResetDoneAndReward() {
    for (const auto& [id, agent] : agents)
        if (!agent->done || agent->resetOnDone) {
            agent->ResetReward();
            agent->done = false;
        }
}

// Returns four bytes per pixel, row by row, or throws if the camera cannot be rendered at that
// size.
std::vector<uint8_t> Brain::ObservationToTex(Camera& camera, int width, int height) {
    std::vector<uint8_t> rgba;
    if (!RenderCameraToPixels(camera, width, height, rgba))
        throw PallumAgentsException("cannot render the observation of camera " + ShortName(camera.name()) + " at " +
                                    std::to_string(width) + " x " + std::to_string(height));
    return rgba;
}

// Builds one matrix per camera resolution, with the agents in the order of agent_keys rather than
// the order of registration. Cameras are rendered one at a time, so the cost grows with agents
// times resolutions.
std::vector<ObservationMatrix> Brain::GetObservationMatrixList(const std::vector<int32_t>& agent_keys) {
    AgentMap<std::vector<Camera*>> observations = CollectObservations();
    std::vector<ObservationMatrix> out;
    for (size_t r = 0; r < brainParameters.cameraResolutions.size(); ++r) {
        const resolution& res = brainParameters.cameraResolutions[r];
        ObservationMatrix m;
        m.agents = static_cast<int>(agent_keys.size());
        m.width = res.width;
        m.height = res.height;
        m.channels = res.blackAndWhite ? 1 : 3;
        // The cast comes first so that the whole product is computed in size_t. Two agents at 84 x
        // 84 in colour need 2 * 84 * 84 * 3 = 42336 floats.
        m.data.assign(static_cast<size_t>(m.agents) * m.height * m.width * m.channels, 0.f);
        for (size_t i = 0; i < agent_keys.size(); ++i) {
            auto it = observations.find(agent_keys[i]);
            if (it == observations.end())
                throw PallumAgentsException("brain " + ShortName(name()) + " has no agent with id " +
                                            std::to_string(agent_keys[i]));
            // Index r is in range because CollectObservations has checked that each agent has at
            // least as many cameras as there are resolutions.
            Camera* cam = it->second[r];
            if (!cam)
                throw PallumAgentsException("observation camera " + std::to_string(r) + " of agent id " +
                                            std::to_string(agent_keys[i]) + " is missing");
            // Read-back rows already run from the top down, as the matrix rows do.
            std::vector<uint8_t> rgba = ObservationToTex(*cam, res.width, res.height);
            for (int y = 0; y < res.height; ++y)
                for (int x = 0; x < res.width; ++x) {
                    const uint8_t* px = &rgba[(static_cast<size_t>(y) * res.width + x) * 4];
                    // The layout is agent, row, column, channel. For an 80 x 80 colour picture,
                    // agent 1, row 2, column 5 starts at ((80 + 2) * 80 + 5) * 3 = 19695.
                    float* dst = &m.data[((i * m.height + y) * m.width + x) * m.channels];
                    if (res.blackAndWhite) {
                        // Grey is the plain mean of the three channels, each scaled to 0 to 1:
                        // pure red gives about 0.333. The fourth byte is not used.
                        dst[0] = (px[0] / 255.f + px[1] / 255.f + px[2] / 255.f) / 3.f;
                    } else {
                        dst[0] = px[0] / 255.f;
                        dst[1] = px[1] / 255.f;
                        dst[2] = px[2] / 255.f;
                    }
                }
        }
        out.push_back(std::move(m));
    }
    return out;
}

}  // namespace tovek::game
