"""Environments over the game: one process (`TovekEnv`), many in lockstep (`VectorTovekEnv`), and a
pair of agents on one brain playing each other (`SelfPlayTovekEnv`).

They work for any brain shape the game announces. The fighter's brain (102 states, two continuous
numbers: Jony's and Kross's action) gets two discrete heads over the moves that act on a fighter,
and its observation gives damage and knock-outs; other brains get a box of their raw numbers.
"""
import os
import shutil
import tempfile

from ._deps import require
from .protocol import GameProcess, ProtocolError, Session, find_binary
from .spaces import Box, Env, MultiDiscrete

np = require("numpy")

# The action numbers that move or attack with a fighter: Stay to LargeDownRight. The three badge
# drags (18 to 20) only change who is on stage, which the agent's side does by itself.
FIGHTER_MOVES = tuple(range(18))
FIGHTER_STATE_SIZE = 102
# Offsets in the fighter's observation: (active flag, damage / 200) per fighter.
MY_FIGHTERS = ((2, 8), (44, 50))  # Jony, Kross
THEIR_FIGHTERS = ((23, 29), (73, 79))
DAMAGE_SCALE = 200.0


def is_fighter_brain(p):
    return p["stateSize"] == FIGHTER_STATE_SIZE and p["actionSpaceType"] == 1 and p["actionSize"] == 2


def launch_args(scene, seed, fps, frame_skip, opponent, cpu_level, data_dir, extra_args):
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


def check_fighter_action(action):
    """The two move indices (Jony's, Kross's) of a fighter's action, as whole numbers."""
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


def check_box_action(action, length, brain):
    """The numbers of one agent's action for a brain of `length` continuous numbers."""
    a = np.asarray(action, dtype=np.float64).reshape(-1)
    if a.shape != (length,) or not np.all(np.isfinite(a)):
        raise ValueError("brain %s takes %d finite numbers per agent, got %r" % (brain, length, action))
    return a.tolist()


class _Side:
    """What one agent of the fighter's brain has seen this episode, for `info`."""

    def __init__(self):
        self.damage_dealt = 0.0
        self.damage_taken = 0.0
        self.kos_dealt = 0
        self.kos_taken = 0
        self.hits = 0
        self.last = None
        self.wiped_out = False  # the other side lost its last fighter in the last decision

    def update(self, obs, done):
        # Plain floats: indexing them is many times cheaper than indexing an array, at every decision.
        obs = obs.tolist() if hasattr(obs, "tolist") else list(obs)
        if done and self.last is not None:
            # The game puts a side whose fighters are all out straight back on stage, in the same
            # message that reports it done: the fighters still up in the last one were knocked out.
            self.kos_taken += sum(1 for active, _ in MY_FIGHTERS if self.last[active] > 0)
            self.last = obs
            return
        self.wiped_out = False
        last = self.last
        if last is not None:
            for group, dealt in ((THEIR_FIGHTERS, True), (MY_FIGHTERS, False)):
                was = [last[a] > 0 for a, _ in group]
                now = [obs[a] > 0 for a, _ in group]
                # A side that has lost every fighter comes straight back on stage (the Arena's rule for
                # a side without an agent): a fighter that was out is up again, and the ones that were
                # up in the last decision went out in between.
                comeback = any(n and not w for w, n in zip(was, now))
                kos = 0
                for (active, damage), w, n in zip(group, was, now):
                    if w and n:
                        gain = (obs[damage] - last[damage]) * DAMAGE_SCALE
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
        self.last = obs

    def info(self):
        return {"damage_dealt": self.damage_dealt, "damage_taken": self.damage_taken, "hits": self.hits,
                "kos_dealt": self.kos_dealt, "kos_taken": self.kos_taken}


class _Game:
    """One game process with its session, shared by the env classes."""

    def __init__(self, binary, scene, seed, fps, frame_skip, opponent, cpu_level, timeout, extra_args, record):
        self.data_dir = tempfile.mkdtemp(prefix="tovek-env-")
        args = launch_args(scene, seed, fps, frame_skip, opponent, cpu_level, self.data_dir, extra_args)
        self.process = GameProcess(find_binary(binary), args, timeout, record).start()
        self.session = None

    def connect(self, brain):
        params = self.process.connect()
        self.session = Session(self.process)
        names = [n for n, _ in self.session.brains]
        if not names:
            raise ProtocolError("the scene has no External brain for a trainer to drive (academy %s)"
                                % params["AcademyName"])
        if brain is None:
            brain = "FighterBrain" if "FighterBrain" in names else names[0]
        if brain not in names:
            raise ValueError("brain %r is not among the scene's External brains %s" % (brain, names))
        self.brain = brain
        self.params = dict(self.session.brains)[brain]
        return params

    def close(self):
        self.process.close()
        shutil.rmtree(self.data_dir, ignore_errors=True)


