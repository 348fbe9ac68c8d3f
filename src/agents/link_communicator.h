// The academy's communicator for a trainer in the same process (`TrainerLink`): the states of each
// decision go into the link's arrays, the actions come from it, and a decision without a command
// waiting pauses the world's step instead of blocking. The checks are those of the socket's
// exchange, so both give the same episodes.
#pragma once

#include "agents/communicator.h"
#include "agents/trainer_link.h"

namespace tovek::game {

class Academy;
class Brain;

class LinkCommunicator : public Communicator {
  public:
    LinkCommunicator(Academy* academy, TrainerLink& link) : academy_(academy), link_(link) {}
    /// Goes with its academy (a scene load): the link no longer names it.
    ~LinkCommunicator() override {
        if (link_.academy == academy_) link_.academy = nullptr;
    }

    void SubscribeBrain(Brain* brain) override;
    void InitializeCommunicator() override;
    void UpdateActions() override {}
    bool CommandReady() const override { return link_.command.has_value(); }
    ExternalCommand GetCommand() override;
    std::unordered_map<std::string, float> GetResetParameters() override;
    std::optional<uint64_t> TakeResetSeed() override;
    void GiveBrainInfo(Brain* brain) override;
    void ApplyDecision(Brain* brain) override;

  private:
    Academy* academy_;
    TrainerLink& link_;
    Brain* driven_ = nullptr;  ///< the first brain subscribed; others get neutral actions
};

}  // namespace tovek::game
