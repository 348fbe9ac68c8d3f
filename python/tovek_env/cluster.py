"""Rollouts on a cluster of machines: rollout actors on the workers of a Dask scheduler, each
hosting a vector of games, while the driver (the trainer's process) keeps the learning.

Every update the driver sends the policy's weights once to each worker that hosts actors (a
function run on those workers keeps them beside the actors), then asks every actor for a rollout
of that version; the actors play on their own and answer with the arrays. An actor's games and
their random streams are seeded from its index and each game's index (and from how many times
the actor had to be made again), never from the worker that runs it, so the same seeds give the
same rollouts on any cluster and in this process.

A worker that goes away costs the rollouts of the actors it held: the update goes on with those
that came back, and the lost actors are made again on the live workers. Workers are checked
before any actor is put on them: one whose game, assets or `tovek_env` differ from the driver's
is refused and named. A cluster without a worker for `timeout` seconds ends the run.
"""
from __future__ import annotations

import asyncio
import hashlib
import logging
import os
import shutil
import tempfile
import time
from concurrent.futures import ThreadPoolExecutor
from typing import Any, Callable, Mapping, Optional, Sequence

import numpy as np

from ._deps import require
from .fighter import FIGHTER_MOVES
from .policy import JsonPolicy
from .protocol import find_binary

BACKENDS = ("tcp", "native")
# How often a driver that waits for rollouts checks that the workers holding them are still there.
CHECK_SECONDS = 0.5
# Faults of an actor's own in a row (its games failing, not its worker going) before the run gives
# up on it: a fault that comes back every time is not a passing one.
MAX_ACTOR_FAULTS = 3
# The worker side's copies of the policy, by version: only the newest few are kept.
_POLICIES: dict[int, Any] = {}
_KEEP_POLICIES = 2


class ClusterError(RuntimeError):
    """The cluster cannot go on: no worker within the bound, no scheduler, or only refused workers."""


class ActorFailure(RuntimeError):
    """A fault inside a rollout actor (one of its games died, say), as opposed to its worker going
    away: the actor's own error, with where it came from."""


# -- what a machine must share with the driver --

def assets_folder(binary: str) -> str:
    """The assets folder the game `binary` reads, found as the game finds it: $TOVEK_ASSETS, then
    assets beside the binary (or in its share folder), then this checkout's assets."""
    if os.environ.get("TOVEK_ASSETS"):
        return os.path.abspath(os.environ["TOVEK_ASSETS"])
    exe_dir = os.path.dirname(os.path.realpath(binary))
    for candidate in (os.path.join(exe_dir, "assets"), os.path.join(exe_dir, "..", "share", "tovek", "assets")):
        if os.path.isfile(os.path.join(candidate, "scenes", "scenes.json")):
            return os.path.abspath(candidate)
    here = os.path.dirname(os.path.abspath(__file__))
    return os.path.abspath(os.path.join(here, "..", "..", "assets"))


def _digest_files(root: str, names: Sequence[str]) -> str:
    h = hashlib.sha256()
    for name in names:
        h.update(name.encode() + b"\0")
        with open(os.path.join(root, name), "rb") as f:
            for chunk in iter(lambda: f.read(1 << 20), b""):
                h.update(chunk)
        h.update(b"\0")
    return h.hexdigest()


def _tree(root: str, suffix: Optional[str] = None) -> list[str]:
    names = []
    for folder, dirs, files in os.walk(root):
        dirs[:] = sorted(d for d in dirs if d != "__pycache__")
        for f in files:
            if suffix is None or f.endswith(suffix):
                names.append(os.path.relpath(os.path.join(folder, f), root))
    return sorted(names)


def build_hash(backend: str = "tcp", binary: Optional[str] = None) -> dict[str, tuple[str, str]]:
    """What makes two machines' rollouts the same: a digest each of the game (the executable, or the
    native extension), the assets it reads and the `tovek_env` package, with where they were found."""
    here = os.path.dirname(os.path.abspath(__file__))
    game: Optional[str]
    if backend == "native":
        try:
            from .native import load_extension
            game = load_extension().__file__
        except ImportError as e:
            raise ImportError("the native back-end (--backend native) is not in this build of tovek_env: %s" % e) \
                from None
        if game is None:
            raise ImportError("the native back-end's extension has no file to hash")
    else:
        game = find_binary(binary)
    assets = assets_folder(game)
    if not os.path.isdir(assets):
        raise FileNotFoundError("the assets folder %s of the game %s does not exist" % (assets, game))
    return {"game": (game, _digest_files(os.path.dirname(game), [os.path.basename(game)])),
            "assets": (assets, _digest_files(assets, _tree(assets))),
            "tovek_env": (here, _digest_files(here, _tree(here, ".py")))}


