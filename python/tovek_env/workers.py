"""Games driven from worker processes, so that the trainer's side of many games runs in parallel.

One Python process that speaks to every game in turn spends most of a decision encoding and
decoding messages, and that work adds up over the games while the games wait. Here each worker
process owns a group of games (their processes, sockets and sessions) and steps them as the
in-process vector does; the main process only hands out the actions and collects the results.

The actions and the step results (observation, reward, flags, the numeric info) live in one block
of memory that the main process and every worker map. A step is one byte on each worker's command
pipe; a worker that is done writes one byte (its number, and whether more waits on its own reply
pipe) to a completion pipe that all workers share, so the main process wakes once for many
workers. Only an episode's end (its final observation and reset info), camera images or an error
travel as a pickle on the worker's own reply pipe. Starts and resets are framed messages (a 4-byte
length) on the same pipes; closing a worker's command pipe tells it to close its games and exit.

Workers are fresh interpreters (`python -m tovek_env.worker_main`) that get their pipe ends and nothing
else: a script that makes a vector needs no `__main__` guard, and since no worker holds another's
pipes, a worker sees the end of its command pipe as soon as the main process is gone, and closes
its games then.
"""
from __future__ import annotations

import importlib
import mmap
import os
import pickle
import select
import signal
import struct
import subprocess
import sys
import tempfile
import time
import traceback
from typing import IO, Any, Optional, Sequence

import numpy as np

from .game_env import INFO_NUMBERS
from .group import Group
from .policy import JsonPolicy
from .protocol import ProtocolError
from .rollout import RolloutBlock, collect_into, sampler

# Where callers have always found them: the info entries that travel as numbers, the rollout's block
# and its random streams.
__all__ = ["INFO_NUMBERS", "RolloutBlock", "sampler", "Watch", "Block", "WorkerPool", "make_envs", "pin",
           "shared_file", "raise_error"]

_LENGTH = struct.Struct("<I")
STEP, RESET, MAP, COLLECT = b"S", b"R", b"M", b"C"
MAX_WORKERS = 127  # a completion byte holds the worker's number and one flag
# How long close() lets workers wind their games down before it ends them.
CLOSE_SECONDS = 10.0
# How often a main process that waits for workers checks that they are still there.
CHECK_SECONDS = 1.0
# How long a worker that has answered a step may watch its command pipe before it sleeps on it
# (see `Watch`). The main process, which waits for the slowest of its workers at every step, always
# sleeps: the one process that every game waits for must not lose its core to a process it spins
# beside when the machine is busy.
WORKER_SPIN_SECONDS = 0.0002
_ERRORS = {c.__name__: c for c in (ValueError, TypeError, KeyError, RuntimeError, ProtocolError,
                                   FileNotFoundError, IndexError)}


def _send(fd: int, payload: bytes, op: bytes = b"") -> None:
    data = op + _LENGTH.pack(len(payload)) + payload
    view = memoryview(data)
    while view:
        view = view[os.write(fd, view):]


def _complete(fd: int, data: bytes) -> Optional[memoryview]:
    """The rest of a framed message of which `data` (the length first) has come; None at the end."""
    while 0 < len(data) < 4:
        more = os.read(fd, 1 << 16)
        if not more:
            return None
        data += more
    if not data:
        return None
    need = 4 + _LENGTH.unpack_from(data)[0]
    if len(data) < need:
        parts = [data]
        have = len(data)
        while have < need:
            more = os.read(fd, need - have)
            if not more:
                return None
            parts.append(more)
            have += len(more)
        data = b"".join(parts)
    return memoryview(data)[4:]


