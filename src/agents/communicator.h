// How the academy talks to a trainer process.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>

namespace tovek::game {

class Brain;

/// The trainer's commands, in their wire order.
enum class ExternalCommand { STEP = 0, RESET = 1, QUIT = 2 };

class Communicator {
  public:
    virtual ~Communicator() = default;
    virtual void SubscribeBrain(Brain* brain) = 0;
    virtual void InitializeCommunicator() = 0;
    virtual void UpdateActions() = 0;
    /// Whether `GetCommand` has a command at hand. A trainer in another process is always waited
    /// for; one in this process is not, and the academy pauses the step until it has written one.
    virtual bool CommandReady() const { return true; }
    virtual ExternalCommand GetCommand() = 0;
    virtual std::unordered_map<std::string, float> GetResetParameters() = 0;
    /// The "seed" of the last reset message, once: it reseeds the game's random source at that
    /// reset and is not kept with the other reset parameters.
    virtual std::optional<uint64_t> TakeResetSeed() { return std::nullopt; }
    /// An External brain's states of this decision, for the trainer.
    virtual void GiveBrainInfo(Brain* brain) = 0;
    /// Hands the trainer's last actions to the brain's agents.
    virtual void ApplyDecision(Brain* brain) = 0;
};

}  // namespace tovek::game