def build_differences(mine: Mapping[str, Sequence[str]], theirs: Mapping[str, Sequence[str]]) -> list[str]:
    """The parts of `theirs` that differ from `mine`, as text; empty when they match."""
    out = []
    for part in ("game", "assets", "tovek_env"):
        if mine[part][1] != theirs[part][1]:
            out.append("its %s %s (build hash %s) differs from the driver's %s (%s)"
                       % (part, theirs[part][0], theirs[part][1][:12], mine[part][0], mine[part][1][:12]))
    return out


def _worker_build(backend: str, binary: Optional[str]) -> dict[str, Any]:
    """Run on a worker: its build hash, or the reason it has none, and its process id and host."""
    import socket
    try:
        return {"build": build_hash(backend, _local_binary(binary)), "pid": os.getpid(), "host": socket.gethostname()}
    except Exception as e:
        return {"build": None, "error": "%s: %s" % (type(e).__name__, e), "pid": os.getpid(),
                "host": socket.gethostname()}


def _local_binary(binary: Optional[str]) -> Optional[str]:
    # The driver's path where this machine has it; otherwise the machine's own ($TOVEK_BINARY or its
    # checkout's build). The build hash tells whether it is the same game either way.
    return binary if binary and os.access(binary, os.X_OK) else None


async def _policy(version: int, policy: Any, wait: float) -> Any:
    """On a worker: the weights of update `version`. The first actor of the worker to be asked
    brings them (`policy`); the others wait up to `wait` seconds for them to come."""
    arrived = _POLICIES.get(version)
    if policy is not None:
        if isinstance(arrived, asyncio.Event):
            arrived.set()
        _POLICIES[version] = policy
        for old in sorted(_POLICIES)[:-_KEEP_POLICIES]:
            del _POLICIES[old]  # a waiter of an old update still holds its event, and times out
        return policy
    if arrived is None:
        arrived = _POLICIES[version] = asyncio.Event()
    if isinstance(arrived, asyncio.Event):
        try:
            await asyncio.wait_for(arrived.wait(), wait)
        except asyncio.TimeoutError:
            raise RuntimeError("the weights of update %d did not reach this worker within %g s"
                               % (version, wait)) from None
        return _POLICIES[version]
    return arrived


# -- seeds --

def split(num_envs: int, actors: int) -> list[tuple[int, int]]:
    """[(first game, count)] of each actor: the games in contiguous runs, as even as they go."""
    if not 1 <= actors <= num_envs:
        raise ValueError("actors must be between 1 and the number of games (%d), got %d" % (num_envs, actors))
    per, extra = divmod(num_envs, actors)
    out: list[tuple[int, int]] = []
    first = 0
    for a in range(actors):
        count = per + (1 if a < extra else 0)
        out.append((first, count))
        first += count
    return out


def game_seed(seed: int, first: int, num_envs: int, incarnation: int) -> int:
    """The seed of an actor's first game (the others follow it): the vector's seed plus the game's
    index, moved on by the vector's size each time the actor is made again."""
    return int(seed) + first + incarnation * num_envs


def draw_seed(seed: int, actor: int, incarnation: int) -> int:
    """The seed of an actor's policy draws (each game of it then draws from its own stream)."""
    state = np.random.SeedSequence([int(seed) % (1 << 63), actor, incarnation]).generate_state(2, np.uint32)
    return (int(state[0]) << 31 | int(state[1]) >> 1) % (1 << 63)


# -- the actor --

