"""Many Arena games in this process (`NativeVectorEnv`), stepped by the extension `tovek_env._native`
on a pool of threads with the interpreter lock released: no sockets, no JSON, no Python per game.

The games are those of the socket's Arena: for the same seeds and actions the observations, rewards
and done flags are the same bit for bit (`tests/test_native.py` holds them side by side).
"""
from __future__ import annotations

import json
import math
import os
import shutil
import tempfile
from types import ModuleType
from typing import TYPE_CHECKING, Any, Callable, Literal, Mapping, Optional, Sequence, TypeVar, Union

import numpy as np

from .env import FIGHTER_MOVES, FIGHTER_STATE_SIZE, Rollout
from .spaces import Box, MultiDiscrete

if TYPE_CHECKING:
    from .rollout import RolloutBlock

_T = TypeVar("_T")
# What step() and recv() give: obs, rewards, terminated, truncated, info.
Answers = tuple[np.ndarray, np.ndarray, np.ndarray, np.ndarray, dict[str, Any]]

OPPONENTS = ("cpu", "idle", "self")
MODES = ("doubles", "singles")
POLICY_MAX = 1000000  # the highest "opponentPolicy" the Arena takes
INFO_KEYS = ("agent_id", "step", "damage_dealt", "damage_taken", "hits", "kos_dealt", "kos_taken")


class NativeGameError(RuntimeError):
    """A failure inside one game; `env_index` names it. The other games' answers stand, and the next
    `reset()` starts the failed game afresh."""

    def __init__(self, message: str, env_index: int) -> None:
        super().__init__(message)
        self.env_index = env_index


def load_extension() -> ModuleType:
    """The extension module, or an ImportError that says how to get it."""
    try:
        from . import _native
    except ImportError as e:
        raise ImportError("the native environment needs the extension tovek_env._native, which the game's build "
                          "makes (scripts/test or cmake --build build; it needs Debian's pybind11-dev and "
                          "python3-dev) and looks for in build/python/tovek_env or $TOVEK_BUILD_DIR (%s)" % e) from None
    return _native


def policy_text(value: Any) -> str:
    """A policy as JSON text for the extension: float arrays with nine significant digits, which read
    back to the same float32 numbers (with no double rounding on the way: nine digits lie far
    closer to the number than half its spacing), in a fraction of what json takes to write every
    float in full."""
    if isinstance(value, np.ndarray):
        flat = value.ravel().tolist()
        if value.dtype.kind == "f":
            if not np.isfinite(value).all():
                raise ValueError("the policy holds numbers that are not finite (NaN or infinity)")
            return "[" + ",".join(["%.9g"] * len(flat)) % tuple(flat) + "]"
        return json.dumps(flat)
    if isinstance(value, dict):
        return "{" + ",".join(json.dumps(str(k)) + ":" + policy_text(v) for k, v in value.items()) + "}"
    if isinstance(value, (list, tuple)):
        return "[" + ",".join(policy_text(v) for v in value) + "]"
    if isinstance(value, (np.generic,)):
        return json.dumps(value.item())
    return json.dumps(value)


def usable_cores() -> int:
    """The cores this process may run on (its affinity, which taskset narrows), not the machine's:
    the pool's threads spin between calls, and more of them than cores only take turns."""
    try:
        return max(1, len(os.sched_getaffinity(0)))
    except (AttributeError, OSError):
        return os.cpu_count() or 1


def _whole(name: str, value: Any, low: Optional[int] = None, allow_none: bool = False) -> Any:
    if value is None and allow_none:
        return None
    if isinstance(value, bool) or not isinstance(value, (int, np.integer)):
        raise TypeError("%s must be a whole number, got %r" % (name, value))
    value = int(value)
    if low is not None and value < low:
        raise ValueError("%s must be at least %d, got %d" % (name, low, value))
    return value


