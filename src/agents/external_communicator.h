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

#include "agents/brain.h"
#include "agents/communicator.h"

namespace tovek::game {

class Academy;
class TrainerConnection;

class ExternalCommunicator : public Communicator {
  public:
    explicit ExternalCommunicator(Academy* academy) : academy(academy) {}

    Academy* academy;
    std::vector<Brain*> brains;
    int32_t comPort = 0;

    void SubscribeBrain(Brain* brain) override;
    void InitializeCommunicator() override;
    void UpdateActions() override;
    ExternalCommand GetCommand() override;
    std::unordered_map<std::string, float> GetResetParameters() override;
    std::optional<uint64_t> TakeResetSeed() override;

    void giveBrainInfo(Brain* brain);
    void GiveBrainInfo(Brain* brain) override { giveBrainInfo(brain); }
    /// Hands the trainer's last actions, memories and values to the brain's agents; throws
    /// PallumAgentsException for an agent the trainer had no numbers for.
    void ApplyDecision(Brain* brain) override;

    /// Seconds the game waits for the first command behind an acknowledgement of the academy
    /// parameters that ends in a command word before it takes that word as the command.
    static constexpr double kMergedCommandWait = 1.0;

    /// The port after the last "--port" of the command line; throws PallumAgentsException (exit 2).
    static int ReadArgs(const std::vector<std::string>& args);
    /// The academy parameters as the trainer reads them.
    std::string BuildParameters() const;
    /// Whether this communicator took over a connection opened by an earlier academy.
    bool attached() const { return attached_; }

    /// One brain's step message, the text the trainer reads, appended to `out`: `nameJson` is the
    /// brain's name as a JSON string; per agent, `stateSize` states and `memorySize` memories.
    static void WriteStepMessage(std::string& out, const std::string& nameJson, const std::vector<int32_t>& agents,
                                 const std::vector<float>& states, const std::vector<float>& rewards,
                                 const std::vector<float>& memories, const std::vector<uint8_t>& dones);
    /// The actions message read into `numbers` (per brain: action, memory, value), as the full
    /// parser reads it; false when the text is anything but plain objects of plain number arrays
    /// naming only known brains (then the full parser reads it and names what is wrong).
    bool ReadActionsQuickly(const std::string& text);
    /// The actions message: read, checked against the agents of each brain's last step message and
    /// kept for ApplyDecision; throws PallumAgentsException naming the fault.
    void ReadActions(const std::string& text);
    /// The reset parameters message: its parameters (the seed kept apart for TakeResetSeed) and
    /// `train_model`; throws PallumAgentsException naming the fault.
    std::unordered_map<std::string, float> ReadResetParameters(const std::string& text, bool& trainModel);
    /// The agents of the brain's last step message, in order: giveBrainInfo records them as it sends;
    /// a reader of trainer messages without a running game sets them here.
    void SetSentAgents(const Brain* brain, const std::vector<int32_t>& ids);
    /// The numbers last read for entry k (action, memory, value) of the i-th subscribed brain.
    const std::vector<float>& Numbers(size_t brain, int entry) const { return exchanges_[brain].numbers[entry]; }

  private:
    /// What the exchange keeps per brain (in `brains` order), reused from decision to decision.
    struct Exchange {
        std::string nameJson;
        std::string stepWhat, ackWhat;
        std::vector<int32_t> ids;
        std::vector<float> states, rewards, memories;
        std::vector<uint8_t> dones;
        /// The trainer's numbers: action, memory, value; whether the message had each entry.
        std::vector<float> numbers[3];
        bool present[3] = {false, false, false};
        /// Action numbers per agent in the last actions message: the brain's, or 1 when the
        /// trainer sent one number per agent.
        size_t actionLength = 0;
        bool decided = false;
        bool sentState = false;
    };
    Exchange& ExchangeOf(const Brain* brain);
    void ReadActionsFully(const std::string& text, const std::string& what);
    /// Entry k (action, memory, value) of brain b against what its agents need.
    void CheckEntry(size_t b, int k, const std::string& what);

    TrainerConnection& Connection() const;
    TrainerConnection* connection_ = nullptr;
    bool attached_ = false;
    /// A command that came in the same read as the parameters' acknowledgement.
    std::optional<ExternalCommand> pendingCommand_;
    std::unordered_set<std::string> warnedExtra_;
    std::optional<uint64_t> resetSeed_;
    std::vector<Exchange> exchanges_;
    std::string message_;
    std::string actionsText_;
};

}  // namespace tovek::game