class Watch:
    """Waits for a pipe to become readable, watching it awake for a while before sleeping on it.

    Between two steps of a lockstep loop there is only the other side's work. A reader that is still
    awake when the byte comes costs its writer no wake-up (a pipe wakes only sleepers) and loses no
    time waking up itself. Watching pays only while there are cores to spare, though: on a machine
    whose cores are all taken a watcher holds one that the process it waits for needs. So it hands
    its core over at every look (to anything else waiting for it), watches only while the load
    average stays below the cores this process may use, and only while most recent waits ended within
    `spin` seconds; otherwise it sleeps at once."""

    LOAD_EVERY = 0.25  # seconds between two looks at the load average

    def __init__(self, fd: int, spin: float) -> None:
        self.poller = select.poll()
        self.poller.register(fd, select.POLLIN)
        self.spin = spin
        self.short = 1.0  # the recent share of waits that ended within `spin`, decaying
        self.cores = len(os.sched_getaffinity(0))
        self.crowded = False
        self.load_at = 0.0

    def wait(self, timeout_ms: Optional[float] = None) -> bool:
        """Whether the pipe became readable within `timeout_ms` (None: no limit)."""
        poll = self.poller.poll
        if poll(0):
            self.short += (1.0 - self.short) * 0.1
            return True
        start = time.perf_counter()
        if start - self.load_at > self.LOAD_EVERY:
            self.load_at = start
            self.crowded = os.getloadavg()[0] >= self.cores
        ready = False
        if self.short >= 0.5 and not self.crowded:
            until = start + self.spin
            while not ready and time.perf_counter() < until:
                os.sched_yield()
                ready = bool(poll(0))
        if not ready:
            ready = bool(poll(timeout_ms))
        self.short += ((time.perf_counter() - start <= self.spin) - self.short) * 0.1
        return ready


def _receive(fd: int) -> Optional[memoryview]:
    """One framed message, or None when the other end is gone."""
    return _complete(fd, os.read(fd, 1 << 16))


class Block:
    """The shared arrays of a vector: per game its actions, observation, reward, flags and numeric
    info. Shapes and dtypes (N games, S observed numbers, A action numbers, K info numbers):

        actions (N, A) int64 for moves (discrete), else float64; obs (N, S) float32; rewards (N,)
        float64; terminated and truncated (N,) uint8; info (N, max(1, K)) float64
    """

    actions: np.ndarray
    obs: np.ndarray
    rewards: np.ndarray
    terminated: np.ndarray
    truncated: np.ndarray
    info: np.ndarray

    def __init__(self, mapping: Any, num: int, obs_size: int, action_length: int, discrete: bool,
                 info_count: int) -> None:
        self.mapping = mapping
        for name, dtype, shape, offset in self.layout(num, obs_size, action_length, discrete, info_count)[0]:
            setattr(self, name, np.ndarray(shape, dtype, buffer=mapping, offset=offset))

    @staticmethod
    def layout(num: int, obs_size: int, action_length: int, discrete: bool,
               info_count: int) -> tuple[list[tuple[str, Any, tuple[int, ...], int]], int]:
        """[(name, dtype, shape, offset)] and the whole size in bytes."""
        out: list[tuple[str, Any, tuple[int, ...], int]] = []
        offset = 0
        for name, dtype, shape in (("actions", np.int64 if discrete else np.float64, (num, action_length)),
                                   ("obs", np.float32, (num, obs_size)), ("rewards", np.float64, (num,)),
                                   ("terminated", np.uint8, (num,)), ("truncated", np.uint8, (num,)),
                                   ("info", np.float64, (num, max(1, info_count)))):
            offset = (offset + 63) // 64 * 64
            out.append((name, dtype, shape, offset))
            offset += int(np.prod(shape)) * np.dtype(dtype).itemsize
        return out, offset


def shared_file(size: int) -> IO[bytes]:
    """An open temporary file of `size` bytes for mappings, in memory where the system has it."""
    folder = "/dev/shm" if os.path.isdir("/dev/shm") and os.access("/dev/shm", os.W_OK) else None
    f = tempfile.NamedTemporaryFile(prefix="tovek-vector-", dir=folder)
    f.truncate(size)
    return f


