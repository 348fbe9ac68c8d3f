"""One game process as an environment (`TovekEnv`): its launch, its session and the agent it drives.

It works for any brain shape the game announces. The fighter's brain (102 states, two continuous
numbers: Jony's and Kross's action) gets two discrete heads over the moves that act on a fighter,
and its info gives damage and knock-outs; other brains get a box of their raw numbers.
"""
from __future__ import annotations

import shutil
import tempfile
from typing import Any, Callable, Mapping, Optional, Sequence

import numpy as np

from .fighter import FIGHTER_MOVES, Side, check_box_action, check_fighter_action, is_fighter_brain
from .protocol import GameProcess, ProtocolError, Session, find_binary
from .spaces import Box, Env, MultiDiscrete

# The info entries of a step that are numbers, with whether each is a whole number: what a worker
# sends of every step's info in its shared block. Other brains than the fighter's have the first two.
INFO_NUMBERS = (("agent_id", True), ("step", True), ("damage_dealt", False), ("damage_taken", False),
                ("hits", True), ("kos_dealt", True), ("kos_taken", True))


def launch_args(scene: str, seed: int, fps: int, frame_skip: Optional[int], opponent: Optional[str],
                cpu_level: Optional[int], data_dir: Optional[str], extra_args: Sequence[str]) -> list[str]:
    """The game's command line (without the program and its --port) for a headless run of `scene`."""
    args = ["--headless", "--scene", scene, "--seed", str(int(seed)), "--fps", str(int(fps)), "--log-level", "error"]
    if cpu_level is not None:
        args += ["--cpu-level", str(int(cpu_level))]
    if frame_skip is not None:
        args += ["--frame-skip", str(int(frame_skip))]
    if opponent is not None:
        args += ["--opponent", opponent]
    if data_dir is not None:
        args += ["--data-dir", data_dir]
    return args + list(extra_args)


class _Game:
    """One game process with its session, shared by the env classes."""

    def __init__(self, binary: Optional[str], scene: str, seed: int, fps: int, frame_skip: Optional[int],
                 opponent: Optional[str], cpu_level: Optional[int], timeout: Optional[float],
                 extra_args: Sequence[str], record: Optional[list[bytes]]) -> None:
        self.data_dir = tempfile.mkdtemp(prefix="tovek-env-")
        args = launch_args(scene, seed, fps, frame_skip, opponent, cpu_level, self.data_dir, extra_args)
        self.process = GameProcess(find_binary(binary), args, timeout, record).start()
        self.session: Optional[Session] = None
        self.brain = ""
        self.params: dict[str, Any] = {}

    def connect(self, brain: Optional[str]) -> dict[str, Any]:
        params = self.process.connect()
        session = self.session = Session(self.process)
        names = [n for n, _ in session.brains]
        if not names:
            raise ProtocolError("the scene has no External brain for a trainer to drive (academy %s)"
                                % params["AcademyName"])
        if brain is None:
            brain = "FighterBrain" if "FighterBrain" in names else names[0]
        if brain not in names:
            raise ValueError("brain %r is not among the scene's External brains %s" % (brain, names))
        self.brain = brain
        self.params = dict(session.brains)[brain]
        return params

    def close(self) -> None:
        self.process.close()
        shutil.rmtree(self.data_dir, ignore_errors=True)


