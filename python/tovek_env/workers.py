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

Workers are fresh interpreters (`python -m tovek_env.workers`) that get their pipe ends and nothing
else: a script that makes a vector needs no `__main__` guard, and since no worker holds another's
pipes, a worker sees the end of its command pipe as soon as the main process is gone, and closes
its games then.
"""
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

from ._deps import require
from .protocol import ProtocolError

np = require("numpy")

_LENGTH = struct.Struct("<I")
# The info entries that travel as numbers: (key, whole number).
INFO_NUMBERS = (("agent_id", True), ("step", True), ("damage_dealt", False), ("damage_taken", False),
                ("hits", True), ("kos_dealt", True), ("kos_taken", True))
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


def _send(fd, payload, op=b""):
    data = op + _LENGTH.pack(len(payload)) + payload
    view = memoryview(data)
    while view:
        view = view[os.write(fd, view):]


def _complete(fd, data):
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

    def __init__(self, fd, spin):
        self.poller = select.poll()
        self.poller.register(fd, select.POLLIN)
        self.spin = spin
        self.short = 1.0  # the recent share of waits that ended within `spin`, decaying
        self.cores = len(os.sched_getaffinity(0))
        self.crowded = False
        self.load_at = 0.0

    def wait(self, timeout_ms=None):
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


def _receive(fd):
    """One framed message, or None when the other end is gone."""
    return _complete(fd, os.read(fd, 1 << 16))


class Block:
    """The shared arrays of a vector: per game its actions, observation, reward, flags and numeric
    info."""

    def __init__(self, mapping, num, obs_size, action_length, discrete, info_count):
        self.mapping = mapping
        for name, dtype, shape, offset in self.layout(num, obs_size, action_length, discrete, info_count)[0]:
            setattr(self, name, np.ndarray(shape, dtype, buffer=mapping, offset=offset))

    @staticmethod
    def layout(num, obs_size, action_length, discrete, info_count):
        """[(name, dtype, shape, offset)] and the whole size in bytes."""
        out, offset = [], 0
        for name, dtype, shape in (("actions", np.int64 if discrete else np.float64, (num, action_length)),
                                   ("obs", np.float32, (num, obs_size)), ("rewards", np.float64, (num,)),
                                   ("terminated", np.uint8, (num,)), ("truncated", np.uint8, (num,)),
                                   ("info", np.float64, (num, max(1, info_count)))):
            offset = (offset + 63) // 64 * 64
            out.append((name, dtype, shape, offset))
            offset += int(np.prod(shape)) * np.dtype(dtype).itemsize
        return out, offset


def _arrays(target, mapping, fields):
    """Lays `fields` [(name, dtype, shape)] out in `mapping` as attributes of `target`; the size in
    bytes when `mapping` is None."""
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
    the observation each game waits on at the end."""

    def __init__(self, mapping, steps, num, obs_size, heads):
        self.mapping = mapping
        self.sizes = (steps, num, obs_size, heads)
        _arrays(self, mapping, self.fields(*self.sizes))

    @staticmethod
    def fields(steps, num, obs_size, heads):
        return [("obs", np.float32, (steps, num, obs_size)), ("actions", np.int64, (steps, num, heads)),
                ("logp", np.float32, (steps, num)), ("rewards", np.float64, (steps, num)),
                ("terminated", np.uint8, (steps, num)), ("truncated", np.uint8, (steps, num)),
                ("final_obs", np.float32, (steps, num, obs_size)), ("last_obs", np.float32, (num, obs_size))]

    @classmethod
    def size(cls, *sizes):
        return _arrays(None, None, cls.fields(*sizes))


def shared_file(size):
    """An open temporary file of `size` bytes for mappings, in memory where the system has it."""
    folder = "/dev/shm" if os.path.isdir("/dev/shm") and os.access("/dev/shm", os.W_OK) else None
    f = tempfile.NamedTemporaryFile(prefix="tovek-vector-", dir=folder)
    f.truncate(size)
    return f


def _make_envs(factory, specs):
    module, name = factory
    cls = getattr(importlib.import_module(module), name)
    return [cls(**spec) for spec in specs]


def _error(e):
    return ("error", getattr(e, "env_index", None), type(e).__name__, str(e), traceback.format_exc())