class TovekEnv(Env):
    """One game process; the agent driven is the first of `brain` (default: "FighterBrain", else the
    scene's first External brain). Every other agent and brain gets neutral actions (zeros)."""

    metadata = {"render_modes": []}

    def __init__(self, binary=None, scene="Arena", brain=None, opponent="cpu", cpu_level=1, frame_skip=3, seed=0,
                 fps=50, max_episode_steps=1000, reset_parameters=None, ko_reward=None, timeout=30.0,
                 extra_args=(), record=None, agent_index=0, _connect=True):
        if max_episode_steps is not None and max_episode_steps < 1:
            raise ValueError("max_episode_steps must be at least 1 or None, got %r" % (max_episode_steps,))
        self.seed_value = int(seed)
        self.max_episode_steps = max_episode_steps
        self.reset_parameters = dict(reset_parameters or {})
        if ko_reward is not None:
            self.reset_parameters["koReward"] = float(ko_reward)
        self.agent_index = agent_index
        self._brain_wanted = brain
        self._game = _Game(binary, scene, seed, fps, frame_skip, opponent, cpu_level, timeout, extra_args, record)
        self._episodes = 0
        # A league's draw: called at each reset for {"name", "parameters"} of the episode's opponent.
        self.opponent_draw = None
        self.opponent_name = None
        self._need_reset = True
        self._pending_seed = None
        self.closed = False
        if _connect:
            self._connect()

    # Start-up in two halves so that a vector of games can launch them all before waiting for any.
    def _connect(self):
        try:
            self.academy_parameters = self._game.connect(self._brain_wanted)
        except BaseException:
            self.close()
            raise
        self.brain = self._game.brain
        self.brain_parameters = p = self._game.params
        self.session = self._game.session
        self.is_fighter = is_fighter_brain(p)
        self.observation_space = Box(-np.inf, np.inf, (p["stateSize"],), np.float32)
        if self.is_fighter:
            self.moves = FIGHTER_MOVES
            self.action_space = MultiDiscrete([len(self.moves)] * 2)
        else:
            self.moves = None
            n = p["actionSize"] if p["actionSpaceType"] == 1 else 1
            self.action_space = Box(-np.inf, np.inf, (n,), np.float32)

    # -- the exchanges, split into sending and receiving for the lockstep vector --
    def _send_reset(self, seed=None, options=None):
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

    def _recv_reset(self):
        messages, _ = self.session.read_states()
        self._messages = messages
        self._episodes += 1
        self._steps = 0
        self._return = 0.0
        self._sides = [_Side(), _Side()]
        obs = self._observation(self.agent_index)
        self._track(messages)
        self._need_reset = False
        return obs, self._info()

    def _neutral(self, name, p):
        n = len(self.session.agents.get(name, []))
        return [0.0] * (n * (p["actionSize"] if p["actionSpaceType"] == 1 else 1))

    def _numbers(self, action):
        """The wire numbers of one agent's action."""
        if self.moves is not None:
            return [float(self.moves[i]) for i in check_fighter_action(action)]
        return check_box_action(action, self.action_space.shape[0], self.brain)

    def _info_numbers(self):
        """The entries of every step's info that are numbers, with whether each is a whole number."""
        from .workers import INFO_NUMBERS
        return list(INFO_NUMBERS if self.is_fighter else INFO_NUMBERS[:2])

    @property
    def pid(self):
        return self._game.process.proc.pid

    @property
    def exe(self):
        return self._game.process.binary

    def _ask_to_quit(self):
        self._game.process.ask_to_quit()

    def _send_step(self, action, others=None):
        actions = self._step_actions(action, others)
        self.session.send_step(actions)

    def _step_actions(self, action, others=None):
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

    def _recv_step(self):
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

    def _message(self):
        return self._messages[self.brain]

    def _observation(self, i):
        p = self.brain_parameters
        s = self._message()["states"][i * p["stateSize"]:(i + 1) * p["stateSize"]]
        return np.asarray(s, dtype=np.float32)

    def _reward(self, i):
        return float(self._message()["rewards"][i])

    def _done(self, i):
        return bool(self._message()["dones"][i])

    def _track(self, messages):
        if self.is_fighter:
            n = len(self._message()["agents"])
            for i in range(min(n, 2)):
                self._sides[i].update(self._observation(i), self._done(i) and self._steps > 0)

    def _info(self, i=None):
        i = self.agent_index if i is None else i
        info = {"agent_id": self._message()["agents"][i], "step": self._steps}
        if self.opponent_name is not None:
            info["opponent"] = self.opponent_name
        if self.is_fighter:
            info.update(self._sides[i].info())
        pngs = self._message()["pngs"]
        if pngs:
            info["pngs"] = pngs
        return info

    # -- the public interface --
    def reset(self, seed=None, options=None):
        self._send_reset(seed, options)
        return self._recv_reset()

    def step(self, action):
        self._send_step(action)
        return self._recv_step()

    def close(self):
        if not self.closed:
            self.closed = True
            self._game.close()

    def __del__(self):
        try:
            self.close()
        except Exception:
            pass