def make_games(backend: str, num: int, seed: int, env_kwargs: Mapping[str, Any]) -> Any:
    """The vector of games an actor hosts: game processes over TCP (a `VectorTovekEnv`), or native
    games in its process (a `NativeVectorEnv`)."""
    if backend == "tcp":
        from .vector import VectorTovekEnv
        kwargs = dict(env_kwargs)
        kwargs["binary"] = _local_binary(kwargs.get("binary"))
        return VectorTovekEnv(num, seed=seed, workers=0, **kwargs)
    if backend == "native":
        try:
            from .native import NativeVectorEnv
        except ImportError as e:
            raise ValueError("the native back-end is not available here: %s" % e) from None
        kwargs = {k: v for k, v in env_kwargs.items() if k != "binary"}
        return NativeVectorEnv(num, seed=seed, **kwargs)
    raise ValueError("backend must be one of %s, got %r" % (", ".join(BACKENDS), backend))


class RolloutActor:
    """A vector of `count` games for rollouts, wherever it is made: on a cluster's worker (as a Dask
    actor) or in the driver. `build` is the driver's build hash; an actor refuses to start on a
    machine whose build differs."""

    def __init__(self, index: int, count: int, seed: int, backend: str, env_kwargs: Mapping[str, Any],
                 build: Optional[Mapping[str, Sequence[str]]] = None) -> None:
        self.index = index
        self.pid = os.getpid()
        self._thread: Optional[ThreadPoolExecutor] = None
        try:
            if build is not None:
                differences = build_differences(build, build_hash(backend, _local_binary(env_kwargs.get("binary"))))
                if differences:
                    raise ClusterError("refused: %s" % "; ".join(differences))
            self.games = make_games(backend, count, seed, env_kwargs)
        except Exception as e:
            raise self._failure(e) from None

    def _failure(self, e: BaseException) -> ActorFailure:
        import socket
        return ActorFailure("%s: %s (rollout actor %d, host %s, pid %d)"
                            % (type(e).__name__, e, self.index, socket.gethostname(), self.pid))

    def describe(self) -> dict[str, Any]:
        """The games' spaces and this process's id."""
        g = self.games
        return {"observation_space": g.single_observation_space, "action_space": g.single_action_space,
                "pid": self.pid}

    def reset(self, seed: Optional[int] = None) -> np.ndarray:
        """New episodes in every game; the observations, (count, 102) float32."""
        try:
            obs, _ = self.games.reset(seed=seed)
        except Exception as e:
            raise self._failure(e) from None
        return np.asarray(obs)

    def play(self, policy: Any, steps: int, seed: Optional[int]) -> dict[str, Any]:
        """One rollout with `policy`, packed for the trip back: an episode's last observation only
        where one ended (the arrays of `rollout.Rollout`, with "ends" (E, 2) int64 of (step, game)
        and "final_rows" (E, 102) float32 in place of final_obs)."""
        try:
            r = self.games.collect(policy, steps, seed=seed)
        except Exception as e:
            raise self._failure(e) from None
        ends = np.argwhere(r.terminated | r.truncated)
        return {"obs": r.obs, "actions": r.actions, "logp": r.logp, "rewards": r.rewards,
                "terminated": r.terminated, "truncated": r.truncated, "ends": ends,
                "final_rows": r.final_obs[ends[:, 0], ends[:, 1]], "last_obs": r.last_obs, "episodes": r.episodes}

    async def collect(self, version: int, steps: int, seed: Optional[int], policy: Any = None,
                      wait: float = 60.0) -> dict[str, Any]:
        """On a worker: a rollout with the weights of update `version`, which come with this call
        or with another actor's of the same worker. Played on the actor's own thread, so that the
        actors of one worker play at once."""
        policy = await _policy(version, policy, wait)
        if self._thread is None:
            self._thread = ThreadPoolExecutor(1, thread_name_prefix="tovek-rollout-%d" % self.index)
        return await asyncio.get_running_loop().run_in_executor(self._thread, self.play, policy, steps, seed)

    def close(self) -> bool:
        """Ends the games."""
        self.games.close()
        if self._thread is not None:
            self._thread.shutdown(wait=False)
        return True


# -- the driver's side --