def _serve(cmd, out, done, number):
    """A worker's life: start its games, then answer steps and resets until told to quit or
    until the main process goes away."""
    from .env import Group, collect_into
    from .policy import JsonPolicy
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
            group = Group(_make_envs(factory, specs), connect=True)
            described = group.describe()
        except BaseException as e:
            _send(out, pickle.dumps(_error(e)))
            return
        if core is not None:
            pin([os.getpid()] + [d["pid"] for d in described], core)
        _send(out, pickle.dumps(("ready", described)))
        keys = [[k for k, _ in d["info_keys"]] for d in described]
        block = rollout = None
        current = None  # the observation each game waits on, once reset
        samplers = None  # per game its own random stream for the policy's draws
        ok, more = bytes([number << 1]), bytes([number << 1 | 1])
        watch = Watch(cmd, WORKER_SPIN_SECONDS)
        while True:
            watch.wait()
            data = os.read(cmd, 1 << 16)
            if data == STEP and block is not None:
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
                    policy, steps, seed, path, sizes = pickle.loads(message)
                    if path is not None:
                        with open(path, "r+b") as f:
                            rollout = RolloutBlock(mmap.mmap(f.fileno(), 0), *sizes)
                    if seed is not None:
                        samplers = [sampler(seed, g) for g in range(lo, hi)]
                    if current is None:
                        raise RuntimeError("collect() before reset(): call reset() first")
                    reply = ("rolled", collect_into(group, JsonPolicy(policy), samplers, current, steps, rollout, lo))
                else:
                    seeds, options = pickle.loads(message)
                    results = group.reset(seeds, options)
                    current = [obs for obs, _ in results]
                    reply = ("results", results)
            except Exception as e:
                reply = _error(e)
            _send(out, pickle.dumps(reply))
    finally:
        if group is not None:
            group.close()


class _Worker:
    def __init__(self, number, first, factory, specs, done_write, core):
        self.number = number
        self.first = first
        self.count = len(specs)
        self.described = None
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
                [sys.executable, "-m", "tovek_env.workers", str(cmd_read), str(reply_write), str(done_write),
                 str(number)], pass_fds=(cmd_read, reply_write, done_write), stdin=subprocess.DEVNULL, env=env)
        finally:
            os.close(cmd_read)
            os.close(reply_write)
        self.send(pickle.dumps((factory, specs, first, core)))

    def where(self):
        return "envs %d to %d" % (self.first, self.first + self.count - 1) if self.count > 1 else "env %d" % self.first

    def gone(self):
        try:
            code = self.process.wait(timeout=1)
        except subprocess.TimeoutExpired:
            code = "none yet"
        return ProtocolError("the worker process %s for %s went away (exit status %s)"
                             % (self.process.pid, self.where(), code))

    def receive(self):
        message = None
        try:
            message = _receive(self.replies)
        except OSError:
            pass
        if message is None:
            raise self.gone()
        return pickle.loads(message)

    def send(self, payload, op=b""):
        try:
            _send(self.commands, payload, op)
        except BrokenPipeError:
            raise self.gone() from None  # its end of the pipe closed with it
        except OSError as e:
            raise ProtocolError("the worker process %s for %s cannot be reached: %s"
                                % (self.process.pid, self.where(), e)) from None


def raise_error(worker, reply):
    _, index, kind, message, trace = reply
    where = ("env %d" % (worker.first + index)) if index is not None else worker.where()
    cls = _ERRORS.get(kind, RuntimeError)
    text = message if kind in _ERRORS else "%s: %s" % (kind, message)
    raise cls("%s (%s, in worker process %d)" % (text, where, worker.process.pid)) from None