def make_envs(factory: tuple[str, str], specs: Sequence[dict[str, Any]]) -> list[Any]:
    """One object of the class `factory` (module, name) per keyword arguments in `specs`."""
    module, name = factory
    cls = getattr(importlib.import_module(module), name)
    return [cls(**spec) for spec in specs]


def _error(e: BaseException) -> tuple[str, Optional[int], str, str, str]:
    return ("error", getattr(e, "env_index", None), type(e).__name__, str(e), traceback.format_exc())


def serve(cmd: int, out: int, done: int, number: int) -> None:
    """A worker's life: start its games, then answer steps and resets until told to quit or
    until the main process goes away."""
    signal.signal(signal.SIGINT, signal.SIG_IGN)  # the main process decides when to stop
    # Ended from outside: wind the games down as at QUIT.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    first = _receive(cmd)
    if first is None:
        return
    factory, specs, lo, core = pickle.loads(first)
    hi = lo + len(specs)
    group = None
    try:
        try:
            group = Group(make_envs(factory, specs), connect=True)
            described = group.describe()
        except BaseException as e:
            _send(out, pickle.dumps(_error(e)))
            return
        if core is not None:
            pin([os.getpid()] + [d["pid"] for d in described], core)
        _send(out, pickle.dumps(("ready", described)))
        keys = [[k for k, _ in d["info_keys"]] for d in described]
        block: Optional[Block] = None
        rollout: Optional[RolloutBlock] = None
        current: Optional[list[np.ndarray]] = None  # the observation each game waits on, once reset
        samplers = None  # per game its own random stream for the policy's draws
        reply: Optional[tuple[Any, ...]]
        ok, more = bytes([number << 1]), bytes([number << 1 | 1])
        watch = Watch(cmd, WORKER_SPIN_SECONDS)
        while True:
            watch.wait()
            data = os.read(cmd, 1 << 16)
            if data == STEP and block is not None and current is not None:
                extras = {}
                try:
                    results = group.step(block.actions[lo:hi])
                    for j, (obs, reward, terminated, truncated, info) in enumerate(results):
                        g = lo + j
                        block.obs[g] = obs
                        block.rewards[g] = reward
                        block.terminated[g] = terminated
                        block.truncated[g] = truncated
                        block.info[g, :len(keys[j])] = [info[k] for k in keys[j]]
                        current[j] = obs
                        if len(info) > len(keys[j]):
                            extras[j] = {k: v for k, v in info.items() if k not in keys[j]}
                    reply = ("extras", extras) if extras else None
                except Exception as e:
                    reply = _error(e)
                if reply is not None:
                    _send(out, pickle.dumps(reply))
                os.write(done, more if reply is not None else ok)
                continue
            message = _complete(cmd, data[1:]) if data[:1] in (RESET, MAP, COLLECT) else None
            if message is None:
                return  # QUIT, or the main process is gone
            try:
                if data[:1] == MAP:
                    path, sizes = pickle.loads(message)
                    with open(path, "r+b") as f:
                        block = Block(mmap.mmap(f.fileno(), 0), *sizes)
                    reply = ("mapped",)
                elif data[:1] == COLLECT:
                    policy, steps, seed, path, sizes, league = pickle.loads(message)
                    if path is not None:
                        with open(path, "r+b") as f:
                            rollout = RolloutBlock(mmap.mmap(f.fileno(), 0), *sizes)
                    if seed is not None:
                        samplers = [sampler(seed, g) for g in range(lo, hi)]
                    if current is None:
                        raise RuntimeError("collect() before reset(): call reset() first")
                    if rollout is None:
                        raise RuntimeError("collect() without a rollout block to play into")
                    reply = ("rolled", collect_into(group, JsonPolicy(policy), samplers, current, steps, rollout, lo,
                                                    league))
                else:
                    seeds, options = pickle.loads(message)
                    started = group.reset(seeds, options)
                    current = [first_obs for first_obs, _ in started]
                    reply = ("results", started)
            except Exception as e:
                reply = _error(e)
            _send(out, pickle.dumps(reply))
    finally:
        if group is not None:
            group.close()


