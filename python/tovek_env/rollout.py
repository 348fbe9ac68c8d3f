"""Rollouts: `steps` decisions of every game of a vector, each game played on its own with moves
drawn from an exported policy, into arrays laid out in one block of memory (`RolloutBlock`) that a
worker process can fill for the main process to read; `Rollout` is the copy a vector hands out."""
from __future__ import annotations

from typing import Any, Optional, Sequence

import numpy as np

from .group import Group
from .league import make_draw
from .policy import JsonPolicy

# An episode that ended in a rollout: (step, game, info).
Episode = tuple[int, int, dict[str, Any]]


# (name, dtype, shape) of each array of a block.
Fields = list[tuple[str, Any, tuple[int, ...]]]


def _arrays(target: Any, mapping: Any, fields: Fields) -> int:
    """Lays `fields` out in `mapping` (a buffer: a bytearray or an mmap) as attributes of `target`,
    each at a 64-byte boundary; returns the size in bytes (all it does when `mapping` is None)."""
    offset = 0
    for name, dtype, shape in fields:
        offset = (offset + 63) // 64 * 64
        if mapping is not None:
            setattr(target, name, np.ndarray(shape, dtype, buffer=mapping, offset=offset))
        offset += int(np.prod(shape)) * np.dtype(dtype).itemsize
    return offset


class RolloutBlock:
    """The shared arrays of one rollout of `steps` decisions in each of `num` games: per decision the
    observation the policy saw, the head outputs it drew and their log-probability, then what the
    game answered; an episode's last observation where one ended (the game was reset at once), and
    the observation each game waits on at the end. Shapes and dtypes (T steps, N games, S observed
    numbers, H heads):

        obs (T, N, S) float32, actions (T, N, H) int64, logp (T, N) float32, rewards (T, N) float64,
        terminated and truncated (T, N) uint8, final_obs (T, N, S) float32, last_obs (N, S) float32
    """

    obs: np.ndarray
    actions: np.ndarray
    logp: np.ndarray
    rewards: np.ndarray
    terminated: np.ndarray
    truncated: np.ndarray
    final_obs: np.ndarray
    last_obs: np.ndarray

    def __init__(self, mapping: Any, steps: int, num: int, obs_size: int, heads: int) -> None:
        self.mapping = mapping
        self.sizes = (steps, num, obs_size, heads)
        _arrays(self, mapping, self.fields(*self.sizes))

    @staticmethod
    def fields(steps: int, num: int, obs_size: int, heads: int) -> Fields:
        """The arrays' (name, dtype, shape), in the order they lie in the block."""
        return [("obs", np.float32, (steps, num, obs_size)), ("actions", np.int64, (steps, num, heads)),
                ("logp", np.float32, (steps, num)), ("rewards", np.float64, (steps, num)),
                ("terminated", np.uint8, (steps, num)), ("truncated", np.uint8, (steps, num)),
                ("final_obs", np.float32, (steps, num, obs_size)), ("last_obs", np.float32, (num, obs_size))]

    @classmethod
    def size(cls, steps: int, num: int, obs_size: int, heads: int) -> int:
        """The block's size in bytes."""
        return _arrays(None, None, cls.fields(steps, num, obs_size, heads))


def sampler(seed: int, game: int) -> np.random.Generator:
    """The random stream of game `game`'s policy draws for `seed`, the same in any process."""
    return np.random.default_rng([int(seed) % (1 << 63), int(game)])


def collect_into(group: Group, policy: JsonPolicy, samplers: Optional[Sequence[np.random.Generator]],
                 current: list[np.ndarray], steps: int, block: RolloutBlock, first: int,
                 league: Optional[dict[str, Any]] = None) -> list[Episode]:
    """Plays `steps` decisions in each game of `group` with actions drawn from `policy`, game j with
    `samplers[j]`, starting from the observations `current` (per game (S,) float32, updated as they
    go), into the rollout block's columns from `first` on. Returns the episodes that ended,
    [(step, game, info)]. With `league` (a `League.draw_table()`), every episode that starts draws
    its opponent from it, with the game's own random stream, and its info names that opponent."""
    if samplers is None:
        raise RuntimeError("collect() without a seed for the policy's draws")
    n = len(group.envs)
    if league is not None:
        for j, e in enumerate(group.envs):
            e.opponent_draw = make_draw(league, samplers[j])
    episodes: list[Episode] = []
    for t in range(steps):
        actions = []
        for j in range(n):
            a, logp = policy.sample(current[j], samplers[j])
            block.obs[t, first + j] = current[j]
            block.actions[t, first + j] = a
            block.logp[t, first + j] = logp
            actions.append(a)
        results = group.step(actions)
        for j, (obs, reward, terminated, truncated, info) in enumerate(results):
            g = first + j
            block.rewards[t, g] = reward
            block.terminated[t, g] = terminated
            block.truncated[t, g] = truncated
            if terminated or truncated:
                block.final_obs[t, g] = info.pop("final_observation")
                episodes.append((t, g, info))
            current[j] = obs
    block.last_obs[first:first + n] = current
    return episodes


class Rollout:
    """`steps` decisions of every game of a vector, each game played on its own: arrays of shape
    (steps, num_envs, ...) of the observation each decision was made on, the head outputs drawn
    (`actions`) with their log-probability (`logp`), the reward, `terminated` and `truncated`; where
    an episode ended its last observation is in `final_obs` (the next decision starts the new one);
    `last_obs` is what each game waits on after the rollout; `episodes` holds (step, game, info) of
    each episode that ended, info as `step` gives it (without its final observation).

    Shapes and dtypes (T steps, N games, S observed numbers, H heads): obs (T, N, S) float32,
    actions (T, N, H) int64, logp (T, N) float32, rewards (T, N) float64, terminated and truncated
    (T, N) bool, final_obs (T, N, S) float32, last_obs (N, S) float32."""

    obs: np.ndarray
    actions: np.ndarray
    logp: np.ndarray
    rewards: np.ndarray
    terminated: np.ndarray
    truncated: np.ndarray
    final_obs: np.ndarray
    last_obs: np.ndarray

    def __init__(self, block: RolloutBlock, episodes: list[Episode]) -> None:
        for name, _, _ in block.fields(*block.sizes):
            setattr(self, name, getattr(block, name).copy())
        self.terminated = self.terminated.astype(bool)
        self.truncated = self.truncated.astype(bool)
        self.episodes = episodes
