"""Both sides learn (`SelfPlayTovekEnv`): the Arena with `--opponent self` puts two agents on one
brain, and this wrapper hands them out as a parallel multi-agent interface."""
from __future__ import annotations

from typing import Any, Callable, Mapping, Optional, TypeVar

import numpy as np

from .game_env import TovekEnv
from .protocol import ProtocolError

_T = TypeVar("_T")


class SelfPlayTovekEnv:
    """Both sides learn: the Arena with `--opponent self` puts two agents on one brain, port 0's first.
    A parallel multi-agent interface: dicts keyed by "port_0" and "port_1". Keyword arguments are
    `TovekEnv`'s (opponent defaults to "self"); per agent an observation is (102,) float32 and an
    action two move indices (Jony's, Kross's) as `TovekEnv` takes them."""

    possible_agents = ("port_0", "port_1")

    def __init__(self, **kwargs: Any) -> None:
        kwargs.setdefault("opponent", "self")
        self.env = TovekEnv(**kwargs)
        self.agents = list(self.possible_agents)
        self._spaces = (self.env.observation_space, self.env.action_space)

    def observation_space(self, agent: str) -> Any:
        """The observation space of `agent` ("port_0" or "port_1")."""
        self._check(agent)
        return self._spaces[0]

    def action_space(self, agent: str) -> Any:
        """The action space of `agent` ("port_0" or "port_1")."""
        self._check(agent)
        return self._spaces[1]

    def _check(self, agent: str) -> None:
        if agent not in self.possible_agents:
            raise KeyError("unknown agent %r; the agents are %s" % (agent, list(self.possible_agents)))

    def _count(self) -> int:
        return len(self.env._message()["agents"])

    def reset(self, seed: Optional[int] = None, options: Optional[Mapping[str, Any]] = None
              ) -> tuple[dict[str, np.ndarray], dict[str, dict[str, Any]]]:
        """Starts an episode for both agents; returns their observations and infos."""
        self.env.reset(seed, options)
        if self._count() < 2:
            raise ProtocolError("self-play needs two agents on brain %s, the game has %d (is the opponent 'self'?)"
                                % (self.env.brain, self._count()))
        self.agents = list(self.possible_agents)
        return self._all(lambda i: self.env._observation(i)), self._all(self.env._info)

    def step(self, actions: Mapping[str, Any]) -> tuple[dict[str, np.ndarray], dict[str, float], dict[str, bool],
                                                        dict[str, bool], dict[str, dict[str, Any]]]:
        """Both agents' decision: per agent observation, reward, terminated, truncated and info."""
        for a in self.possible_agents:
            if a not in actions:
                raise KeyError("step() needs an action for %s" % a)
        e = self.env
        e._send_step(actions["port_0"], {1: actions["port_1"]})
        _, _, _, truncated, _ = e._recv_step()
        obs = self._all(e._observation)
        rewards = self._all(e._reward)
        dones = self._all(e._done)
        ended = any(dones.values()) or truncated
        terminations = {a: ended and not truncated for a in self.possible_agents}
        truncations = {a: truncated for a in self.possible_agents}
        e._need_reset = ended
        infos = self._all(e._info)
        if ended:
            self.agents = []
        return obs, rewards, terminations, truncations, infos

    def _all(self, f: Callable[[int], _T]) -> dict[str, _T]:
        return {a: f(i) for i, a in enumerate(self.possible_agents)}

    def close(self) -> None:
        """Ends the game."""

        self.env.close()