class _Worker:
    """One worker process of a pool, with its pipes, for the games `first` to `first + count - 1`."""

    def __init__(self, number: int, first: int, factory: tuple[str, str], specs: Sequence[dict[str, Any]],
                 done_write: int, core: Optional[int]) -> None:
        self.number = number
        self.first = first
        self.count = len(specs)
        self.described: Optional[list[dict[str, Any]]] = None
        cmd_read, self.commands = os.pipe()
        self.replies, reply_write = os.pipe()
        package_parent = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
        env = dict(os.environ)
        env["PYTHONPATH"] = os.pathsep.join([package_parent] + ([env["PYTHONPATH"]] if env.get("PYTHONPATH") else []))
        # A worker's products are a few thousand numbers: a pool of threads per worker would only
        # fight the games for the cores.
        for name in ("OPENBLAS_NUM_THREADS", "OMP_NUM_THREADS", "MKL_NUM_THREADS"):
            env.setdefault(name, "1")
        try:
            self.process = subprocess.Popen(
                [sys.executable, "-m", "tovek_env.worker_main", str(cmd_read), str(reply_write), str(done_write),
                 str(number)], pass_fds=(cmd_read, reply_write, done_write), stdin=subprocess.DEVNULL, env=env)
        finally:
            os.close(cmd_read)
            os.close(reply_write)
        self.send(pickle.dumps((factory, specs, first, core)))

    def where(self) -> str:
        return "envs %d to %d" % (self.first, self.first + self.count - 1) if self.count > 1 else "env %d" % self.first

    def gone(self) -> ProtocolError:
        code: int | str
        try:
            code = self.process.wait(timeout=1)
        except subprocess.TimeoutExpired:
            code = "none yet"
        return ProtocolError("the worker process %s for %s went away (exit status %s)"
                             % (self.process.pid, self.where(), code))

    def receive(self) -> Any:
        message = None
        try:
            message = _receive(self.replies)
        except OSError:
            pass
        if message is None:
            raise self.gone()
        return pickle.loads(message)

    def send(self, payload: bytes, op: bytes = b"") -> None:
        try:
            _send(self.commands, payload, op)
        except BrokenPipeError:
            raise self.gone() from None  # its end of the pipe closed with it
        except OSError as e:
            raise ProtocolError("the worker process %s for %s cannot be reached: %s"
                                % (self.process.pid, self.where(), e)) from None


def raise_error(worker: _Worker, reply: Sequence[Any]) -> None:
    """Raises the error a worker replied with, of its own kind where that is one of the known ones."""
    _, index, kind, message, trace = reply
    where = ("env %d" % (worker.first + index)) if index is not None else worker.where()
    cls = _ERRORS.get(kind, RuntimeError)
    text = message if kind in _ERRORS else "%s: %s" % (kind, message)
    raise cls("%s (%s, in worker process %d)" % (text, where, worker.process.pid)) from None


