"""Many game processes in lockstep (`VectorTovekEnv`), spoken to from this process or from worker
processes (`workers.WorkerPool`)."""
from __future__ import annotations

import json
import os
from typing import Any, Literal, Mapping, Optional

import numpy as np

from .fighter import FIGHTER_MOVES, check_box_action, check_fighter_action
from .group import Group
from .policy import JsonPolicy
from .rollout import Rollout, RolloutBlock, collect_into, sampler
from .workers import WorkerPool, make_envs, pin as pin_to


def default_workers(num_envs: int) -> int:
    """Worker processes for `num_envs` games: none for one or two (one process is quickest there), else
    one for every three games, rounded up (a worker interleaves its games; more workers cost the main
    process more wake-ups than they save: 12 games stepped 4.95 times one game with 6 workers and
    5.44 times with 4, in runs on a quiet 15-core machine)."""
    return 0 if num_envs < 3 else (num_envs + 2) // 3


class VectorTovekEnv:
    """`num_envs` game processes stepped in lockstep: all actions go out before any states are read.
    An episode that ends is reset at once; its last observation is in info["final_observation"].

    `workers`: how many worker processes speak to the games (0: this process does; default: see
    `default_workers`), each for a contiguous group of them. `pin=C` keeps this process on core C and
    worker i with its games on core C + 1 + i (without workers, the games on core C beside this
    process; by default then one worker per game); meant for measurements on a machine with cores
    to spare. The games, their seeds and what they answer
    are the same either way; `envs` holds the `TovekEnv` objects only when workers is 0. The other
    keyword arguments are `TovekEnv`'s, for every game; game i is seeded `seed + i`.

    Observations come as one array (num_envs, stateSize) float32 ((N, 102) for the fighter), actions
    go in as (num_envs, 2) int64 move indices for the fighter (or anything `check_fighter_action`
    takes per game) and (num_envs, actionSize) numbers for other brains; rewards are (N,) float32,
    terminated and truncated (N,) bool, info a list of dicts, one per game."""

    def __init__(self, num_envs: int, seed: int = 0, workers: Optional[int] = None, pin: Optional[int] = None,
                 _factory: tuple[str, str] = ("tovek_env.game_env", "TovekEnv"), **kwargs: Any) -> None:
        if int(num_envs) < 1:
            raise ValueError("num_envs must be at least 1, got %r" % (num_envs,))
        self.num_envs = int(num_envs)
        self.seed_value = int(seed)
        if workers is None:  # pinned, each game gets a worker of its own on its own core
            workers = default_workers(self.num_envs) if pin is None else (0 if self.num_envs == 1 else self.num_envs)
        self.workers = int(workers)
        if not 0 <= self.workers:
            raise ValueError("workers must be 0 or more, got %r" % (workers,))
        self.workers = min(self.workers, self.num_envs)
        if self.workers and kwargs.get("record") is not None:
            raise ValueError("record= collects the wire bytes in this process: it needs workers=0")
        self.envs: list[Any] = []
        self._pool: Optional[WorkerPool] = None
        self.closed = False
        self._affinity: Optional[set[int]] = None
        cores = os.cpu_count() or 1
        if pin is not None:
            self._affinity = os.sched_getaffinity(0)
            os.sched_setaffinity(0, {int(pin) % cores})
        specs = [dict(kwargs, seed=seed + i, _connect=False) for i in range(self.num_envs)]
        described: list[dict[str, Any]]
        if self.workers == 0:
            envs: list[Any] = []
            try:
                envs.extend(make_envs(_factory, specs))
            except BaseException:
                Group(envs).close()
                raise
            self._group = Group(envs, connect=True)
            self.envs = envs
            described = self._group.describe()
            self.game_pids = [d["pid"] for d in described]
            if pin is not None:
                pin_to(self.game_pids, int(pin) % cores)
        else:
            self._pool = WorkerPool(_factory, specs, self.workers, pin)
            described = self._pool.described
            self.game_pids = self._pool.game_pids
        first = described[0]
        self.single_observation_space = first["observation_space"]
        self.single_action_space = first["action_space"]
        self._discrete = first["discrete"]
        self._brain = first["brain"]
        self._action_length = first["action_length"]
        self._obs_size = first["obs_size"]
        self._info_keys = [d["info_keys"] for d in described]
        self._was_reset = False
        # The policy draws' random streams, for collect() (True: the workers hold them).
        self._samplers: Optional[list[np.random.Generator]] | bool = None
        self._current: list[np.ndarray] = []  # without workers: the observation each game waits on
        self._rollout: Optional[RolloutBlock] = None

    def reset(self, seed: Optional[int] = None,
              options: Optional[dict[str, Any]] = None) -> tuple[np.ndarray, list[dict[str, Any]]]:
        """Resets every game (game i seeded `seed + i` when a seed is given); returns the
        observations, (num_envs, stateSize) float32, and one info per game."""
        seeds = None if seed is None else [seed + i for i in range(self.num_envs)]
        if self._pool is None:
            out = self._group.reset(seeds, options)
            self._current = [o for o, _ in out]
        else:
            out = self._pool.reset(seeds, options)
        self._was_reset = True
        return np.stack([o for o, _ in out]), [info for _, info in out]

    def collect(self, policy: str | Mapping[str, Any], steps: int, seed: Optional[int] = None,
                league: Optional[dict[str, Any]] = None) -> Rollout:
        """A rollout: every game plays `steps` decisions on its own, from where it is, with actions
        drawn from `policy` (what `export.policy_state` or `export.to_json` gives, or a file of it)
        and ended episodes reset at once; returns a `Rollout`. With workers, each worker plays its
        games and the vector waits once for the whole rollout instead of at every decision.

        Game i draws from its own random stream, seeded with (`seed`, i) when a seed is given and at
        the first collect (then with the vector's seed), and going on from collect to collect
        otherwise: the same seeds give the same rollouts, with or without workers."""
        if self.closed:
            raise RuntimeError("the vector is closed")
        if not self._discrete:
            raise ValueError("collect() draws fighter moves from a policy's heads; brain %s takes %d continuous "
                             "numbers" % (self._brain, self._action_length))
        if isinstance(policy, str):
            with open(policy) as f:
                policy = json.load(f)
        played = JsonPolicy(policy)  # a policy that cannot be read fails here, not in every worker
        if played.size != self._obs_size or len(played.heads) != self._action_length:
            raise ValueError("the policy takes %d numbers and has %d heads; the games give %d numbers and take %d "
                             "moves" % (played.size, len(played.heads), self._obs_size, self._action_length))
        if any(w.shape[0] != len(FIGHTER_MOVES) for w, _ in played.heads):
            raise ValueError("every head of the policy must have %d outputs, one per move, got %s"
                             % (len(FIGHTER_MOVES), [w.shape[0] for w, _ in played.heads]))
        steps = int(steps)
        if steps < 1:
            raise ValueError("collect() needs at least one step, got %r" % (steps,))
        if not self._was_reset:
            raise RuntimeError("collect() before reset(): call reset() first")
        if seed is None and self._samplers is None:
            seed = self.seed_value
        if self._pool is not None:
            self._samplers = True
            episodes = self._pool.collect(policy, steps, seed, self._action_length, league)
            assert self._pool.rollout is not None  # collect() made it
            return Rollout(self._pool.rollout, episodes)
        if seed is not None:
            self._samplers = [sampler(seed, g) for g in range(self.num_envs)]
        samplers = None if isinstance(self._samplers, bool) else self._samplers
        sizes = (steps, self.num_envs, self._obs_size, self._action_length)
        if self._rollout is None or self._rollout.sizes != sizes:
            self._rollout = RolloutBlock(bytearray(RolloutBlock.size(*sizes)), *sizes)
        episodes = collect_into(self._group, played, samplers, self._current, steps, self._rollout, 0, league)
        return Rollout(self._rollout, episodes)

    def _checked_actions(self, actions: Any) -> np.ndarray:
        """The actions as one array of the workers' type, each checked as the game's env checks it:
        (num_envs, 2) int64 for moves, (num_envs, actionSize) float64 for other brains."""
        a: Optional[np.ndarray]
        if isinstance(actions, np.ndarray):
            a = actions
        else:
            actions = list(actions)
            if len(actions) != self.num_envs:
                raise ValueError("step() needs one action per env (%d), got %d" % (self.num_envs, len(actions)))
            try:
                a = np.asarray(actions)
            except ValueError:
                a = None
        if a is not None and len(a) != self.num_envs:
            raise ValueError("step() needs one action per env (%d), got %d" % (self.num_envs, len(a)))
        shape = (self.num_envs, self._action_length)
        if self._discrete:
            if a is not None and a.shape == shape and a.dtype.kind in "iu" and a.min() >= 0 \
                    and a.max() < len(FIGHTER_MOVES):
                return a.astype(np.int64, copy=False)
            # Anything else is checked one by one, for the message an env would give.
            return np.array([check_fighter_action(x) for x in (a if a is not None else actions)], np.int64)
        if a is not None and a.shape == shape and a.dtype.kind in "iuf" and np.all(np.isfinite(a)):
            return a.astype(np.float64, copy=False)
        return np.array([check_box_action(x, self._action_length, self._brain) for x in
                         (a if a is not None else actions)], np.float64)

    def step(self, actions: Any) -> tuple[np.ndarray, np.ndarray, np.ndarray, np.ndarray, list[dict[str, Any]]]:
        """One decision of every game: observations (num_envs, stateSize) float32, rewards (N,)
        float32, terminated and truncated (N,) bool, one info per game. An episode that ends is
        reset at once; its last observation is in info["final_observation"]."""
        if self._pool is None:
            actions = list(actions)
            if len(actions) != self.num_envs:
                raise ValueError("step() needs one action per env (%d), got %d" % (self.num_envs, len(actions)))
            results = self._group.step(actions)
            self._current = [r[0] for r in results]
            obs = np.stack([r[0] for r in results])
            rewards = np.array([r[1] for r in results], dtype=np.float32)
            terminated = np.array([r[2] for r in results])
            truncated = np.array([r[3] for r in results])
            return obs, rewards, terminated, truncated, [r[4] for r in results]
        block = self._pool.block
        block.actions[:] = self._checked_actions(actions)
        extras = self._pool.step()
        obs = block.obs.copy()
        rewards = block.rewards.astype(np.float32)
        terminated = block.terminated.astype(bool)
        truncated = block.truncated.astype(bool)
        keys = self._info_keys[0]
        infos = [{k: (int(v) if whole else v) for (k, whole), v in zip(keys, values)}
                 for values in block.info[:, :len(keys)].tolist()]
        for g, entries in extras.items():
            infos[g].update(entries)
        return obs, rewards, terminated, truncated, infos

    def close(self) -> None:
        """Ends every game (and the worker processes)."""
        if self.closed:
            return
        self.closed = True
        if self._pool is not None:
            self._pool.close()
        elif hasattr(self, "_group"):
            self._group.close()
        if self._affinity is not None:
            os.sched_setaffinity(0, self._affinity)

    def __del__(self) -> None:
        try:
            self.close()
        except Exception:
            pass

    def __enter__(self) -> VectorTovekEnv:
        return self

    def __exit__(self, *exc: object) -> Literal[False]:

        self.close()
        return False
