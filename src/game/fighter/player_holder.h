// One side of the match (a player port): the fighters that registered with it and the questions
// other parts ask about a side.
#pragma once

#include <functional>
#include <vector>

#include "engine/core/math.h"
#include "engine/scene/component.h"

namespace tovek::game {

class Player;
class PlayerUI;

class PlayerHolder : public Component {
    TOVEK_COMPONENT(PlayerHolder, Component)
    int iPlayerPort = 0;
    Ref<Object> jonyGo;
    Ref<Player> jonyPc;
    Ref<Object> krossGo;
    Ref<Player> krossPc;
    Ref<Object> kenGo;
    Ref<Player> kenPc;
    std::vector<Ref<Object>> goList;
    std::vector<Ref<Player>> pcList;
    Color color{1.f, 0.5f, 0.5f, 1.f};
    int numSetCharacter = 0;
    /// A trained policy plays the side's Jony and Kross (the menu's learned fighter, --cpu-policy).
    bool learned = false;

    // The CPU side's focus and opponent: its agent keeps them, the fighters' trees read them.
    /// The side's fighter the CPU focuses on (`IsChosenOne`); none before the agent chooses one.
    Ref<Object> MyChosenGo;
    /// The opposing side's holder object, as the side's agent names it ("opponentHolderGo").
    Ref<Object> opponentHolderGo;
    /// Its holder, found when the side's agent starts.
    Ref<PlayerHolder> opponentHolder;
    /// Told when a fighter of the side has bound the side's agent (at the fighter's start).
    std::vector<std::function<void(Player& fighter)>> onAgentBound;
    /// Told when a fighter of the side asks the CPU to focus on it.
    std::vector<std::function<void(Object& fighter)>> onFocusAsked;

    /// The side's badges that its own kind of toucher may pick now (waiting characters), in order.
    std::vector<PlayerUI*> TouchablePlayerUIList() const;
    int NumActivePlayers() const;
    std::vector<Object*> ActiveGoList() const;
    /// True for the first `maxActChar` fighters of the side that ask.
    bool IsStarter();
    /// After a knock-out: every waiting character of the side starts its countdown.
    void SpawnWhenDestruction();
    /// Stops the countdown of every badge of the side but `playerUI`.
    void CancelOtherCounts(const PlayerUI* playerUI);
    /// Registers a fighter in the side's lists (the characters call this from SpecificInitPlayerHolder).
    void Register(Player& pc);
};

}  // namespace tovek::game