class Group:
    """Games stepped together in one process: every game gets its command before any is waited
    on, so that their answers overlap. Ended episodes are reset at once."""

    def __init__(self, envs, connect=False):
        self.envs = envs
        try:
            if connect:
                for e in envs:
                    e._connect()
        except BaseException:
            self.close()
            raise

    def describe(self):
        """What the main process needs to know of each game, for a worker to tell it."""
        out = []
        for e in self.envs:
            out.append({"observation_space": e.observation_space, "action_space": e.action_space,
                        "obs_size": e.observation_space.shape[0], "discrete": e.moves is not None,
                        "action_length": 2 if e.moves is not None else e.action_space.shape[0],
                        "info_keys": e._info_numbers(), "brain": e.brain, "pid": e.pid, "exe": e.exe})
        return out

    def reset(self, seeds=None, options=None):
        for i, e in enumerate(self.envs):
            e._send_reset(None if seeds is None else seeds[i], options)
        return [self._at(i, e._recv_reset) for i, e in enumerate(self.envs)]

    def step(self, actions):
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
    def _at(i, f, *args):
        try:
            return f(*args)
        except Exception as e:
            e.env_index = i  # which game of the group, for the message in the main process
            raise

    def close(self):
        for e in self.envs:  # all at once, so that they wind down together
            if not e.closed:
                e._ask_to_quit()
        for e in self.envs:
            e.close()


