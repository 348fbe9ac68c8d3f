// A brain: one decision maker shared by a group of agents with the same state and action spaces.
// It keeps its agents in registration order (that order is what the trainer sees), gathers their
// states, rewards, done flags, memories and camera observations, and hands actions back; the
// decision itself is its back-end's, chosen by `brainType`.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "agents/core_brain.h"
#include "engine/scene/component.h"

namespace tovek {
class Camera;
}

namespace tovek::game {

class Agent;

enum class StateType { discrete = 0, continuous = 1 };
enum class BrainType { Player = 0, Heuristic = 1, External = 2 };
constexpr int kBrainTypeCount = 3;
const char* BrainTypeName(BrainType type);

/// One camera observation: its size and whether it is one grey channel.
struct resolution {
    int32_t width = 0;
    int32_t height = 0;
    bool blackAndWhite = false;
};

struct BrainParameters {
    int32_t stateSize = 0;
    int32_t actionSize = 0;
    int32_t memorySize = 0;
    std::vector<resolution> cameraResolutions;
    std::vector<std::string> actionDescriptions;
    StateType actionSpaceType = StateType::discrete;
    StateType stateSpaceType = StateType::continuous;
};

template <class T>
using AgentMap = std::unordered_map<int32_t, T>;

/// One camera's pictures for a list of agents: [agent][row from the top][column][channel], values
/// from 0 to 1.
struct ObservationMatrix {
    int agents = 0;
    int height = 0;
    int width = 0;
    int channels = 0;
    std::vector<float> data;

    float At(int agent, int row, int column, int channel) const {
        return data[((static_cast<size_t>(agent) * height + row) * width + column) * channels + channel];
    }
};

class Brain : public Component {
    TOVEK_COMPONENT(Brain, Component)

    BrainParameters brainParameters;
    BrainType brainType = BrainType::Player;
    /// Registered agents by id, in registration order.
    std::vector<std::pair<int32_t, Agent*>> agents;
    /// One back-end per brain type, indexed by its value.
    std::vector<std::unique_ptr<CoreBrain>> CoreBrains;
    CoreBrain* coreBrain = nullptr;
    int32_t instanceID = 0;

    void InitializeBrain();
    void UpdateCoreBrains();

    /// Registration (agents call these). Adding an id that is already there is an error.
    void AddAgent(Agent* agent);
    void RemoveAgent(int32_t id);
    bool HasAgent(int32_t id) const;

    AgentMap<std::vector<float>> CollectStates();
    /// The in-process back-ends' path: every agent's state into `stateBuffers()[i]` (i in
    /// registration order) and its cameras into `cameraBuffers()[i]`, reusing the buffers so that
    /// a warm decision allocates nothing. Throws as CollectStates and CollectObservations do.
    void CollectStatesInto();
    void CollectObservationsInto();
    const std::vector<std::vector<float>>& stateBuffers() const { return stateBuffers_; }
    const std::vector<std::vector<Camera*>>& cameraBuffers() const { return cameraBuffers_; }
    AgentMap<std::vector<Camera*>> CollectObservations();
    AgentMap<float> CollectRewards();
    AgentMap<bool> CollectDones();
    AgentMap<std::vector<float>> CollectActions();
    AgentMap<std::vector<float>> CollectMemories();

    void SendActions(const AgentMap<std::vector<float>>& actions);
    void SendMemories(const AgentMap<std::vector<float>>& memories);
    void SendValues(const AgentMap<float>& values);
    void SendDone();
    void SendState();
    void DecideAction();
    void Step();
    void ResetIfDone();
    void Reset();
    void ResetDoneAndReward();

    /// What the camera sees at width x height as RGBA8, rows from the top down.
    static std::vector<uint8_t> ObservationToTex(Camera& camera, int width, int height);
    /// One matrix per camera resolution, for the given agents in list order.
    std::vector<ObservationMatrix> GetObservationMatrixList(const std::vector<int32_t>& agent_keys);

    Agent* FindAgent(int32_t id) const;

  private:
    /// Calls `f` for each agent registered when the walk began, so an agent may register or leave
    /// meanwhile. The copy lives in a reused buffer; a walk started inside another gets its own.
    template <class F>
    void ForEachAgentSnapshot(F&& f);
    std::vector<Agent*> snapshot_;
    bool walkingSnapshot_ = false;
    std::vector<std::vector<float>> stateBuffers_;
    std::vector<std::vector<Camera*>> cameraBuffers_;
    template <class T>
    const T& EntryFor(const AgentMap<T>& map, const Agent& agent, const char* what) const;
};

}  // namespace tovek::game
