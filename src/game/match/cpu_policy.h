// A trained policy in the CPU's seat (--cpu-policy): the CPU side's agent gets a Heuristic brain
// "CpuPolicyBrain" under the scene's academy whose decision is the policy, and the side's Jony and
// Kross are driven through their executers with their trees off; Ken keeps its tree.
#pragma once

#include <string>

namespace tovek {
class World;
}

namespace tovek::game {

struct CpuPolicy {
    /// Sets the policy up in the loaded scene, once the academy has made its first pass. The side is
    /// the CPU's holder of `port` (0 or 1) whose agent has no brain yet, or with `port` -1 the CPU
    /// side of the higher port whose agent is free. Returns false with `error` when the scene has no
    /// academy or no such side, or the policy does not load.
    static bool Apply(World& world, const std::string& policy, int port, std::string& error);
};

}  // namespace tovek::game