class NativeVectorEnv:
    """`num_envs` Arena games in this process, on `num_threads` threads (default: one per game up to
    the cores the process may run on). Observations (102 float32), actions (`MultiDiscrete([18, 18])`: Jony's and
    Kross's move), rewards, `terminated`/`truncated` and the info keys are those of
    `VectorTovekEnv`; game i is seeded `seed + i`. With `opponent="self"` both sides learn: every
    array gets a side axis (port 0 first) and actions are `(num_envs, 2, 2)`.

    Autoreset "next_step" (`metadata["autoreset_mode"]`): the step that ends an episode returns its
    last observation; the next step of that game ignores its actions, starts the next episode and
    returns its first observation with reward 0 and no end.

    The arrays returned are views of the environment's own buffers, overwritten by its next call:
    copy what you keep. `info` is a dict of arrays (one row per game) with the keys of
    `VectorTovekEnv`'s info; "episode" ({"r", "l"}) and "won" hold the ended episodes' figures where
    the mask "_episode" is true.

    With `opponent="cpu"` or `"idle"`, each game's opponent may change from episode to episode:
    `set_opponents` names the next episode's of some games, and `collect(..., league=table)` has
    every episode that starts in the rollout draw its own from a league's table. A policy opponent k
    plays `<opponent_policies>/k.json` on the opponent's fighters. `mode="singles"` starts each
    episode with one fighter a side (a list gives each game its own mode); `reaction_delay`
    (milliseconds) has the learner decide on what it saw that long before.

    Shapes and dtypes, one side (N games): obs (N, 102) float32, actions (N, 2) int64, rewards (N,)
    float32, terminated and truncated (N,) bool, info arrays (N,); with two sides each gets a side
    axis after the game's: obs (N, 2, 102), actions (N, 2, 2), rewards (N, 2)."""

    metadata: dict[str, Any] = {"autoreset_mode": "next_step", "render_modes": []}

    def __init__(self, num_envs: int, num_threads: Optional[int] = None, opponent: str = "cpu", cpu_level: int = 1,
                 frame_skip: int = 3, seed: int = 0, ko_reward: Optional[float] = None,
                 max_episode_steps: Optional[int] = 1000, batch_size: Optional[int] = None,
                 scene: str = "Arena", mode: Union[None, str, Sequence[str]] = None, reaction_delay: int = 0,
                 opponent_policies: Optional[str] = None) -> None:
        self.closed = True
        self.num_envs = _whole("num_envs", num_envs, 1)
        if num_threads is None:
            num_threads = min(self.num_envs, usable_cores())
        self.num_threads = _whole("num_threads", num_threads, 1)
        if opponent not in OPPONENTS:
            raise ValueError("opponent must be one of %s, got %r" % (", ".join(OPPONENTS), opponent))
        cpu_level = _whole("cpu_level", cpu_level, 1)
        if cpu_level > 5:
            raise ValueError("cpu_level must be 1 to 5, got %d" % cpu_level)
        frame_skip = _whole("frame_skip", frame_skip, 0)
        self.seed_value = _whole("seed", seed, 0)
        if ko_reward is not None:
            if isinstance(ko_reward, bool) or not isinstance(ko_reward, (int, float, np.number)) or \
                    not math.isfinite(ko_reward) or ko_reward <= 0:
                raise ValueError("ko_reward must be a finite number above 0 or None, got %r" % (ko_reward,))
            ko_reward = float(ko_reward)
        max_episode_steps = _whole("max_episode_steps", max_episode_steps, 1, allow_none=True)
        modes = []
        if isinstance(mode, (list, tuple)):
            if len(mode) != self.num_envs or any(m not in MODES for m in mode):
                raise ValueError("mode as a list names one of %s for each of the %d games, got %r"
                                 % (", ".join(MODES), self.num_envs, mode))
            modes, mode = list(mode), None
        elif mode is not None and mode not in MODES:
            raise ValueError("mode must be one of %s or None, got %r" % (", ".join(MODES), mode))
        reaction_delay = _whole("reaction_delay", reaction_delay, 0)
        if reaction_delay > 2000:
            raise ValueError("reaction_delay must be 0 to 2000 milliseconds, got %d" % reaction_delay)
        if opponent_policies is not None:
            if not isinstance(opponent_policies, str) or not os.path.isdir(opponent_policies):
                raise ValueError("opponent_policies must be a folder of policy files, got %r" % (opponent_policies,))
            opponent_policies = os.path.abspath(opponent_policies)
        self.opponent_policies = opponent_policies
        self.batch_size = self.num_envs if batch_size is None else _whole("batch_size", batch_size, 1)
        if self.batch_size > self.num_envs:
            raise ValueError("batch_size must be at most num_envs (%d), got %d" % (self.num_envs, self.batch_size))
        native = load_extension()
        self._error_type = native.GameError
        self.opponent = opponent
        self.sides = 2 if opponent == "self" else 1
        self.single_observation_space = Box(-np.inf, np.inf, (FIGHTER_STATE_SIZE,), np.float32)
        self.single_action_space = MultiDiscrete([len(FIGHTER_MOVES)] * 2)
        self._dir = tempfile.mkdtemp(prefix="tovek-native-")
        try:
            self._vec = native.Vector(opponent=opponent, cpu_level=cpu_level, frame_skip=frame_skip,
                                      ko_reward=ko_reward, max_episode_steps=max_episode_steps or 0,
                                      num_envs=self.num_envs, num_threads=self.num_threads,
                                      batch_size=self.batch_size, seed=self.seed_value, data_dir=self._dir,
                                      scene=scene, mode=mode or "", reaction_delay_ms=reaction_delay,
                                      opponent_policies=opponent_policies or "", modes=modes)
        except BaseException:
            shutil.rmtree(self._dir, ignore_errors=True)
            raise
        self.closed = False
        self._made: dict[Any, Any] = {}
        views = self._vec.views()
        self._all = self._shape(views["all"])
        self._batch = self._shape(views["batch"])
        self._batch_ids = views["batch"]["env_id"]
        self._was_reset = False
        self._drawn = False  # collect() has seeded its draws
        self._rollout: Optional[RolloutBlock] = None
        self._policy_text: Optional[tuple[Any, str]] = None  # (the policy last played, its text)
        self._opponent_names: dict[tuple[int, int], str] = {}  # (level, policy) -> a league's name for it

    def _shape(self, v: Mapping[str, np.ndarray]) -> dict[str, Any]:
        """The answer arrays as this vector gives them: bool flags, the side axis only with two sides."""
        def side(a: np.ndarray) -> np.ndarray:
            return a if self.sides == 2 else a[:, 0]
        out: dict[str, Any] = {"obs": side(v["obs"]), "reward": side(v["reward"]),
                               "terminated": side(v["terminated"].view(bool)),
                               "truncated": side(v["truncated"].view(bool))}
        info: dict[str, Any] = {k: side(v[k]) for k in INFO_KEYS}
        info["episode"] = {"r": side(v["episode_return"]), "l": side(v["episode_length"])}
        info["_episode"] = side(v["ended"].view(bool))
        info["won"] = side(v["won"].view(bool))
        info["_won"] = info["_episode"]
        out["info"] = info
        return out

    def _rows(self, answers: dict[str, Any], k: Optional[int] = None) -> Answers:
        """The answer arrays (the first k rows), made once per k: the views stay valid."""
        key = (id(answers), k)
        made = self._made.get(key)
        if made is None:
            def cut(a: np.ndarray) -> np.ndarray:
                return a if k is None else a[:k]
            info = {name: (cut(value) if not isinstance(value, dict) else {n: cut(x) for n, x in value.items()})
                    for name, value in answers["info"].items()}
            made = self._made[key] = (cut(answers["obs"]), cut(answers["reward"]), cut(answers["terminated"]),
                                      cut(answers["truncated"]), info)
        return made

    def _call(self, f: Callable[..., _T], *args: Any) -> _T:
        if self.closed:
            raise RuntimeError("the environment is closed")
        try:
            return f(*args)
        except self._error_type as e:
            raise NativeGameError(str(e), e.env_index) from None

    # -- checks --
    def _moves(self, actions: Any, count: int, what: str) -> np.ndarray:
        """The actions as a contiguous int64 array of shape (count, sides, 2), every value a move."""
        shape = (count, 2) if self.sides == 1 else (count, 2, 2)
        if type(actions) is np.ndarray and actions.dtype == np.int64 and actions.shape == shape:
            # The common case, as a sampler gives it: the extension checks the values itself.
            return np.ascontiguousarray(actions)
        try:
            a = np.asarray(actions)
        except (ValueError, TypeError) as e:
            raise ValueError("%s: the actions must be an array of shape %s, got %r (%s)" % (what, shape, actions, e))
        if a.shape != shape:
            raise ValueError("%s: the actions must have the shape %s (one pair of moves%s per game), got %s"
                             % (what, shape, " per side" if self.sides == 2 else "", a.shape))
        if a.dtype.kind == "f":
            if not np.all(np.isfinite(a)):
                raise ValueError("%s: the actions hold numbers that are not finite (NaN or infinity)" % what)
            if not np.all(np.mod(a, 1) == 0):
                raise ValueError("%s: the actions are move indices, whole numbers, got fractions" % what)
        elif a.dtype.kind not in "iu":
            raise TypeError("%s: the actions are move indices (integers), got an array of %s" % (what, a.dtype))
        if a.size and (a.min() < 0 or a.max() >= len(FIGHTER_MOVES)):
            bad = np.argwhere((a < 0) | (a >= len(FIGHTER_MOVES)))[0]
            raise ValueError("%s: move indices lie in 0..%d, got %r at %s" % (what, len(FIGHTER_MOVES) - 1,
                                                                              a[tuple(bad)].item(), tuple(bad)))
        return np.ascontiguousarray(a, dtype=np.int64)

    def _ready(self, what: str) -> None:
        if self.closed:
            raise RuntimeError("the environment is closed")
        if not self._was_reset:
            raise RuntimeError("%s before reset(): call reset() first" % what)

    # -- the interface --
    def reset(self, seed: Optional[int] = None,
              options: Optional[Mapping[str, Any]] = None) -> tuple[np.ndarray, dict[str, Any]]:
        """Every game starts a new episode: game i seeded `seed + i` (the first reset without a seed
        uses the vector's). Returns the observations and info."""
        if options is not None:
            raise ValueError("reset() takes no options in the native environment, got %r" % (options,))
        seed = _whole("seed", seed, 0, allow_none=True)
        seeds: list[Optional[int]] = ([None] * self.num_envs if seed is None
                                      else [seed + i for i in range(self.num_envs)])
        if self.closed:
            raise RuntimeError("the environment is closed")
        if self._vec.pending_count():
            raise RuntimeError("reset() while games sent with send() are out: recv() them first")
        self._call(self._vec.reset, seeds)
        self._was_reset = True
        obs, _, _, _, info = self._rows(self._all)
        return obs, info

    def step(self, actions: Any) -> Answers:
        """One decision of every game; returns obs, rewards, terminated, truncated, info."""
        self._ready("step()")
        if self._vec.pending_count():
            raise RuntimeError("step() while games sent with send() are out: recv() them first")
        try:
            self._call(self._vec.step, self._moves(actions, self.num_envs, "step()"))
        except ValueError as e:
            raise ValueError(str(e)) from None
        return self._rows(self._all)

    def send(self, actions: Any, env_ids: Any = None) -> None:
        """Hands one decision to each game of `env_ids` (default: every game), which play it on the
        pool while this thread goes on; `recv()` collects them."""
        self._ready("send()")
        ids = np.arange(self.num_envs) if env_ids is None else np.asarray(env_ids)
        if ids.ndim != 1 or ids.dtype.kind not in "iu":
            raise TypeError("send(): env_ids must be a list of game indices, got %r" % (env_ids,))
        # Unknown, repeated and pending ids are refused by the extension, before anything is queued.
        if ids.size and (ids.min() < -2 ** 31 or ids.max() >= 2 ** 31):
            raise ValueError("send(): unknown env ids %s (the games are 0..%d)" % (ids.tolist(), self.num_envs - 1))
        moves = self._moves(actions, len(ids), "send()")
        try:
            self._call(self._vec.send, moves, np.ascontiguousarray(ids, dtype=np.int32))
        except ValueError as e:
            raise ValueError(str(e)) from None

    def recv(self) -> tuple[np.ndarray, np.ndarray, np.ndarray, np.ndarray, dict[str, Any], np.ndarray]:
        """The first `batch_size` games sent to finish (every one still out, when fewer are): obs,
        rewards, terminated, truncated, info and their env ids, row by row."""
        self._ready("recv()")
        k = self._call(self._vec.recv)
        return self._rows(self._batch, k) + (self._ids(k),)

    def _ids(self, k: int) -> np.ndarray:
        key = ("ids", k)
        if key not in self._made:
            self._made[key] = self._batch_ids[:k]
        return self._made[key]

    # -- opponents --
    def _opponent(self, spec: Any, what: str) -> tuple[int, int]:
        """(level, policy) of an opponent named by its reset parameters ("opponentLevel" 0 idle or 1 to
        5, "opponentPolicy" -1 none or k: <opponent_policies>/k.json), alone or as a league's choice
        ({"name", "parameters"})."""
        if isinstance(spec, dict) and "parameters" in spec:
            spec = spec["parameters"]
        if not isinstance(spec, dict) or not spec or set(spec) - {"opponentLevel", "opponentPolicy"}:
            raise ValueError("%s: an opponent is a dict of \"opponentLevel\" (0 idle, 1 to 5 the CPU) and "
                             "\"opponentPolicy\" (-1 none, k a policy file), got %r" % (what, spec))

        def whole(key: str, default: int, low: int, high: int) -> int:
            v = spec.get(key, default)
            if isinstance(v, bool) or not isinstance(v, (int, float, np.integer, np.floating)) or \
                    not math.isfinite(v) or v != int(v) or not low <= v <= high:
                raise ValueError("%s: \"%s\" must be a whole number from %d to %d, got %r" % (what, key, low, high, v))
            return int(v)
        level = whole("opponentLevel", 1, 0, 5)
        policy = whole("opponentPolicy", -1, -1, POLICY_MAX)
        if self.opponent == "self":
            raise ValueError("%s: the opponent of a self-play vector is the other side; it cannot be chosen" % what)
        if policy >= 0:
            if self.opponent_policies is None:
                raise ValueError("%s: the policy opponent %d needs opponent_policies, the folder of its file"
                                 % (what, policy))
            path = os.path.join(self.opponent_policies, "%d.json" % policy)
            if not os.path.isfile(path):
                raise ValueError("%s: the policy opponent %d has no file %s" % (what, policy, path))
        return level, policy

    def set_opponents(self, opponents: Any, env_ids: Optional[Sequence[int]] = None) -> None:
        """The opponent of the next episode of each game of `env_ids` (default: every game), whichever
        reset starts it: `reset()`, or the step after an end. `opponents` is one opponent for all of
        them or a list, one per game; later episodes keep it until another is set or drawn."""
        if self.closed:
            raise RuntimeError("the environment is closed")
        ids = list(range(self.num_envs)) if env_ids is None else [_whole("env id", i, 0) for i in env_ids]
        bad = [i for i in ids if i >= self.num_envs]
        if bad:
            raise ValueError("set_opponents(): unknown env ids %s (the games are 0..%d)" % (bad, self.num_envs - 1))
        if not isinstance(opponents, (list, tuple)):
            opponents = [opponents] * len(ids)
        opponents = list(opponents)
        if len(opponents) != len(ids):
            raise ValueError("set_opponents(): %d opponents for %d games" % (len(opponents), len(ids)))
        chosen = [self._opponent(o, "set_opponents()") for o in opponents]
        if self._vec.pending_count():
            raise RuntimeError("set_opponents() while games sent with send() are out: recv() them first")
        self._vec.set_opponents(ids, chosen)

    def opponent_of(self, env_id: int) -> Optional[str]:
        """The name of game `env_id`'s current opponent ("cpu3", "idle", a league's name for it,
        "policyK"), or None when none was set or drawn (the scene's own)."""
        level, policy = self._vec.opponent_of(_whole("env id", env_id, 0))
        return self._opponent_name(level, policy)

    def _opponent_name(self, level: int, policy: int) -> Optional[str]:
        if level < 0:
            return None
        name = self._opponent_names.get((level, policy))
        if name is None:
            name = "policy%d" % policy if policy >= 0 else "idle" if level == 0 else "cpu%d" % level
        return name

    def _league(self, league: Any) -> tuple[list[tuple[int, int]], list[float]]:
        """The table's choices as (level, policy) and its weights summed up, checked."""
        choices, weights = (league.get("choices"), league.get("weights")) if isinstance(league, dict) else (None, None)
        if not isinstance(choices, list) or weights is None or not choices or len(choices) != len(weights):
            raise ValueError("an opponent table needs as many non-negative weights as choices, got %r" % (league,))
        w = np.asarray(weights, dtype=float)
        if not np.all(np.isfinite(w)) or w.min() < 0 or not w.sum() > 0:
            raise ValueError("an opponent table needs as many non-negative weights as choices, got %r" % (league,))
        pairs = [self._opponent(c, "the league's opponent %d" % k) for k, c in enumerate(choices)]
        for c, pair in zip(choices, pairs):
            if isinstance(c, dict) and "name" in c:
                self._opponent_names[pair] = str(c["name"])
        cumulative = np.cumsum(w / w.sum())
        cumulative[-1] = 1.0
        return pairs, cumulative.tolist()

    def collect(self, policy: Union[str, Mapping[str, Any]], steps: int, seed: Optional[int] = None,
                league: Optional[Mapping[str, Any]] = None) -> Rollout:
        """A rollout as `VectorTovekEnv.collect` gives it: every game plays `steps` decisions with moves
        drawn from `policy` (what `export.policy_state` or `export.to_json` gives, or a file of it),
        evaluated in the games' threads; ended episodes reset at once. Game i draws from its own
        stream, seeded with (`seed`, i) when a seed is given and at the first call (then with the
        vector's seed), going on from call to call otherwise. With `league` (`League.draw_table()`),
        every episode that starts in the rollout draws its opponent from the table with the game's
        stream, and the info of an ended episode names its "opponent"."""
        from .policy import JsonPolicy
        from .workers import RolloutBlock
        self._ready("collect()")
        if self.sides != 1:
            raise ValueError("collect() plays one side; with opponent='self' step both sides yourself")
        if isinstance(policy, str):
            with open(policy) as f:
                policy = json.load(f)
        played = JsonPolicy(policy)
        if played.size != FIGHTER_STATE_SIZE or len(played.heads) != 2 or \
                any(w.shape[0] != len(FIGHTER_MOVES) for w, _ in played.heads):
            raise ValueError("the policy takes %d numbers and has heads of %s outputs; the games give %d numbers and "
                             "take two moves of %d" % (played.size, [w.shape[0] for w, _ in played.heads],
                                                       FIGHTER_STATE_SIZE, len(FIGHTER_MOVES)))
        steps = _whole("steps", steps, 1)
        seed = _whole("seed", seed, 0, allow_none=True)
        if self._vec.pending_count():
            raise RuntimeError("collect() while games sent with send() are out: recv() them first")
        table = self._league(league) if league is not None else None
        if seed is None and not self._drawn:
            seed = self.seed_value
        self._drawn = True
        sizes = (steps, self.num_envs, FIGHTER_STATE_SIZE, 2)
        if self._rollout is None or self._rollout.sizes != sizes:
            self._rollout = RolloutBlock(bytearray(RolloutBlock.size(*sizes)), *sizes)
        b = self._rollout
        if self._policy_text is None or self._policy_text[0] is not policy:
            self._policy_text = (policy, policy_text(policy))
        self._vec.set_league(*(table if table is not None else (None, [])))
        ended = self._call(self._vec.collect, self._policy_text[1], seed, b.obs, b.actions, b.logp, b.rewards,
                           b.terminated, b.truncated, b.final_obs, b.last_obs)
        episodes = []
        for t, g, agent, length, dealt, taken, ret, hits, kos_dealt, kos_taken, won, level, against in ended:
            info = {"agent_id": agent, "step": length, "damage_dealt": dealt, "damage_taken": taken,
                    "hits": hits, "kos_dealt": kos_dealt, "kos_taken": kos_taken,
                    "episode": {"r": ret, "l": length}, "won": won}
            name = self._opponent_name(level, against)
            if name is not None:
                info["opponent"] = name
            episodes.append((t, g, info))
        episodes.sort(key=lambda e: (e[0], e[1]))
        return Rollout(b, episodes)

    def close(self) -> None:
        """Ends the games and removes their data folder."""
        if self.closed:
            return
        self.closed = True
        self._vec = None  # the games end their runs as at a trainer's QUIT
        # The views hold the games' buffers: dropped here, so that the games go with the extension's vector.
        self._all, self._batch, self._batch_ids, self._made = {}, {}, np.empty(0, np.int32), {}
        shutil.rmtree(self._dir, ignore_errors=True)

    def __del__(self) -> None:
        try:
            self.close()
        except Exception:
            pass

    def __enter__(self) -> NativeVectorEnv:
        return self

    def __exit__(self, *exc: object) -> Literal[False]:

        self.close()
        return False