def check_policy(policy: Any, obs_size: int) -> None:
    """Refuses here, once, a policy that no actor could play (rather than in every actor)."""
    played = JsonPolicy(policy)
    if played.size != obs_size or len(played.heads) != 2 or \
            any(w.shape[0] != len(FIGHTER_MOVES) for w, _ in played.heads):
        raise ValueError("the policy takes %d numbers and has heads of %s outputs; the games give %d numbers and "
                         "take two moves of %d" % (played.size, [w.shape[0] for w, _ in played.heads], obs_size,
                                                   len(FIGHTER_MOVES)))


class Rollout:
    """The rollouts of the actors that answered, as one vector's `collect` gives them, with the
    games in `games` (their indices in the whole vector) as columns; `lost` lists the actors whose
    rollouts did not come, `restarted` the games that start new episodes on actors made again.
    The arrays are those of `rollout.Rollout`, (steps, G, ...) for the G games that came."""

    obs: np.ndarray
    actions: np.ndarray
    logp: np.ndarray
    rewards: np.ndarray
    terminated: np.ndarray
    truncated: np.ndarray
    final_obs: np.ndarray
    last_obs: np.ndarray

    def __init__(self, parts: Sequence[tuple[int, int, dict[str, Any]]], restarted: list[int],
                 lost: list[int]) -> None:
        parts = sorted(parts, key=lambda p: p[0])
        self.games = np.array([g for first, count, _ in parts for g in range(first, first + count)], np.int64)
        self.lost = lost
        self.restarted = restarted
        self.episodes: list[tuple[int, int, dict[str, Any]]] = []
        if not parts:
            return
        for name in ("obs", "actions", "logp", "rewards", "terminated", "truncated"):
            setattr(self, name, np.concatenate([p[name] for _, _, p in parts], axis=1))
        self.last_obs = np.concatenate([p["last_obs"] for _, _, p in parts])
        self.final_obs = np.zeros_like(self.obs)
        column = 0
        for first, count, p in parts:
            ends = np.asarray(p["ends"]).reshape(-1, 2)
            if len(ends):
                self.final_obs[ends[:, 0], column + ends[:, 1]] = p["final_rows"]
            self.episodes += [(t, first + j, info) for t, j, info in p["episodes"]]
            column += count
        self.episodes.sort(key=lambda e: (e[0], e[1]))


def _worker_gone(e: BaseException) -> bool:
    """Whether a failed actor call means its worker (or the way to it) is gone, rather than a fault of
    the actor's own (which comes as an ActorFailure) or of this code."""
    from distributed.comm.core import CommClosedError
    if isinstance(e, ActorFailure):
        return False
    if isinstance(e, ValueError) and str(e).startswith("Worker holding Actor was lost"):
        return True  # the actor's handle heard of the loss before the call could go out
    return isinstance(e, (OSError, CommClosedError, EOFError)) or \
        type(e).__name__ in ("CancelledError", "KilledWorker", "FutureCancelledError")


