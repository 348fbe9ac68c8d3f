// The trainer side of the academy: sends the academy parameters once, then at every decision each
// External brain's states and camera images and the academy's done flag, and reads the trainer's
// command, actions and reset parameters. Every fault of the exchange is fatal and named.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "game/agents/brain.h"
#include "game/agents/communicator.h"

namespace tovek::game {

class Academy;
class TrainerConnection;

class ExternalCommunicator : public Communicator {
public:
    explicit ExternalCommunicator(Academy* academy) : academy(academy) {}

    Academy* academy;
    std::unordered_map<std::string, std::vector<int32_t>> current_agents;
    std::vector<Brain*> brains;
    std::unordered_map<std::string, bool> hasSentState;
    std::unordered_map<std::string, AgentMap<std::vector<float>>> storedActions;
    std::unordered_map<std::string, AgentMap<std::vector<float>>> storedMemories;
    std::unordered_map<std::string, AgentMap<float>> storedValues;
    int32_t comPort = 0;

    void SubscribeBrain(Brain* brain) override;
    void InitializeCommunicator() override;
    void UpdateActions() override;
    ExternalCommand GetCommand() override;
    std::unordered_map<std::string, float> GetResetParameters() override;
    std::optional<uint64_t> TakeResetSeed() override;

    void giveBrainInfo(Brain* brain);
    const AgentMap<std::vector<float>>& GetDecidedAction(const std::string& brainName);
    const AgentMap<std::vector<float>>& GetMemories(const std::string& brainName);
    const AgentMap<float>& GetValues(const std::string& brainName);

    /// The port after the last "--port" of the command line; throws PallumAgentsException (exit 2).
    static int ReadArgs(const std::vector<std::string>& args);
    /// The academy parameters as the trainer reads them.
    std::string BuildParameters() const;
    /// Whether this communicator took over a connection opened by an earlier academy.
    bool attached() const { return attached_; }

private:
    TrainerConnection& Connection() const;
    TrainerConnection* connection_ = nullptr;
    bool attached_ = false;
    /// A command that came in the same read as the parameters' acknowledgement.
    std::optional<ExternalCommand> pendingCommand_;
    std::unordered_set<std::string> warnedExtra_;
    std::optional<uint64_t> resetSeed_;
};

}  // namespace tovek::game
