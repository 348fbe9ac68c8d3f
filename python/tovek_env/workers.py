"""Games driven from worker processes, so that the trainer's side of many games runs in parallel.

One Python process that speaks to every game in turn spends most of a decision encoding and
decoding messages, and that work adds up over the games while the games themselves wait. Here each
worker process owns a group of games (their processes, sockets and sessions) and steps them as the
in-process vector does; the main process only hands out the actions and collects the results.

Between the main process and a worker there are two pipes, one each way, and every message on them
is framed by a 4-byte length. A step goes out as the group's actions in raw bytes and comes back as
one packed record per game (observation, reward, flags and the numeric info) followed by a pickle
of whatever else the info holds (an episode's end, camera images), so that a plain step pickles
nothing. Workers are fresh interpreters (`python -m tovek_env.workers`) that get their two pipe
ends and nothing else: a script that makes a vector needs no `__main__` guard, and since no worker
holds another's pipes, a worker sees the end of its command pipe as soon as the main process is
gone, and closes its games then.
"""
import importlib
import os
import pickle
import signal
import struct
import subprocess
import sys
import traceback

from ._deps import require
from .protocol import ProtocolError

np = require("numpy")

_LENGTH = struct.Struct("<I")
# The info entries that travel as numbers: (key, whole number).
INFO_NUMBERS = (("agent_id", True), ("step", True), ("damage_dealt", False), ("damage_taken", False),
                ("hits", True), ("kos_dealt", True), ("kos_taken", True))
STEP, RESET, QUIT = b"S", b"R", b"Q"
RECORDS, PICKLED = b"O", b"P"
# How long close() lets workers wind their games down before it ends them.
CLOSE_SECONDS = 10.0
_ERRORS = {c.__name__: c for c in (ValueError, TypeError, KeyError, RuntimeError, ProtocolError,
                                   FileNotFoundError, IndexError)}


def _send(fd, payload):
    data = _LENGTH.pack(len(payload)) + payload
    view = memoryview(data)
    while view:
        view = view[os.write(fd, view):]


def _receive(fd):
    """One framed message, or None when the other end is gone."""
    data = os.read(fd, 1 << 16)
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


def record_type(obs_size, info_count):
    return np.dtype([("obs", np.float32, (obs_size,)), ("reward", np.float64), ("terminated", np.uint8),
                     ("truncated", np.uint8), ("info", np.float64, (info_count,))])


def _make_envs(factory, specs):
    module, name = factory
    cls = getattr(importlib.import_module(module), name)
    return [cls(**spec) for spec in specs]


def _serve(cmd, out):
    """A worker's life: start its games, then answer steps and resets until told to quit or
    until the main process goes away."""
    from .env import Group
    signal.signal(signal.SIGINT, signal.SIG_IGN)  # the main process decides when to stop
    # Ended from outside: wind the games down as at QUIT.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    first = _receive(cmd)
    if first is None:
        return
    factory, specs = pickle.loads(first)
    group = None
    try:
        try:
            group = Group(_make_envs(factory, specs), connect=True)
            described = group.describe()
        except BaseException as e:
            _send(out, PICKLED + pickle.dumps(("error", None, type(e).__name__, str(e), traceback.format_exc())))
            return
        _send(out, PICKLED + pickle.dumps(("ready", described)))
        dtypes = [record_type(d["obs_size"], len(d["info_keys"])) for d in described]
        keys = [[k for k, _ in d["info_keys"]] for d in described]
        action_type = np.int64 if described[0]["discrete"] else np.float64
        width = described[0]["action_length"]
        n = len(group.envs)
        records = np.zeros(n, dtypes[0]) if len(set(dtypes)) == 1 else None
        while True:
            message = _receive(cmd)
            if message is None or message[:1] == QUIT:
                return
            try:
                if message[:1] == STEP:
                    actions = np.frombuffer(message[1:], action_type).reshape(n, width)
                    results = group.step(actions)
                    if records is None:
                        _send(out, PICKLED + pickle.dumps(("results", results)))
                        continue
                    extras = {}
                    for j, (obs, reward, terminated, truncated, info) in enumerate(results):
                        r = records[j]
                        r["obs"] = obs
                        r["reward"] = reward
                        r["terminated"] = terminated
                        r["truncated"] = truncated
                        r["info"] = [info[k] for k in keys[j]]
                        if len(info) > len(keys[j]):
                            extras[j] = {k: v for k, v in info.items() if k not in keys[j]}
                    _send(out, RECORDS + records.tobytes() + (pickle.dumps(extras) if extras else b""))
                else:
                    seeds, options = pickle.loads(message[1:])
                    _send(out, PICKLED + pickle.dumps(("results", group.reset(seeds, options))))
            except Exception as e:
                _send(out, PICKLED + pickle.dumps(("error", getattr(e, "env_index", None), type(e).__name__, str(e),
                                                   traceback.format_exc())))
    finally:
        if group is not None:
            group.close()