class Cluster:
    """The driver's connection to a Dask scheduler: `address` is "local" (a cluster of `workers`
    worker processes on this machine, bound to 127.0.0.1 and speaking TLS with credentials made
    for this run, so that no other process can join it or hand its workers code) or a scheduler's
    address (tls:// takes the certificates of Dask's configuration)."""

    def __init__(self, address: str = "local", workers: int = 2, timeout: float = 60.0, backend: str = "tcp",
                 binary: Optional[str] = None, log: Callable[[str], Any] = print,
                 dashboard: Optional[str] = ":8787") -> None:
        require("distributed")
        from distributed import Client, LocalCluster
        if backend not in BACKENDS:
            raise ValueError("backend must be one of %s, got %r" % (", ".join(BACKENDS), backend))
        self.timeout = float(timeout)
        self.backend = backend
        self.binary = binary
        self.log = log
        self.local: Optional[LocalCluster] = None
        self.space: Optional[str] = None
        self.build = build_hash(backend, binary)
        self.accepted: dict[str, dict[str, Any]] = {}  # worker address -> {"pid", "host"}
        self.refused: dict[str, str] = {}  # worker address -> why
        self.closed = False
        try:
            if address == "local":
                if int(workers) < 1:
                    raise ValueError("a local cluster needs at least one worker, got %r" % (workers,))
                # The workers' scratch space is the run's own: a killed worker's is not left to the next run.
                self.space = tempfile.mkdtemp(prefix="tovek-cluster-")
                if dashboard and dashboard.startswith(":"):
                    dashboard = "127.0.0.1" + dashboard
                self.local = LocalCluster(n_workers=int(workers), threads_per_worker=1, processes=True, security=True,
                                          host="127.0.0.1", local_directory=self.space, dashboard_address=dashboard,
                                          silence_logs=logging.ERROR)
                self.client = Client(self.local, timeout=self.timeout, direct_to_workers=True)
            else:
                if not str(address).startswith(("tcp://", "tls://", "inproc://", "ucx://")):
                    raise ValueError("--cluster expects 'local' or a scheduler's address such as tcp://HOST:8786, "
                                     "got %r" % (address,))
                if _plain_and_open(address):
                    log("cluster: warning: %s takes connections unencrypted and from anyone who reaches it, and runs "
                        "the code they send on its workers; on a network you do not trust use tls:// with the "
                        "certificates of Dask's configuration" % address)
                try:
                    self.client = Client(address, timeout=self.timeout, direct_to_workers=True)
                except (OSError, TimeoutError) as e:
                    raise ClusterError("cannot reach the scheduler at %s within %g s: %s"
                                       % (address, self.timeout, e)) from None
            scheduler = self.client.scheduler
            if scheduler is None:
                raise ClusterError("the client of %s has no scheduler" % (address,))
            self.address = str(scheduler.address)
            self.live(wait=True)
        except BaseException:
            self.close()
            raise

    def dashboard(self) -> Optional[str]:
        """The address of the scheduler's dashboard, when it has one."""
        try:
            return self.client.dashboard_link
        except Exception:
            return None

    def _scheduler_workers(self) -> set[str]:
        return set(self.client.scheduler_info()["workers"])

    def live(self, wait: bool = False, exclude: Sequence[str] = ()) -> list[str]:
        """The accepted workers the scheduler has now (new ones are checked first). With `wait`, waits
        up to the timeout for at least one; then none raises ClusterError."""
        deadline = time.monotonic() + self.timeout
        while True:
            present = self._scheduler_workers()
            new = sorted(present - set(self.accepted) - set(self.refused))
            if new:
                answers = self.client.run(_worker_build, self.backend, self.binary, workers=new, on_error="return")
                for address in new:
                    answer = answers.get(address)
                    if answer is None or isinstance(answer, BaseException):
                        continue  # gone again already; it is looked at afresh if it comes back
                    if answer["build"] is None:
                        why = "it has no game to play: %s" % answer["error"]
                    else:
                        why = "; ".join(build_differences(self.build, answer["build"]))
                    if why:
                        self.refused[address] = why
                        self.log("cluster: worker %s (host %s, pid %d) refused: %s"
                                 % (address, answer["host"], answer["pid"], why))
                    else:
                        self.accepted[address] = answer
            for address in list(self.accepted):
                if address not in present:
                    del self.accepted[address]
            out = [a for a in sorted(self.accepted) if a not in exclude]
            if out or not wait:
                return out
            if time.monotonic() > deadline:
                refused = ("; refused: %s" % "; ".join("%s (%s)" % kv for kv in sorted(self.refused.items()))
                           if self.refused else "")
                raise ClusterError("no live worker of the cluster at %s for %g s (--cluster-timeout)%s"
                                   % (self.address, self.timeout, refused))
            time.sleep(CHECK_SECONDS)

    def describe(self) -> str:
        """The accepted workers, for the log."""
        parts = ["%s (host %s, pid %d)" % (a, w["host"], w["pid"]) for a, w in sorted(self.accepted.items())]
        return "cluster %s: %d workers: %s" % (self.address, len(parts), ", ".join(parts))

    def close(self) -> None:
        """Closes the client, and the local cluster with its scratch space."""
        if self.closed:
            return
        self.closed = True
        client = getattr(self, "client", None)
        if client is not None:
            try:
                client.close(timeout=10)
            except Exception:
                pass
        if self.local is not None:
            try:
                self.local.close(timeout=10)
            except Exception:
                pass
        if self.space is not None:
            shutil.rmtree(self.space, ignore_errors=True)