def collect_into(group, policy, samplers, current, steps, block, first, league=None):
    """Plays `steps` decisions in each game of `group` with actions drawn from `policy`, game j with
    `samplers[j]`, starting from the observations `current` (updated as they go), into the
    rollout block's columns from `first` on. Returns the episodes that ended, [(step, game, info)].
    With `league` (a `League.draw_table()`), every episode that starts draws its opponent from it,
    with the game's own random stream, and its info names that opponent."""
    if samplers is None:
        raise RuntimeError("collect() without a seed for the policy's draws")
    n = len(group.envs)
    if league is not None:
        from .league import make_draw
        for j, e in enumerate(group.envs):
            e.opponent_draw = make_draw(league, samplers[j])
    episodes = []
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
    each episode that ended, info as `step` gives it (without its final observation)."""

    def __init__(self, block, episodes):
        for name, _, _ in block.fields(*block.sizes):
            setattr(self, name, getattr(block, name).copy())
        self.terminated = self.terminated.astype(bool)
        self.truncated = self.truncated.astype(bool)
        self.episodes = episodes


def default_workers(num_envs):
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
    are the same either way; `envs` holds the `TovekEnv` objects only when workers is 0."""

    def __init__(self, num_envs, seed=0, workers=None, pin=None, _factory=("tovek_env.env", "TovekEnv"), **kwargs):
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
        self.envs = []
        self._pool = None
        self.closed = False
        self._affinity = None
        if pin is not None:
            self._affinity = os.sched_getaffinity(0)
            os.sched_setaffinity(0, {int(pin) % os.cpu_count()})
        specs = [dict(kwargs, seed=seed + i, _connect=False) for i in range(self.num_envs)]
        if self.workers == 0:
            from .workers import _make_envs
            envs = []
            try:
                envs.extend(_make_envs(_factory, specs))
            except BaseException:
                Group(envs).close()
                raise
            self._group = Group(envs, connect=True)
            self.envs = envs
            described = self._group.describe()
            self.game_pids = [d["pid"] for d in described]
            if pin is not None:
                from .workers import pin as pin_to
                pin_to(self.game_pids, int(pin) % os.cpu_count())
        else:
            from .workers import WorkerPool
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
        self._samplers = None  # the policy draws' random streams, for collect()
        self._current = None  # without workers: the observation each game waits on
        self._rollout = None

    def reset(self, seed=None, options=None):
        seeds = None if seed is None else [seed + i for i in range(self.num_envs)]
        if self._pool is None:
            out = self._group.reset(seeds, options)
            self._current = [o for o, _ in out]
        else:
            out = self._pool.reset(seeds, options)
        self._was_reset = True
        return np.stack([o for o, _ in out]), [info for _, info in out]

    def collect(self, policy, steps, seed=None, league=None):
        """A rollout: every game plays `steps` decisions on its own, from where it is, with actions
        drawn from `policy` (what `export.policy_state` or `export.to_json` gives, or a file of it)
        and ended episodes reset at once; returns a `Rollout`. With workers, each worker plays its
        games and the vector waits once for the whole rollout instead of at every decision.

        Game i draws from its own random stream, seeded with (`seed`, i) when a seed is given and at
        the first collect (then with the vector's seed), and going on from collect to collect
        otherwise: the same seeds give the same rollouts, with or without workers."""
        from .policy import JsonPolicy
        if self.closed:
            raise RuntimeError("the vector is closed")
        if not self._discrete:
            raise ValueError("collect() draws fighter moves from a policy's heads; brain %s takes %d continuous "
                             "numbers" % (self._brain, self._action_length))
        if isinstance(policy, str):
            import json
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
            return Rollout(self._pool.rollout, episodes)
        from .workers import RolloutBlock, sampler
        if seed is not None:
            self._samplers = [sampler(seed, g) for g in range(self.num_envs)]
        sizes = (steps, self.num_envs, self._obs_size, self._action_length)
        if self._rollout is None or self._rollout.sizes != sizes:
            self._rollout = RolloutBlock(bytearray(RolloutBlock.size(*sizes)), *sizes)
        episodes = collect_into(self._group, played, self._samplers, self._current, steps, self._rollout, 0, league)
        return Rollout(self._rollout, episodes)

    def _checked_actions(self, actions):
        """The actions as one array of the workers' type, each checked as the game's env checks it."""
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

    def step(self, actions):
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

    def close(self):
        if self.closed:
            return
        self.closed = True
        if self._pool is not None:
            self._pool.close()
        elif hasattr(self, "_group"):
            self._group.close()
        if self._affinity is not None:
            os.sched_setaffinity(0, self._affinity)

    def __del__(self):
        try:
            self.close()
        except Exception:
            pass

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
        return False


class SelfPlayTovekEnv:
    """Both sides learn: the Arena with `--opponent self` puts two agents on one brain, port 0's first.
    A parallel multi-agent interface: dicts keyed by "port_0" and "port_1"."""

    possible_agents = ("port_0", "port_1")

    def __init__(self, **kwargs):
        kwargs.setdefault("opponent", "self")
        self.env = TovekEnv(**kwargs)
        self.agents = list(self.possible_agents)
        self._spaces = (self.env.observation_space, self.env.action_space)

    def observation_space(self, agent):
        self._check(agent)
        return self._spaces[0]

    def action_space(self, agent):
        self._check(agent)
        return self._spaces[1]

    def _check(self, agent):
        if agent not in self.possible_agents:
            raise KeyError("unknown agent %r; the agents are %s" % (agent, list(self.possible_agents)))

    def _count(self):
        return len(self.env._message()["agents"])

    def reset(self, seed=None, options=None):
        self.env.reset(seed, options)
        if self._count() < 2:
            raise ProtocolError("self-play needs two agents on brain %s, the game has %d (is the opponent 'self'?)"
                                % (self.env.brain, self._count()))
        self.agents = list(self.possible_agents)
        return self._all(lambda i: self.env._observation(i)), self._all(self.env._info)

    def step(self, actions):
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

    def _all(self, f):
        return {a: f(i) for i, a in enumerate(self.possible_agents)}

    def close(self):
        self.env.close()