class WorkerPool:
    """`specs` (keyword arguments of `factory`'s class, one per game) spread over `workers`
    processes in contiguous groups."""

    def __init__(self, factory, specs, workers, pin_from=None):
        if not 1 <= workers <= MAX_WORKERS:
            raise ValueError("workers must be between 1 and %d, got %d" % (MAX_WORKERS, workers))
        self.workers = []
        self.closed = False
        self.block = None
        self.rollout = None
        self.busy = None  # what broke off an exchange, when one was
        self.done, done_write = os.pipe()
        self.poller = select.poll()
        self.poller.register(self.done, select.POLLIN)
        per, extra = divmod(len(specs), workers)
        try:
            try:
                first = 0
                for w in range(workers):
                    count = per + (1 if w < extra else 0)
                    core = None if pin_from is None else (pin_from + 1 + w) % os.cpu_count()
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
            self.described = [d for w in self.workers for d in w.described]
            self._map(len(specs))
        except BaseException:
            self.close()
            raise
        self.game_pids = [d["pid"] for d in self.described]
        self.worker_pids = [w.process.pid for w in self.workers]

    def _map(self, num):
        d = self.described[0]
        for other in self.described[1:]:
            if (other["obs_size"], other["action_length"], other["discrete"], other["info_keys"]) != \
                    (d["obs_size"], d["action_length"], d["discrete"], d["info_keys"]):
                raise ValueError("the games of a vector must have the same spaces, got %s and %s"
                                 % ((d["obs_size"], d["action_length"]), (other["obs_size"], other["action_length"])))
        sizes = (num, d["obs_size"], d["action_length"], d["discrete"], len(d["info_keys"]))
        with shared_file(Block.layout(*sizes)[1]) as f:
            self.block = Block(mmap.mmap(f.fileno(), 0), *sizes)
            for worker in self.workers:
                worker.send(pickle.dumps((f.name, sizes)), MAP)
            self._replies()
        # The file is gone now; the mappings stay.

    def _replies(self):
        # Every worker's answer is read before any error is raised, so that the pipes stay in step.
        replies, error = [], None
        for worker in self.workers:
            reply = worker.receive()
            if reply[0] == "error":
                error = error or (worker, reply)
            replies.append(reply)
        if error:
            self.busy = None  # every answer is in: the next exchange starts clean
            raise_error(*error)
        return replies

    def _enter(self):
        if self.closed:
            raise RuntimeError("the vector is closed")
        if self.busy:
            # Answers of the broken-off exchange may still come and would pass for the next one's.
            raise ProtocolError("an earlier step or reset of this vector was broken off (%s); close the vector "
                                "and make a new one" % self.busy)
        self.busy = "interrupted"

    def step(self):
        """Steps every game with the actions in the block; the results are in the block after.
        Returns {game: extra info entries} of the games that have some."""
        self._enter()
        extras = self._step()
        self.busy = None
        return extras

    def _step(self):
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
        extras, error = {}, None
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

    def reset(self, seeds, options):
        self._enter()
        out = self._reset(seeds, options)
        self.busy = None
        return out

    def collect(self, policy, steps, seed, heads):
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
                worker.send(pickle.dumps((policy, steps, seed, path, sizes), pickle.HIGHEST_PROTOCOL), COLLECT)
            replies = self._replies()
        finally:
            if path is not None:
                f.close()  # every worker has mapped it (or failed): the mappings stay
        self.busy = None
        return sorted((e for reply in replies for e in reply[1]), key=lambda e: (e[0], e[1]))

    def _reset(self, seeds, options):
        for worker in self.workers:
            part = None if seeds is None else seeds[worker.first:worker.first + worker.count]
            worker.send(pickle.dumps((part, options)), RESET)
        return [r for reply in self._replies() for r in reply[1]]

    def close(self):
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
        for block in (self.block, self.rollout):
            if block is not None:
                try:
                    block.mapping.close()
                except BufferError:
                    pass  # arrays of the last step still look into it; it goes with them


def pin(pids, core):
    """Keeps the processes on one core: a worker (or the main process) and its games take turns, and
    on one core each turn is a switch there instead of a wake-up across cores."""
    for pid in pids:
        try:
            os.sched_setaffinity(pid, {core})
        except OSError:
            pass


def sampler(seed, game):
    """The random stream of game `game`'s policy draws for `seed`, the same in any process."""
    return np.random.default_rng([int(seed) % (1 << 63), int(game)])


def _end_orphan(pid, exe):
    """Ends the process `pid` if it still runs the program `exe` (so not a process that got the
    number after the game ended)."""
    try:
        if os.path.realpath("/proc/%d/exe" % pid) != os.path.realpath(exe):
            return
        os.kill(pid, signal.SIGKILL)
    except OSError:
        pass


if __name__ == "__main__":
    _serve(*(int(v) for v in sys.argv[1:5]))