def _plain_and_open(address: str) -> bool:
    """Whether `address` is a scheduler reached by plain TCP beyond this machine."""
    import ipaddress
    import socket
    if not address.startswith("tcp://"):
        return False
    host = address[len("tcp://"):].rsplit(":", 1)[0].strip("[]")
    try:
        return not all(ipaddress.ip_address(info[4][0]).is_loopback for info in socket.getaddrinfo(host, None))
    except (OSError, ValueError):
        return True


class _Placed:
    """One actor on the cluster: where it is, the future that holds it, and how many times it was made."""

    def __init__(self, index: int, first: int, count: int) -> None:
        self.index, self.first, self.count = index, first, count
        self.incarnation = -1
        # The Dask future that holds the actor and the actor's proxy, whose calls are the actor's own.
        self.future: Any = None
        self.actor: Any = None
        self.worker: Optional[str] = None
        self.seeded = False  # its draws are seeded (they go on from rollout to rollout after)
        self.faults = 0  # its own faults since its last rollout that came back


class ClusterVector:
    """`num_envs` games on `actors` rollout actors of `cluster` (default: one per live worker, at
    most one per game), with the interface the trainer's rollouts use: `reset`, `collect`, `close`,
    and the spaces. Game i is seeded `seed + i`, as in `VectorTovekEnv`."""

    def __init__(self, cluster: Cluster, num_envs: int, seed: int = 0, actors: Optional[int] = None,
                 **env_kwargs: Any) -> None:
        self.cluster = cluster
        self.num_envs = int(num_envs)
        self.seed_value = int(seed)
        self.env_kwargs = env_kwargs
        if actors is None:
            actors = min(self.num_envs, len(cluster.live(wait=True)))
        self.placed = [_Placed(a, first, count) for a, (first, count) in enumerate(split(self.num_envs, actors))]
        self.version = 0
        self.lost_rollouts = 0
        self.lost_decisions = 0
        self.bytes_out = 0  # weights sent to workers, over the vector's life
        self.bytes_back = 0
        self.closed = False
        self._draw_seed: Optional[int] = None
        self._restarted: list[int] = []
        try:
            for p in self.placed:
                self._place(p)
            described = self._ready(self.placed)
        except BaseException:
            self.close()
            raise
        self.single_observation_space = described["observation_space"]
        self.single_action_space = described["action_space"]

    @property
    def actors(self) -> int:
        """How many rollout actors play the games."""
        return len(self.placed)

    def _load(self, live: Sequence[str]) -> dict[str, int]:
        counts = {w: 0 for w in live}
        for p in self.placed:
            if p.worker in counts and p.future is not None:
                counts[p.worker] += 1
        return counts

    def _place(self, p: _Placed, exclude: Sequence[Optional[str]] = ()) -> None:
        """Makes actor `p` (again) on the live worker with the fewest actors."""
        live = self.cluster.live(wait=True)
        live = [w for w in live if w not in exclude] or live  # elsewhere where there is an elsewhere
        counts = self._load(live)
        worker = min(live, key=lambda w: (counts[w], live.index(w)))
        p.incarnation += 1
        p.worker = worker
        p.seeded = False
        seed = game_seed(self.seed_value, p.first, self.num_envs, p.incarnation)
        p.future = self.cluster.client.submit(RolloutActor, p.index, p.count, seed, self.cluster.backend,
                                              self.env_kwargs, self.cluster.build, actor=True, workers=[worker],
                                              allow_other_workers=False, pure=False,
                                              key="tovek-rollout-actor-%d-%d-%s" % (p.index, p.incarnation,
                                                                                    os.urandom(4).hex()))
        p.actor = None
        if p.incarnation > 0:
            self._restarted.extend(range(p.first, p.first + p.count))

    def _drop(self, p: _Placed) -> None:
        """Lets go of actor `p` (its worker is gone or it failed), so the scheduler makes nothing of it."""
        if p.future is not None:
            try:
                if p.actor is not None and p.worker in self.cluster.accepted:
                    p.actor.close()  # its worker is still there: end its games now, not at collection
                p.future.cancel()
            except Exception:
                pass
        p.future = p.actor = None

    def _ready(self, placed: Sequence[_Placed]) -> Any:
        """Waits for the actors being made (making again those whose worker went); the games of an
        actor made again start their episodes at once. Returns one actor's description."""
        from distributed import wait as wait_for
        described = None
        deadline = time.monotonic() + self.cluster.timeout
        pending = list(placed)
        while pending:
            done, _ = wait_for([p.future for p in pending], timeout=CHECK_SECONDS, return_when="FIRST_COMPLETED")
            alive = set(self.cluster.live())
            again = []
            for p in pending:
                gone = p.worker not in alive
                if p.future in done:
                    try:
                        p.actor = p.future.result()
                        d = p.actor.describe().result()
                        if p.incarnation > 0:
                            p.actor.reset().result()
                        described = described or d
                        continue
                    except Exception as e:
                        if not _worker_gone(e):
                            raise ClusterError("rollout actor %d could not start on %s: %s"
                                               % (p.index, p.worker, e)) from None
                        gone = True
                if gone:
                    self.cluster.log("cluster: worker %s went away while rollout actor %d started on it; it is "
                                     "made again" % (p.worker, p.index))
                    worker = p.worker
                    self._drop(p)
                    self._place(p, exclude=(worker,))
                    deadline = time.monotonic() + self.cluster.timeout
                elif time.monotonic() > deadline:
                    raise ClusterError("rollout actor %d did not start on %s within %g s (--cluster-timeout)"
                                       % (p.index, p.worker, self.cluster.timeout))
                again.append(p)
            pending = again
        return described

    def reset(self, seed: Optional[int] = None) -> tuple[np.ndarray, list[dict[str, Any]]]:
        """New episodes in every game (game i seeded `seed + i` when a seed is given): the
        observations (num_envs, 102) float32 and an empty info per game."""
        if seed is not None:
            self.seed_value = int(seed)
            out = [(p, p.actor.reset(game_seed(self.seed_value, p.first, self.num_envs, 0))) for p in self.placed]
        else:
            out = [(p, p.actor.reset()) for p in self.placed]
        obs = np.zeros((self.num_envs,) + tuple(self.single_observation_space.shape), np.float32)
        for p, f in out:
            obs[p.first:p.first + p.count] = f.result()
        return obs, [{} for _ in range(self.num_envs)]

    def collect(self, policy: Any, steps: int, seed: Optional[int] = None) -> Rollout:
        """One rollout of `steps` decisions in every game the cluster still plays; a `Rollout` of the
        actors that answered. `seed` seeds the draws of every actor as at the first call. The
        weights travel once to each worker, with the call to its first actor."""
        import pickle
        if self.closed:
            raise RuntimeError("the vector is closed")
        check_policy(policy, self.single_observation_space.shape[0])
        steps = int(steps)
        if steps < 1:
            raise ValueError("collect() needs at least one step, got %r" % (steps,))
        if seed is not None or self._draw_seed is None:
            self._draw_seed = self.seed_value if seed is None else int(seed)
            for p in self.placed:
                p.seeded = False
        self._ready([p for p in self.placed if p.actor is None])
        self.version += 1
        size = len(pickle.dumps(policy, pickle.HIGHEST_PROTOCOL))
        alive = set(self.cluster.live())
        carried = set()
        calls: list[tuple[_Placed, Any]] = []
        lost: list[tuple[_Placed, str]] = []
        parts: list[tuple[int, int, dict[str, Any]]] = []
        for p in self.placed:
            if p.worker not in alive:
                lost.append((p, "its worker %s went away" % p.worker))
                continue
            weights = None
            if p.worker not in carried:
                carried.add(p.worker)
                weights = policy
                self.bytes_out += size
            seed_now = None if p.seeded else draw_seed(self._draw_seed, p.index, p.incarnation)
            try:
                # The worker may go between the look at the live ones and this call.
                call = p.actor.collect(self.version, steps, seed_now, weights, self.cluster.timeout)
            except Exception as e:
                if not _worker_gone(e):
                    raise
                lost.append((p, "its worker %s went away (%s)" % (p.worker, e)))
                continue
            calls.append((p, call))
        checked = time.monotonic()
        while calls:
            waiting = []
            for p, f in calls:
                if not f.done():
                    waiting.append((p, f))
                    continue
                try:
                    part = f.result()
                except ActorFailure as e:
                    p.faults += 1
                    if p.faults >= MAX_ACTOR_FAULTS:
                        raise ClusterError("rollout actor %d failed %d times in a row, the last on %s: %s"
                                           % (p.index, p.faults, p.worker, e)) from None
                    lost.append((p, "it failed on %s: %s" % (p.worker, e)))
                    continue
                except Exception as e:
                    if not _worker_gone(e):
                        raise
                    lost.append((p, "its worker %s went away (%s)" % (p.worker, e)))
                    continue
                p.seeded = True
                p.faults = 0
                self.bytes_back += sum(v.nbytes for v in part.values() if isinstance(v, np.ndarray)) + \
                    len(pickle.dumps(part["episodes"], pickle.HIGHEST_PROTOCOL))
                parts.append((p.first, p.count, part))
            calls = waiting
            if calls and time.monotonic() - checked > CHECK_SECONDS:
                checked = time.monotonic()
                alive = set(self.cluster.live())
                for p, f in list(calls):
                    if p.worker not in alive:
                        calls.remove((p, f))
                        lost.append((p, "its worker %s went away" % p.worker))
            if calls:
                time.sleep(0.002)
        restarted, self._restarted = self._restarted, []
        for p, why in lost:
            self.lost_rollouts += 1
            self.lost_decisions += steps * p.count
            self.cluster.log("cluster: the rollout of actor %d (games %d to %d) was lost: %s; the actor is made "
                             "again" % (p.index, p.first, p.first + p.count - 1, why))
            worker = p.worker
            self._drop(p)
            self._place(p, exclude=(worker,))
        return Rollout(parts, sorted(set(restarted)), [p.index for p, _ in lost])

    def close(self) -> None:
        """Ends the actors' games and lets go of the actors."""
        if self.closed:
            return
        self.closed = True
        closing = []
        for p in self.placed:
            if p.actor is not None and p.worker in self.cluster.accepted:
                try:
                    closing.append(p.actor.close())
                except Exception:
                    pass
        for f in closing:
            try:
                f.result(timeout=15)
            except Exception:
                pass
        for p in self.placed:
            if p.future is not None:
                try:
                    p.future.cancel()
                except Exception:
                    pass
            p.future = p.actor = None