class TovekEnv(Env):
    """One game process; the agent driven is the first of `brain` (default: "FighterBrain", else the
    scene's first External brain). Every other agent and brain gets neutral actions (zeros).

    For the fighter's brain an observation is an array of shape (102,), float32, and an action two
    move indices in 0..17 (Jony's, Kross's; `MultiDiscrete([18, 18])`, int64 as a sampler gives them);
    for any other brain the observation is (stateSize,) float32 and the action (actionSize,) finite
    numbers. The reward is a float, info a dict (agent_id, step, and for the fighter damage_dealt,
    damage_taken, hits, kos_dealt, kos_taken; at an episode's end "episode" {"r", "l"} and "won")."""

    metadata: dict[str, Any] = {"render_modes": []}

    def __init__(self, binary: Optional[str] = None, scene: str = "Arena", brain: Optional[str] = None,
                 opponent: Optional[str] = "cpu", cpu_level: Optional[int] = 1, frame_skip: Optional[int] = 3,
                 seed: int = 0, fps: int = 50, max_episode_steps: Optional[int] = 1000,
                 reset_parameters: Optional[Mapping[str, float]] = None, ko_reward: Optional[float] = None,
                 timeout: Optional[float] = 30.0, extra_args: Sequence[str] = (),
                 record: Optional[list[bytes]] = None, agent_index: int = 0, _connect: bool = True) -> None:
        if max_episode_steps is not None and max_episode_steps < 1:
            raise ValueError("max_episode_steps must be at least 1 or None, got %r" % (max_episode_steps,))
        self.seed_value = int(seed)
        self.max_episode_steps = max_episode_steps
        self.reset_parameters: dict[str, float] = dict(reset_parameters or {})
        if ko_reward is not None:
            self.reset_parameters["koReward"] = float(ko_reward)
        self.agent_index = agent_index
        self._brain_wanted = brain
        self._game = _Game(binary, scene, seed, fps, frame_skip, opponent, cpu_level, timeout, extra_args, record)
        self._episodes = 0
        # A league's draw: called at each reset for {"name", "parameters"} of the episode's opponent.
        self.opponent_draw: Optional[Callable[[], Mapping[str, Any]]] = None
        self.opponent_name: Optional[str] = None
        self._need_reset = True
        self._pending_seed = None
        self.closed = False
        self._messages: dict[str, dict[str, Any]] = {}
        self._steps = 0
        self._return = 0.0
        self._sides = [Side(), Side()]
        if _connect:
            self._connect()

    # Start-up in two halves so that a vector of games can launch them all before waiting for any.
    def _connect(self) -> None:
        try:
            self.academy_parameters = self._game.connect(self._brain_wanted)
        except BaseException:
            self.close()
            raise
        self.brain = self._game.brain
        self.brain_parameters = p = self._game.params
        assert self._game.session is not None  # connect() made it
        self.session: Session = self._game.session
        self.is_fighter = is_fighter_brain(p)
        self.observation_space = Box(-np.inf, np.inf, (p["stateSize"],), np.float32)
        self.moves: Optional[tuple[int, ...]]
        self.action_space: Box | MultiDiscrete
        if self.is_fighter:
            self.moves = FIGHTER_MOVES
            self.action_space = MultiDiscrete([len(self.moves)] * 2)
        else:
            self.moves = None
            n = p["actionSize"] if p["actionSpaceType"] == 1 else 1
            self.action_space = Box(-np.inf, np.inf, (n,), np.float32)

    # -- the exchanges, split into sending and receiving for the lockstep vector --
    def _send_reset(self, seed: Optional[int] = None, options: Optional[Mapping[str, Any]] = None) -> None:
        params = dict(self.reset_parameters)
        if self.opponent_draw is not None:
            chosen = self.opponent_draw()
            params.update(chosen["parameters"])
            self.opponent_name = chosen["name"]
        if options:
            if not isinstance(options, dict):
                raise TypeError("reset options must be a dict, got %r" % (options,))
            params.update({k: float(v) for k, v in options.get("parameters", {}).items()})
        if seed is not None:
            self.seed_value = int(seed)
            params["seed"] = int(seed)
        elif self._episodes == 0:
            params["seed"] = self.seed_value
        self.session.send_reset(params, train_model=not (options or {}).get("inference", False))

    def _recv_reset(self) -> tuple[np.ndarray, dict[str, Any]]:
        messages, _ = self.session.read_states()
        self._messages = messages
        self._episodes += 1
        self._steps = 0
        self._return = 0.0
        self._sides = [Side(), Side()]
        obs = self._observation(self.agent_index)
        self._track(messages)
        self._need_reset = False
        return obs, self._info()

    def _neutral(self, name: str, p: Mapping[str, Any]) -> list[float]:
        n = len(self.session.agents.get(name, []))
        return [0.0] * (n * (p["actionSize"] if p["actionSpaceType"] == 1 else 1))

    def _numbers(self, action: Any) -> list[float]:
        """The wire numbers of one agent's action."""
        if self.moves is not None:
            return [float(self.moves[i]) for i in check_fighter_action(action)]
        return check_box_action(action, self.action_space.shape[0], self.brain)

    def _info_numbers(self) -> list[tuple[str, bool]]:
        """The entries of every step's info that are numbers, with whether each is a whole number."""
        return list(INFO_NUMBERS if self.is_fighter else INFO_NUMBERS[:2])

    @property
    def pid(self) -> int:
        """The game process's id."""
        return self._game.process.pid

    @property
    def exe(self) -> str:
        """The game executable's path."""
        return self._game.process.binary

    def _ask_to_quit(self) -> None:
        self._game.process.ask_to_quit()

    def _send_step(self, action: Any, others: Optional[Mapping[int, Any]] = None) -> None:
        actions = self._step_actions(action, others)
        self.session.send_step(actions)

    def _step_actions(self, action: Any, others: Optional[Mapping[int, Any]] = None) -> dict[str, list[float]]:
        if self._need_reset:
            raise RuntimeError("step() before reset(), or after an episode ended: call reset() first")
        actions = {}
        for name, p in self.session.brains:
            actions[name] = self._neutral(name, p)
        per = len(self._numbers(action))
        acts = actions[self.brain]
        count = len(acts) // per
        if self.agent_index >= count:
            raise ProtocolError("brain %s has %d agents; agent %d is gone" % (self.brain, count, self.agent_index))
        for i, a in [(self.agent_index, action)] + list((others or {}).items()):
            acts[i * per:(i + 1) * per] = self._numbers(a)
        return actions

    def _recv_step(self) -> tuple[np.ndarray, float, bool, bool, dict[str, Any]]:
        messages, academy_done = self.session.read_states()
        self._messages = messages
        self._steps += 1
        obs = self._observation(self.agent_index)
        reward = self._reward(self.agent_index)
        self._return += reward
        terminated = self._done(self.agent_index)
        self._track(messages)
        if self.is_fighter and not terminated:
            # The other side lost its last fighter: the set is won, the episode over.
            terminated = self._sides[self.agent_index].wiped_out
        truncated = not terminated and (academy_done or (self.max_episode_steps is not None
                                                         and self._steps >= self.max_episode_steps))
        if terminated or truncated:
            self._need_reset = True
        info = self._info()
        if terminated or truncated:
            info["episode"] = {"r": self._return, "l": self._steps}
            # Won: the other side lost its last fighter, or at the time limit more were knocked out
            # of it than of ours. The agent's own side running out ends the game's episode as lost.
            info["won"] = bool(self.is_fighter and not self._done(self.agent_index) and (
                self._sides[self.agent_index].wiped_out or truncated and info["kos_dealt"] > info["kos_taken"]))
        return obs, reward, terminated, truncated, info

    def _message(self) -> dict[str, Any]:
        return self._messages[self.brain]

    def _observation(self, i: int) -> np.ndarray:
        p = self.brain_parameters
        s = self._message()["states"][i * p["stateSize"]:(i + 1) * p["stateSize"]]
        return np.asarray(s, dtype=np.float32)

    def _reward(self, i: int) -> float:
        return float(self._message()["rewards"][i])

    def _done(self, i: int) -> bool:
        return bool(self._message()["dones"][i])

    def _track(self, messages: Mapping[str, Any]) -> None:
        if self.is_fighter:
            n = len(self._message()["agents"])
            for i in range(min(n, 2)):
                self._sides[i].update(self._observation(i), self._done(i) and self._steps > 0)

    def _info(self, i: Optional[int] = None) -> dict[str, Any]:
        i = self.agent_index if i is None else i
        info: dict[str, Any] = {"agent_id": self._message()["agents"][i], "step": self._steps}
        if self.opponent_name is not None:
            info["opponent"] = self.opponent_name
        if self.is_fighter:
            info.update(self._sides[i].info())
        pngs = self._message()["pngs"]
        if pngs:
            info["pngs"] = pngs
        return info

    # -- the public interface --
    def reset(self, seed: Optional[int] = None,
              options: Optional[Mapping[str, Any]] = None) -> tuple[np.ndarray, dict[str, Any]]:
        """Starts an episode (seeded `seed`, else the env's seed at the first reset and the game's
        own stream after); `options`: {"parameters": {name: number}, "inference": bool}. Returns
        the observation ((stateSize,) float32) and info."""
        self._send_reset(seed, options)
        return self._recv_reset()

    def step(self, action: Any) -> tuple[np.ndarray, float, bool, bool, dict[str, Any]]:
        """One decision: observation ((stateSize,) float32), reward, terminated, truncated, info."""
        self._send_step(action)
        return self._recv_step()

    def close(self) -> None:
        """Ends the game process (asking it to quit first) and removes its data folder."""
        if not self.closed:
            self.closed = True
            self._game.close()

    def __del__(self) -> None:

        try:
            self.close()
        except Exception:
            pass
