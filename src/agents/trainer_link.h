// An in-process trainer's side of the academy's exchange: a host in the same process (the Python
// extension's environment) hands the academy its commands, actions and reset parameters through
// this record, and reads each decision's states, rewards and done flags from it. The academy does
// not wait for the host: when a decision finds no command here, it pauses the world's step, and the
// host continues it (`Academy::ContinueAfterCommand`, then `World::ContinueFrame`) once it has
// written one.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "agents/communicator.h"

namespace tovek::game {

class Academy;

struct TrainerLink {
    // From the host, for the academy.
    std::optional<ExternalCommand> command;  ///< taken by the academy when it reads it
    std::unordered_map<std::string, float> resetParameters;
    std::optional<uint64_t> resetSeed;
    bool trainModel = true;
    /// The action numbers of the agents of the last states, in their order (actionSize each).
    std::vector<float> actions;

    // From the academy, for the host: the last decision's states of the driven brain.
    std::string brain;  ///< the brain driven (the first External one)
    int stateSize = 0, actionSize = 0;
    std::vector<int32_t> agentIds;
    std::vector<float> states, rewards;
    std::vector<uint8_t> dones;
    bool academyDone = false;
    int64_t decisions = 0;       ///< states sent so far
    Academy* academy = nullptr;  ///< set when the academy's communicator starts
};

}  // namespace tovek::game