class LocalVector:
    """The same actors, seeds and rollouts as `ClusterVector`, played one after another in this
    process: what a cluster's rollouts are compared with."""

    def __init__(self, num_envs: int, seed: int = 0, actors: int = 1, backend: str = "tcp",
                 **env_kwargs: Any) -> None:
        self.num_envs = int(num_envs)
        self.seed_value = int(seed)
        self.placed = [_Placed(a, first, count) for a, (first, count) in enumerate(split(self.num_envs, actors))]
        self.actors: list[RolloutActor] = []
        try:
            for p in self.placed:
                p.incarnation = 0
                self.actors.append(RolloutActor(p.index, p.count, game_seed(seed, p.first, num_envs, 0), backend,
                                                env_kwargs))
        except BaseException:
            self.close()
            raise
        d = self.actors[0].describe()
        self.single_observation_space, self.single_action_space = d["observation_space"], d["action_space"]
        self._draw_seed: Optional[int] = None

    def reset(self, seed: Optional[int] = None) -> tuple[np.ndarray, list[dict[str, Any]]]:
        """New episodes in every game, as `ClusterVector.reset`."""
        if seed is not None:
            self.seed_value = int(seed)
        obs = [a.reset(None if seed is None else game_seed(seed, p.first, self.num_envs, 0))
               for p, a in zip(self.placed, self.actors)]
        return np.concatenate(obs), [{} for _ in range(self.num_envs)]

    def collect(self, policy: Any, steps: int, seed: Optional[int] = None) -> Rollout:
        """One rollout of every actor, one after another, as `ClusterVector.collect`."""
        first_call = seed is not None or self._draw_seed is None
        if first_call:
            self._draw_seed = self.seed_value if seed is None else int(seed)
        drawn = self._draw_seed
        assert drawn is not None  # set by this call or the first
        parts = [(p.first, p.count, a.play(policy, steps, draw_seed(drawn, p.index, 0) if first_call else None))
                 for p, a in zip(self.placed, self.actors)]
        return Rollout(parts, [], [])

    def close(self) -> None:
        """Ends every actor's games."""
        for a in self.actors:

            a.close()
        self.actors = []
