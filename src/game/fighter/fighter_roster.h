// The fighters of a scene as the sides hold them, walked without allocating: what is drawn over and
// around fighters visits them every frame.
#pragma once

#include <vector>

#include "engine/scene/world.h"
#include "game/fighter/player.h"
#include "game/fighter/player_holder.h"

namespace tovek::game {

/// The scene's sides, found once (they live as long as the scene).
inline void FindHolders(World& world, std::vector<Ref<PlayerHolder>>& out) {
    out.clear();
    for (PlayerHolder* h : world.FindComponents<PlayerHolder>(true)) out.emplace_back(h);
}

/// Calls fn(Player&) for every live fighter registered with one of `holders`.
template <class Fn>
void ForEachFighter(const std::vector<Ref<PlayerHolder>>& holders, Fn&& fn) {
    for (const Ref<PlayerHolder>& h : holders) {
        const PlayerHolder* holder = h.Get();
        if (!holder) continue;
        for (const Ref<Player>& ref : holder->pcList)
            if (Player* pc = ref.Get()) fn(*pc);
    }
}

}  // namespace tovek::game
