"""The fighter's brain: its 102 observed numbers and two actions (Jony's and Kross's move), the
checks of an action, and what one side of a game has seen of damage and knock-outs.

Other brains get a box of their raw numbers; `check_box_action` checks those.
"""
from __future__ import annotations

from typing import Any, Mapping, Optional, Sequence

import numpy as np

# The action numbers that move or attack with a fighter: Stay to LargeDownRight. The three badge
# drags (18 to 20) only change who is on stage, which the agent's side does by itself.
FIGHTER_MOVES = tuple(range(18))
FIGHTER_STATE_SIZE = 102
# Offsets in the fighter's observation: (active flag, damage / 200) per fighter.
MY_FIGHTERS = ((2, 8), (44, 50))  # Jony, Kross
THEIR_FIGHTERS = ((23, 29), (73, 79))
DAMAGE_SCALE = 200.0


def is_fighter_brain(p: Mapping[str, Any]) -> bool:
    """Whether the brain parameters `p` (as the game announces them) are the fighter's brain."""
    return bool(p["stateSize"] == FIGHTER_STATE_SIZE and p["actionSpaceType"] == 1 and p["actionSize"] == 2)


def check_fighter_action(action: Any) -> tuple[int, int]:
    """The two move indices (Jony's, Kross's) of a fighter's action, as whole numbers.

    `action` is anything of shape (2,) with whole numbers in 0..17 (an int64 array as a sampler gives
    it, a list, floats with no fraction); anything else raises ValueError."""
    # The common case first: a pair of whole numbers in range, as a sampler or a policy gives them.
    if type(action) is np.ndarray and action.shape == (2,) and action.dtype.kind in "iu":
        i, j = action.tolist()
        if 0 <= i < len(FIGHTER_MOVES) and 0 <= j < len(FIGHTER_MOVES):
            return i, j
    a = np.asarray(action)
    if a.shape != (2,) or not np.issubdtype(a.dtype, np.number) or not np.all(np.mod(a, 1) == 0):
        raise ValueError("the fighter's action is two move indices (Jony, Kross), got %r" % (action,))
    if np.any(a < 0) or np.any(a >= len(FIGHTER_MOVES)):
        raise ValueError("move indices lie in 0..%d, got %r" % (len(FIGHTER_MOVES) - 1, action))
    return int(a[0]), int(a[1])


def check_box_action(action: Any, length: int, brain: str) -> list[float]:
    """The numbers of one agent's action for a brain of `length` continuous numbers: `action` of
    shape (length,) (or anything that reshapes to it), every number finite."""
    a = np.asarray(action, dtype=np.float64).reshape(-1)
    if a.shape != (length,) or not np.all(np.isfinite(a)):
        raise ValueError("brain %s takes %d finite numbers per agent, got %r" % (brain, length, action))
    result: list[float] = a.tolist()
    return result


class Side:
    """What one agent of the fighter's brain has seen this episode, for `info`: damage dealt and
    taken, hits, knock-outs dealt and taken, read from its observations one decision after another."""

    def __init__(self) -> None:
        self.damage_dealt = 0.0
        self.damage_taken = 0.0
        self.kos_dealt = 0
        self.kos_taken = 0
        self.hits = 0
        self.last: Optional[list[float]] = None
        self.wiped_out = False  # the other side lost its last fighter in the last decision

    def update(self, obs: Sequence[float] | np.ndarray, done: bool) -> None:
        """Takes in the observation (102 numbers, float32 as the game gives them) of the next
        decision; `done`: the game reported this agent's episode over with it."""
        # Plain floats: indexing them is many times cheaper than indexing an array, at every decision.
        now_obs: list[float] = obs.tolist() if isinstance(obs, np.ndarray) else list(obs)
        if done and self.last is not None:
            # The game puts a side whose fighters are all out straight back on stage, in the same
            # message that reports it done: the fighters still up in the last one were knocked out.
            self.kos_taken += sum(1 for active, _ in MY_FIGHTERS if self.last[active] > 0)
            self.last = now_obs
            return
        self.wiped_out = False
        last = self.last
        if last is not None:
            for group, dealt in ((THEIR_FIGHTERS, True), (MY_FIGHTERS, False)):
                was = [last[a] > 0 for a, _ in group]
                now = [now_obs[a] > 0 for a, _ in group]
                # A side that has lost every fighter comes straight back on stage (the Arena's rule for
                # a side without an agent): a fighter that was out is up again, and the ones that were
                # up in the last decision went out in between.
                comeback = any(n and not w for w, n in zip(was, now))
                kos = 0
                for (active, damage), w, n in zip(group, was, now):
                    if w and n:
                        gain = (now_obs[damage] - last[damage]) * DAMAGE_SCALE
                        if comeback or gain < -1e-3:  # put back with its damage cleared
                            kos += 1
                        elif gain > 1e-3:
                            if dealt:
                                self.damage_dealt += gain
                                self.hits += 1
                            else:
                                self.damage_taken += gain
                    elif w and not n:
                        kos += 1
                if dealt:
                    self.kos_dealt += kos
                    self.wiped_out = kos > 0 and (comeback or kos == sum(was))
                else:
                    self.kos_taken += kos
        self.last = now_obs

    def info(self) -> dict[str, Any]:
        """The entries of `info` this side adds: damage_dealt, damage_taken (floats), hits, kos_dealt,
        kos_taken (ints)."""
        return {"damage_dealt": self.damage_dealt, "damage_taken": self.damage_taken, "hits": self.hits,
                "kos_dealt": self.kos_dealt, "kos_taken": self.kos_taken}
