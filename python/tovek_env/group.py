"""Games stepped together in one process (`Group`): the in-process vector's games, and each worker
process's share of a vector's games."""
from __future__ import annotations

from typing import Any, Callable, Optional, Sequence, TypeVar

import numpy as np

from .game_env import TovekEnv

_T = TypeVar("_T")
# What a step of a game gives: observation, reward, terminated, truncated, info.
StepResult = tuple[np.ndarray, float, bool, bool, dict[str, Any]]


class Group:
    """Games stepped together in one process: every game gets its command before any is waited
    on, so that their answers overlap. Ended episodes are reset at once."""

    def __init__(self, envs: list[TovekEnv], connect: bool = False) -> None:
        self.envs = envs
        try:
            if connect:
                for e in envs:
                    e._connect()
        except BaseException:
            self.close()
            raise

    def describe(self) -> list[dict[str, Any]]:
        """What the main process needs to know of each game, for a worker to tell it: its spaces,
        obs_size, whether its actions are moves ("discrete"), action_length, info_keys (see
        `game_env.INFO_NUMBERS`), brain, and its process's pid and exe."""
        out = []
        for e in self.envs:
            out.append({"observation_space": e.observation_space, "action_space": e.action_space,
                        "obs_size": e.observation_space.shape[0], "discrete": e.moves is not None,
                        "action_length": 2 if e.moves is not None else e.action_space.shape[0],
                        "info_keys": e._info_numbers(), "brain": e.brain, "pid": e.pid, "exe": e.exe})
        return out

    def reset(self, seeds: Optional[Sequence[Optional[int]]] = None,
              options: Optional[dict[str, Any]] = None) -> list[tuple[np.ndarray, dict[str, Any]]]:
        """Resets every game (game i seeded `seeds[i]`); per game its observation and info."""
        for i, e in enumerate(self.envs):
            e._send_reset(None if seeds is None else seeds[i], options)
        return [self._at(i, e._recv_reset) for i, e in enumerate(self.envs)]

    def step(self, actions: Sequence[Any] | np.ndarray) -> list[StepResult]:
        """One decision of every game (game i plays `actions[i]`); per game what `TovekEnv.step`
        gives, an ended episode reset at once: the new episode's first observation in place of the
        last one, which is in info["final_observation"], and the reset's info in info["reset_info"]."""
        prepared = [self._at(i, e._step_actions, a) for i, (e, a) in enumerate(zip(self.envs, actions))]
        for i, e in enumerate(self.envs):
            self._at(i, e.session.send_step_command)
        for i, (e, a) in enumerate(zip(self.envs, prepared)):
            self._at(i, e.session.send_actions, a)
        results = [self._at(i, e._recv_step) for i, e in enumerate(self.envs)]
        ended = [i for i, r in enumerate(results) if r[2] or r[3]]
        for i in ended:
            self._at(i, self.envs[i]._send_reset)
        for i in ended:
            obs, info = results[i][0], results[i][4]
            info["final_observation"] = obs
            new_obs, reset_info = self._at(i, self.envs[i]._recv_reset)
            info["reset_info"] = reset_info
            results[i] = (new_obs,) + results[i][1:]
        return results

    @staticmethod
    def _at(i: int, f: Callable[..., _T], *args: Any) -> _T:
        try:
            return f(*args)
        except Exception as e:
            setattr(e, "env_index", i)  # which game of the group, for the message in the main process
            raise

    def close(self) -> None:
        """Ends every game, asking them all to quit first so that they wind down together."""

        for e in self.envs:  # all at once, so that they wind down together
            if not e.closed:
                e._ask_to_quit()
        for e in self.envs:
            e.close()