class _Worker:
    def __init__(self, first, factory, specs):
        self.first = first
        self.count = len(specs)
        self.described = None
        cmd_read, self.commands = os.pipe()
        self.replies, reply_write = os.pipe()
        package_parent = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
        env = dict(os.environ)
        env["PYTHONPATH"] = os.pathsep.join([package_parent] + ([env["PYTHONPATH"]] if env.get("PYTHONPATH") else []))
        try:
            self.process = subprocess.Popen([sys.executable, "-m", "tovek_env.workers", str(cmd_read), str(reply_write)],
                                            pass_fds=(cmd_read, reply_write), stdin=subprocess.DEVNULL, env=env)
        finally:
            os.close(cmd_read)
            os.close(reply_write)
        self.send(pickle.dumps((factory, specs)))

    def receive(self):
        message = None
        try:
            message = _receive(self.replies)
        except OSError:
            pass
        if message is None:
            try:
                code = self.process.wait(timeout=1)
            except subprocess.TimeoutExpired:
                code = "none yet"
            raise ProtocolError("the worker process %s for envs %d to %d went away (exit status %s)"
                                % (self.process.pid, self.first, self.first + self.count - 1, code))
        return message

    def send(self, payload):
        try:
            _send(self.commands, payload)
        except OSError as e:
            raise ProtocolError("the worker process %s for envs %d to %d cannot be reached: %s"
                                % (self.process.pid, self.first, self.first + self.count - 1, e)) from None


def raise_error(worker, reply):
    _, index, kind, message, trace = reply
    where = ("env %d" % (worker.first + index)) if index is not None else \
        ("envs %d to %d" % (worker.first, worker.first + worker.count - 1))
    cls = _ERRORS.get(kind, RuntimeError)
    text = message if kind in _ERRORS else "%s: %s" % (kind, message)
    raise cls("%s (%s, in worker process %d)" % (text, where, worker.process.pid)) from None


class WorkerPool:
    """`specs` (keyword arguments of `factory`'s class, one per game) spread over `workers`
    processes in contiguous groups."""

    def __init__(self, factory, specs, workers):
        self.workers = []
        self.closed = False
        per, extra = divmod(len(specs), workers)
        try:
            first = 0
            for w in range(workers):
                count = per + (1 if w < extra else 0)
                self.workers.append(_Worker(first, factory, specs[first:first + count]))
                first += count
            errors = []
            for worker in self.workers:
                reply = pickle.loads(worker.receive()[1:])
                if reply[0] == "error":
                    errors.append((worker, reply))
                else:
                    worker.described = reply[1]
            if errors:
                raise_error(*errors[0])
        except BaseException:
            self.close()
            raise
        self.described = [d for w in self.workers for d in w.described]
        self.records = [record_type(d["obs_size"], len(d["info_keys"])) for d in self.described]
        self.game_pids = [d["pid"] for d in self.described]
        self.worker_pids = [w.process.pid for w in self.workers]

    def step(self, action_bytes):
        """Sends each worker its rows of the actions; returns every game's results in order, each
        as (records, extras) of its worker."""
        for worker, payload in zip(self.workers, action_bytes):
            worker.send(payload)
        return self._collect()

    def reset(self, seeds, options):
        for worker in self.workers:
            part = None if seeds is None else seeds[worker.first:worker.first + worker.count]
            worker.send(RESET + pickle.dumps((part, options)))
        return self._collect()

    def _collect(self):
        # Every worker's answer is read before any error is raised, so that the pipes stay in step.
        replies, error = [], None
        for worker in self.workers:
            message = worker.receive()
            if message[:1] == RECORDS:
                replies.append((RECORDS, message[1:]))
                continue
            reply = pickle.loads(message[1:])
            if reply[0] == "error":
                error = error or (worker, reply)
            replies.append((PICKLED, reply))
        if error:
            raise_error(*error)
        return replies

    def close(self):
        if self.closed:
            return
        self.closed = True
        for worker in self.workers:  # all at once, so that they wind down together
            try:
                _send(worker.commands, QUIT)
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
            for fd in (worker.commands, worker.replies):
                os.close(fd)
            # A worker that died without closing its games leaves them to us: end them by their ids.
            if p.returncode != 0:
                for d in worker.described or ():
                    _end_orphan(d["pid"], d["exe"])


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
    _serve(int(sys.argv[1]), int(sys.argv[2]))