class WorkerPool:
    """`specs` (keyword arguments of `factory`'s class, one per game) spread over `workers`
    processes in contiguous groups."""

    def __init__(self, factory: tuple[str, str], specs: Sequence[dict[str, Any]], workers: int,
                 pin_from: Optional[int] = None) -> None:
        if not 1 <= workers <= MAX_WORKERS:
            raise ValueError("workers must be between 1 and %d, got %d" % (MAX_WORKERS, workers))
        self.workers: list[_Worker] = []
        self.closed = False
        self._block: Optional[Block] = None
        self.rollout: Optional[RolloutBlock] = None
        self.busy: Optional[str] = None  # what broke off an exchange, when one was
        self.described: list[dict[str, Any]] = []
        self.done, done_write = os.pipe()
        self.poller = select.poll()
        self.poller.register(self.done, select.POLLIN)
        per, extra = divmod(len(specs), workers)
        try:
            try:
                first = 0
                for w in range(workers):
                    count = per + (1 if w < extra else 0)
                    core = None if pin_from is None else (pin_from + 1 + w) % (os.cpu_count() or 1)
                    self.workers.append(_Worker(w, first, factory, specs[first:first + count], done_write, core))
                    first += count
            finally:
                os.close(done_write)  # the workers hold it now: the pipe ends when the last of them does
            errors = []
            for worker in self.workers:
                reply = worker.receive()
                if reply[0] == "error":
                    errors.append((worker, reply))
                else:
                    worker.described = reply[1]
            if errors:
                raise_error(*errors[0])
            self.described = [d for w in self.workers for d in w.described or ()]
            self._map(len(specs))
        except BaseException:
            self.close()
            raise
        self.game_pids = [d["pid"] for d in self.described]
        self.worker_pids = [w.process.pid for w in self.workers]

    @property
    def block(self) -> Block:
        """The shared arrays of every game's step (see `Block`)."""
        if self._block is None:
            raise RuntimeError("the vector's shared block is not mapped")
        return self._block

    def _map(self, num: int) -> None:
        d = self.described[0]
        for other in self.described[1:]:
            if (other["obs_size"], other["action_length"], other["discrete"], other["info_keys"]) != \
                    (d["obs_size"], d["action_length"], d["discrete"], d["info_keys"]):
                raise ValueError("the games of a vector must have the same spaces, got %s and %s"
                                 % ((d["obs_size"], d["action_length"]), (other["obs_size"], other["action_length"])))
        sizes = (num, d["obs_size"], d["action_length"], d["discrete"], len(d["info_keys"]))
        with shared_file(Block.layout(*sizes)[1]) as f:
            self._block = Block(mmap.mmap(f.fileno(), 0), *sizes)
            for worker in self.workers:
                worker.send(pickle.dumps((f.name, sizes)), MAP)
            self._replies()
        # The file is gone now; the mappings stay.

    def _replies(self) -> list[Any]:
        # Every worker's answer is read before any error is raised, so that the pipes stay in step.
        replies: list[Any] = []
        error = None
        for worker in self.workers:
            reply = worker.receive()
            if reply[0] == "error":
                error = error or (worker, reply)
            replies.append(reply)
        if error:
            self.busy = None  # every answer is in: the next exchange starts clean
            raise_error(*error)
        return replies

    def _enter(self) -> None:
        if self.closed:
            raise RuntimeError("the vector is closed")
        if self.busy:
            # Answers of the broken-off exchange may still come and would pass for the next one's.
            raise ProtocolError("an earlier step or reset of this vector was broken off (%s); close the vector "
                                "and make a new one" % self.busy)
        self.busy = "interrupted"

    def step(self) -> dict[int, dict[str, Any]]:
        """Steps every game with the actions in the block; the results are in the block after.
        Returns {game: extra info entries} of the games that have some."""
        self._enter()
        extras = self._step()
        self.busy = None
        return extras

    def _step(self) -> dict[int, dict[str, Any]]:
        for worker in self.workers:
            try:
                os.write(worker.commands, STEP)
            except BrokenPipeError:
                raise worker.gone() from None  # its end of the pipe closed with it
            except OSError as e:
                raise ProtocolError("the worker process %s for %s cannot be reached: %s"
                                    % (worker.process.pid, worker.where(), e)) from None
        waiting = len(self.workers)
        flagged = []
        while waiting:
            if not self.poller.poll(CHECK_SECONDS * 1000):
                for worker in self.workers:
                    if worker.process.poll() is not None:
                        raise worker.gone()
                continue
            data = os.read(self.done, 256)
            if not data:
                raise ProtocolError("every worker process went away")
            for b in data:
                if b & 1:
                    flagged.append(b >> 1)
            waiting -= len(data)
        extras: dict[int, dict[str, Any]] = {}
        error = None
        for number in sorted(flagged):
            worker = self.workers[number]
            reply = worker.receive()
            if reply[0] == "error":
                error = error or (worker, reply)
            else:
                for j, entries in reply[1].items():
                    extras[worker.first + j] = entries
        if error:
            self.busy = None  # every answer is in: the next exchange starts clean
            raise_error(*error)
        return extras

    def reset(self, seeds: Optional[Sequence[Optional[int]]],
              options: Optional[dict[str, Any]]) -> list[tuple[np.ndarray, dict[str, Any]]]:
        """Resets every game (game i seeded `seeds[i]`); per game its observation and info."""
        self._enter()
        out = self._reset(seeds, options)
        self.busy = None
        return out

    def collect(self, policy: Any, steps: int, seed: Optional[int], heads: int,
                league: Optional[dict[str, Any]] = None) -> list[Any]:
        """Every worker plays `steps` decisions in each of its games with `policy` on its own, into
        the rollout block; returns the episodes that ended, [(step, game, info)]."""
        self._enter()
        d = self.described[0]
        sizes = (steps, len(self.described), d["obs_size"], heads)
        path = None
        if self.rollout is None or self.rollout.sizes != sizes:
            old, self.rollout = self.rollout, None
            if old is not None:
                try:
                    old.mapping.close()
                except BufferError:
                    pass
            f = shared_file(RolloutBlock.size(*sizes))
            self.rollout = RolloutBlock(mmap.mmap(f.fileno(), 0), *sizes)
            path = f.name
        try:
            for worker in self.workers:
                worker.send(pickle.dumps((policy, steps, seed, path, sizes, league), pickle.HIGHEST_PROTOCOL), COLLECT)
            replies = self._replies()
        finally:
            if path is not None:
                f.close()  # every worker has mapped it (or failed): the mappings stay
        self.busy = None
        return sorted((e for reply in replies for e in reply[1]), key=lambda e: (e[0], e[1]))

    def _reset(self, seeds: Optional[Sequence[Optional[int]]],
               options: Optional[dict[str, Any]]) -> list[tuple[np.ndarray, dict[str, Any]]]:
        for worker in self.workers:
            part = None if seeds is None else seeds[worker.first:worker.first + worker.count]
            worker.send(pickle.dumps((part, options)), RESET)
        return [r for reply in self._replies() for r in reply[1]]

    def close(self) -> None:
        """Ends the worker processes (they close their games), and any game a dead worker left."""
        if self.closed:
            return
        self.closed = True
        for worker in self.workers:  # all at once, so that they wind down together
            try:
                os.close(worker.commands)  # the end of its commands: the worker closes its games and exits
            except OSError:
                pass
        for worker in self.workers:
            p = worker.process
            try:
                p.wait(timeout=CLOSE_SECONDS)
            except subprocess.TimeoutExpired:
                p.terminate()
                try:
                    p.wait(timeout=3)
                except subprocess.TimeoutExpired:
                    p.kill()
                    p.wait()
            os.close(worker.replies)
            # A worker that died without closing its games leaves them to us: end them by their ids.
            if p.returncode != 0:
                for d in worker.described or ():
                    _end_orphan(d["pid"], d["exe"])
        os.close(self.done)
        for block in (self._block, self.rollout):
            if block is not None:
                try:
                    block.mapping.close()
                except BufferError:
                    pass  # arrays of the last step still look into it; it goes with them


def pin(pids: Sequence[int], core: int) -> None:
    """Keeps the processes on one core: a worker (or the main process) and its games take turns, and
    on one core each turn is a switch there instead of a wake-up across cores."""
    for pid in pids:
        try:
            os.sched_setaffinity(pid, {core})
        except OSError:
            pass


def _end_orphan(pid: int, exe: str) -> None:

    """Ends the process `pid` if it still runs the program `exe` (so not a process that got the
    number after the game ended)."""
    try:
        if os.path.realpath("/proc/%d/exe" % pid) != os.path.realpath(exe):
            return
        os.kill(pid, signal.SIGKILL)
    except OSError:
        pass
