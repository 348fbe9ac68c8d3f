"""Environment speed: decisions per second through the env classes over 1, 4 and 12 game processes,
each beside a raw loopback ping-pong of the same message sizes in the same process layout, measured
in the same run.

    /usr/bin/python3 -m tovek_env.bench --envs 1,4,12 --frame-skip 3 --seconds 10 --repeat 3

Two modes, each with its own rows: lockstep (`step` across all games, random actions picked here)
and rollout (`collect`: each game plays rollouts of `--rollout-steps` decisions in a worker of its
own, drawing its moves from an untrained policy of the trainer's shape, and the vector waits once
per rollout). A rollout's ping-pong runs the same workers, policy draws and rollouts.
One decision is one agent's step in one game: a lockstep `step` of a vector of N games makes N. The
ping-pong replaces each game by an echo process that sends the game's byte counts of a decision and
reads the trainer's, with no game and no JSON, and each env by a stand-in that plays the trainer's
side of those bytes; it runs through the same `VectorTovekEnv` (the same worker processes, pipes
and lockstep), so the ratio says how much of the loop is the game and the protocol's work rather
than the transport and the turn-taking. Each row is the median of `--repeat` runs, the env and the
ping-pong taking turns, and shows the machine's load when it started.
"""
from __future__ import annotations

import argparse
import json
import os
import socket
import statistics
import subprocess
import sys
import time

from typing import Any, Optional, Sequence

import numpy as np

from .env import FIGHTER_MOVES, TovekEnv, VectorTovekEnv, check_fighter_action
from .protocol import Stream, find_binary
from .spaces import Box, MultiDiscrete

# Per message of a decision: (bytes the game sends, bytes the trainer answers).
Exchanges = Sequence[Sequence[int]]
# What a measurement gives: median rates of the env and of the ping-pong, every run's rates, the load
# at each run and the workers used.
Measured = tuple[float, float, list[float], list[float], list[str], int]


def load() -> str:
    """The load average over 1, 5 and 15 minutes, as /proc/loadavg gives it."""
    with open("/proc/loadavg") as f:
        return " ".join(f.read().split()[:3])


def _read(sock: socket.socket, n: int, buf: bytearray) -> None:
    """Exactly n bytes into the reused buffer."""
    view = memoryview(buf)
    got = 0
    while got < n:
        k = sock.recv_into(view[got:n])
        if not k:
            raise EOFError("the peer closed the connection")
        got += k


def _echo(port: int, exchanges: Exchanges) -> None:
    """The game's part of the ping-pong: each of its messages of a decision, then the trainer's answer."""
    sock = socket.create_connection(("127.0.0.1", port), timeout=60)
    sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    buf = bytearray(max([t for _, t in exchanges] + [1]))
    messages = [(b"g" * g, t) for g, t in exchanges]
    try:
        while True:
            for data, answer in messages:
                if data:
                    sock.sendall(data)
                if answer:
                    _read(sock, answer, buf)
    except (EOFError, OSError):
        pass
    finally:
        sock.close()


class PingPongEnv:
    """The trainer's side of the raw ping-pong, in the shape a vector of envs drives: the fighter's
    spaces and info, and each phase of a decision's bytes where the env has its exchange."""

    def __init__(self, exchanges: Exchanges, obs_size: int = 102, seed: int = 0, timeout: float = 60.0,
                 _connect: bool = True, **_ignored: Any) -> None:
        self.exchanges = [tuple(e) for e in exchanges]
        self.observation_space = Box(-np.inf, np.inf, (obs_size,), np.float32)
        self.action_space = MultiDiscrete([len(FIGHTER_MOVES)] * 2)
        self.moves, self.brain, self.is_fighter, self.closed = FIGHTER_MOVES, "FighterBrain", True, False
        self.session = self
        self.server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.server.bind(("127.0.0.1", 0))
        self.server.listen(1)
        self.server.settimeout(timeout)
        here = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
        self.proc = subprocess.Popen([sys.executable, "-m", "tovek_env.bench", "--echo",
                                      str(self.server.getsockname()[1]), "--exchanges", json.dumps(self.exchanges)],
                                     cwd=here, stdin=subprocess.DEVNULL)
        self.pid, self.exe = self.proc.pid, sys.executable
        self.sock: Any = None  # the game's connection, from _connect() on
        self.buf = bytearray(max([g for g, _ in self.exchanges] + [1]))
        self.answers = [b"t" * t for _, t in self.exchanges]
        self.obs = np.zeros(obs_size, np.float32)
        self.steps = 0
        if _connect:
            self._connect()

    def _connect(self) -> None:
        self.sock, _ = self.server.accept()
        self.server.close()
        self.sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        self.sock.settimeout(60)

    def _phase(self, k: int) -> None:
        g, _ = self.exchanges[k]
        if g:
            _read(self.sock, g, self.buf)
        if self.answers[k]:
            self.sock.sendall(self.answers[k])

    def _info_numbers(self) -> list[tuple[str, bool]]:
        from .workers import INFO_NUMBERS
        return list(INFO_NUMBERS)

    def _info(self) -> dict[str, Any]:
        return {"agent_id": 0, "step": self.steps, "damage_dealt": 0.0, "damage_taken": 0.0, "hits": 0,
                "kos_dealt": 0, "kos_taken": 0}

    def _send_reset(self, seed: Optional[int] = None, options: Any = None) -> None:
        pass

    def _recv_reset(self) -> tuple[np.ndarray, dict[str, Any]]:
        return self.obs.copy(), self._info()

    def _step_actions(self, action: Any) -> tuple[int, int]:
        return check_fighter_action(action)

    def send_step_command(self) -> None:
        """The first phase of a decision."""
        self._phase(0)

    def send_actions(self, _prepared: Any) -> None:
        """The second phase of a decision."""
        self._phase(1)

    def _recv_step(self) -> tuple[np.ndarray, float, bool, bool, dict[str, Any]]:
        for k in range(2, len(self.exchanges)):
            self._phase(k)
        self.steps += 1
        return self.obs.copy(), 0.0, False, False, self._info()

    def _ask_to_quit(self) -> None:
        pass

    def close(self) -> None:
        """Closes the connection and waits for the echo process."""
        if self.closed:
            return
        self.closed = True
        for s in (self.sock, self.server):
            if s is not None:
                s.close()
        try:
            self.proc.wait(timeout=5)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()


class _Sizes:
    """Records the bytes of each message in one decision, both ways, on one game's stream."""

    def __init__(self, stream: Stream) -> None:
        self.stream = stream
        self.log: list[tuple[str, int]] = []
        orig_send, orig_fill = stream.send, stream._fill

        def send(data: str | bytes, what: str = "a message") -> None:
            self.log.append(("t", len(data)))
            return orig_send(data, what)

        def fill(what: str) -> None:
            before = len(stream.buf)
            orig_fill(what)
            self.log.append(("g", len(stream.buf) - before))
        setattr(stream, "send", send)
        setattr(stream, "_fill", fill)

    def exchanges(self) -> list[list[int]]:
        """Per turn of the decision [game bytes, trainer bytes]."""
        # Turns: runs of game bytes then runs of trainer bytes, starting at the trainer's STEP.
        out: list[list[int]] = []
        g, t = 0, 0
        for side, n in self.log:
            if side == "g":
                if t:
                    out.append([g, t])
                    g, t = 0, 0
                g += n
            else:
                t += n
        out.append([g, t])
        return out


def decision_sizes(kwargs: dict[str, Any]) -> tuple[list[list[int]], int]:
    """The byte counts of one decision, both ways, as one game of the scene exchanges them."""
    with TovekEnv(seed=0, **kwargs) as env:
        env.reset()
        rng = np.random.default_rng(0)
        for _ in range(20):
            env.step(env.action_space.sample() if not env.moves else rng.integers(0, len(env.moves), 2))
        sizes = _Sizes(env.session.stream)
        env.step(rng.integers(0, len(env.moves), 2) if env.moves else env.action_space.sample())
        return sizes.exchanges(), env.observation_space.shape[0]


def rate(venv: Any, seconds: float) -> float:
    """Decisions per second of a vector over `seconds`, after a warm-up."""
    rng = np.random.default_rng(0)
    n = venv.num_envs
    actions = [rng.integers(0, len(FIGHTER_MOVES), (n, 2)) for _ in range(64)]
    venv.reset()
    for i in range(20):
        venv.step(actions[i % 64])
    count = 0
    start = time.perf_counter()
    while time.perf_counter() - start < seconds:
        venv.step(actions[count % 64])
        count += 1
    return count * n / (time.perf_counter() - start)


def rollout_rate(venv: Any, seconds: float, policy: Any, steps: int) -> float:
    """Decisions per second of a vector's rollouts (`collect`) over `seconds`, after a warm-up one."""
    venv.reset()
    venv.collect(policy, steps, seed=0)
    count = 0
    start = time.perf_counter()
    while time.perf_counter() - start < seconds:
        venv.collect(policy, steps)
        count += 1
    return count * steps * venv.num_envs / (time.perf_counter() - start)


def random_policy_state(obs_size: int, seed: int = 0) -> dict[str, Any]:
    """An untrained policy of the trainer's shape, for the workers to play."""
    from .export import policy_state
    from .ppo import PPO
    return policy_state(PPO(obs_size, [len(FIGHTER_MOVES)] * 2, 1, seed=seed))


def rollout_workers(num_envs: int) -> int:
    """Worker processes for rollouts of `num_envs` games: one per game, so that no game waits for
    another's turn at the policy (the vector waits only once per rollout)."""
    return num_envs


def measure_rollouts(num: int, workers: int, seconds: float, repeat: int, kwargs: dict[str, Any],
                     exchanges: Exchanges, obs_size: int, steps: int, pin: Optional[int] = None) -> Measured:
    """Median decisions/s of the env's and the ping-pong's rollouts for `num` games, taking turns."""
    policy = random_policy_state(obs_size)
    env_rates: list[float] = []
    pp_rates: list[float] = []
    loads: list[str] = []
    for _ in range(repeat):
        loads.append(load())
        with VectorTovekEnv(num, workers=workers, pin=pin, max_episode_steps=None, **kwargs) as venv:
            env_rates.append(rollout_rate(venv, seconds, policy, steps))
        with VectorTovekEnv(num, workers=workers, pin=pin, _factory=("tovek_env.bench", "PingPongEnv"),
                            exchanges=exchanges, obs_size=obs_size) as venv:
            pp_rates.append(rollout_rate(venv, seconds, policy, steps))
    return statistics.median(env_rates), statistics.median(pp_rates), env_rates, pp_rates, loads, workers


def measure(num: int, workers: Optional[int], seconds: float, repeat: int, kwargs: dict[str, Any],
            exchanges: Exchanges, obs_size: int, pin: Optional[int] = None) -> Measured:
    """Median decisions/s of the env and of the ping-pong for `num` games, taking turns."""
    env_rates: list[float] = []
    pp_rates: list[float] = []
    loads: list[str] = []
    used = 0  # the workers the env's vector chose, which the ping-pong's then has
    for _ in range(repeat):
        loads.append(load())
        with VectorTovekEnv(num, workers=workers, pin=pin, max_episode_steps=None, **kwargs) as venv:
            env_rates.append(rate(venv, seconds))
            used = venv.workers
        with VectorTovekEnv(num, workers=used, pin=pin, _factory=("tovek_env.bench", "PingPongEnv"),
                            exchanges=exchanges, obs_size=obs_size) as venv:
            pp_rates.append(rate(venv, seconds))
    return statistics.median(env_rates), statistics.median(pp_rates), env_rates, pp_rates, loads, used


def resident_bytes() -> int:
    """This process's resident memory in bytes."""
    with open("/proc/self/statm") as f:
        return int(f.read().split()[1]) * os.sysconf("SC_PAGE_SIZE")


def raw_limit(binary: Optional[str], frame_skip: int, core: int, steps: int = 15000) -> tuple[float, float]:
    """The Arena's physics steps per second on one core (`tovek --bench steps`, its "arena-fs3" row, pinned
    to `core`) and the decisions per second they allow: steps / (frame skip + 1)."""
    env = dict(os.environ, TOVEK_BENCH_STEPS=str(steps))
    out = subprocess.run(["taskset", "-c", str(core), find_binary(binary), "--bench", "steps"], env=env,
                         capture_output=True, text=True, check=True).stdout
    for line in out.splitlines():
        cells = line.split()
        if cells and cells[0] == "arena-fs3":
            return float(cells[4]), float(cells[4]) / (frame_skip + 1)
    raise RuntimeError("tovek --bench steps has no arena-fs3 row:\n" + out)


def native_rate(venv: Any, seconds: float, mode: str, policy: Any = None, rollout_steps: int = 128) -> float:
    """Decisions per second of a native vector: lockstep `step`, `send`/`recv` keeping every game
    busy, or `collect` rollouts."""
    rng = np.random.default_rng(0)
    n = venv.num_envs
    actions = [rng.integers(0, len(FIGHTER_MOVES), (n, 2)) for _ in range(64)]
    venv.reset()
    count = 0
    if mode == "rollout":
        venv.collect(policy, rollout_steps, seed=0)
        start = time.perf_counter()
        while time.perf_counter() - start < seconds:
            venv.collect(policy, rollout_steps)
            count += rollout_steps * n
        return count / (time.perf_counter() - start)
    if mode == "step":
        for i in range(20):
            venv.step(actions[i % 64])
        start = time.perf_counter()
        while time.perf_counter() - start < seconds:
            venv.step(actions[count % 64])
            count += 1
        return count * n / (time.perf_counter() - start)
    venv.send(actions[0])
    turn = 0
    start = time.perf_counter()
    while time.perf_counter() - start < seconds:
        ids = venv.recv()[5]
        count += len(ids)
        turn += 1
        venv.send(actions[turn % 64][:len(ids)], np.copy(ids))
    elapsed = time.perf_counter() - start
    while venv._vec.pending_count():
        venv.recv()
    return count / elapsed


MEMORY_SCRIPT = """
import json, sys
import numpy as np
from tovek_env.bench import resident_bytes
from tovek_env import NativeVectorEnv
games, threads = int(sys.argv[1]), int(sys.argv[2])
import tovek_env._native  # the extension itself is not the games' memory
before = resident_bytes()
with NativeVectorEnv(games, num_threads=threads, max_episode_steps=None) as venv:
    venv.reset()
    rng = np.random.default_rng(0)
    for _ in range(500):
        venv.step(rng.integers(0, 18, (games, 2)))
    after = resident_bytes()
print(json.dumps({"before": before, "after": after}))
"""


def memory_per_game(games: int, threads: int) -> tuple[float, int]:
    """Resident bytes per game of a fresh interpreter's vector of `games` after 500 decisions (the
    interpreter, numpy and the extension's code counted before the games are made)."""
    here = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    out = subprocess.run([sys.executable, "-c", MEMORY_SCRIPT, str(games), str(threads)], cwd=here,
                         capture_output=True, text=True, check=True).stdout
    m = json.loads(out.strip().splitlines()[-1])
    return (m["after"] - m["before"]) / games, m["after"]


def main_native(args: argparse.Namespace) -> int:
    """The native vector's rows, each beside the raw single-core limit measured in the same run."""
    from .native import NativeVectorEnv
    cores = os.cpu_count() or 1
    core = args.pin if args.pin is not None else cores - 1
    steps_per_s, limit = raw_limit(args.binary, args.frame_skip, core)
    print("Native decisions per second, Arena, --frame-skip %d against the CPU at level %d, %g-second runs, median of "
          "%d; raw limit: the arena-fs3 row of tovek --bench steps on core %d, %.0f steps/s = %.0f decisions/s on "
          "one core"
          % (args.frame_skip, args.cpu_level, args.seconds, args.repeat, core, steps_per_s, limit))
    print("%-8s %6s %7s %6s %12s %9s %9s %8s %8s   %s" % (
        "mode", "games", "threads", "batch", "decisions/s", "x 1 thr", "x limit", "MB/game", "RSS MB",
        "load (1, 5, 15 min) at each run"))
    policy = random_policy_state(102)
    rows = [("step", 1, 1, None), ("step", 12, 1, None), ("step", 12, 12, None), ("step", 48, 1, None),
            ("step", 48, 12, None),
            ("async", 48, 12, 12), ("async", 48, 12, 24), ("rollout", 1, 1, None), ("rollout", 12, 12, None),
            ("rollout", 48, 12, None)]
    one = {}
    affinity = os.sched_getaffinity(0)
    for mode, games, threads, batch in rows:
        threads = min(threads, args.threads)
        rates, loads, memory, resident = [], [], [], []
        for _ in range(args.repeat):
            loads.append(load())
            if threads == 1:
                os.sched_setaffinity(0, {core})  # the one thread on the core the limit was measured on
            before = resident_bytes()
            try:
                with NativeVectorEnv(games, num_threads=threads, batch_size=batch, opponent=args.opponent,
                                     cpu_level=args.cpu_level, frame_skip=args.frame_skip,
                                     max_episode_steps=None) as venv:
                    rates.append(native_rate(venv, args.seconds, mode, policy, args.rollout_steps))
                    memory.append((resident_bytes() - before) / games / 1e6)
                    resident.append(resident_bytes() / 1e6)
            finally:
                os.sched_setaffinity(0, affinity)
        r = statistics.median(rates)
        key = "step" if mode == "async" else mode
        if threads == 1:
            one[key, games] = r
        # Against the same games on one thread where the table has that row, else one game's.
        base = one.get((key, games), one.get((key, 1)))
        row: dict[str, Any]
        row = {"backend": "native", "mode": mode, "games": games, "threads": threads, "batch": batch or games,
               "decisions_per_s": round(r, 1), "runs": [round(x) for x in rates],
               "x_one_thread": round(r / base, 2) if base else None, "x_limit": round(r / limit, 3),
               "raw_steps_per_s": round(steps_per_s), "raw_limit_decisions_per_s": round(limit),
               "resident_mb_per_game": round(statistics.median(memory), 2),
               "process_resident_mb": round(statistics.median(resident), 1), "load": loads}
        if args.json:
            print(json.dumps(row), flush=True)
        else:
            print("%-8s %6d %7d %6d %12.0f %9s %9.3f %8.2f %8.1f   %s" % (
                mode, games, threads, row["batch"], r, "%.2f" % row["x_one_thread"] if base else "-", row["x_limit"],
                row["resident_mb_per_game"], row["process_resident_mb"], " | ".join(loads)), flush=True)
    per_game, total = memory_per_game(48, min(12, args.threads))
    row = {"backend": "native", "mode": "memory", "games": 48, "resident_mb_per_game": round(per_game / 1e6, 2),
           "process_resident_mb": round(total / 1e6, 1), "load": [load()]}
    if args.json:
        print(json.dumps(row), flush=True)
    else:
        print("memory: 48 games in a fresh interpreter after 500 decisions: %.2f MB resident per game (the process "
              "%.1f MB)" % (per_game / 1e6, total / 1e6))
    if not args.json:
        print("x 1 thr: against the same mode's games on one thread where a row has them, else its one game on one "
              "thread (async against step's); x limit: against the "
              "raw single-core limit; MB/game: the resident memory the vector added, per game; RSS MB: the whole "
              "process's")
    return 0


def main(argv: Optional[Sequence[str]] = None) -> int:
    """Runs the benchmark the command line asks for."""

    ap = argparse.ArgumentParser(prog="python -m tovek_env.bench", description=__doc__.split("\n\n")[0])
    ap.add_argument("--envs", default="1,4,12", help="comma-separated game process counts (default 1,4,12)")
    ap.add_argument("--seconds", type=float, default=10.0, help="length of each timed run (default 10)")
    ap.add_argument("--repeat", type=int, default=3, help="runs of each row; the median is shown (default 3)")
    ap.add_argument("--workers", default="auto",
                    help="worker processes for N games: auto (the vector's default), or a number (0: none)")
    ap.add_argument("--pin", type=int, default=None, metavar="FIRST_CORE",
                    help="the main process on FIRST_CORE, worker i and its games on FIRST_CORE + 1 + i")
    ap.add_argument("--modes", default="lockstep,rollout",
                    help="lockstep (step() across all games), rollout (collect(): each game plays on its own with "
                         "the policy in its worker), or both (default)")
    ap.add_argument("--rollout-steps", type=int, default=128, help="decisions per game in one rollout (default 128)")
    ap.add_argument("--rollout-workers", default="auto",
                    help="worker processes for rollouts of N games: auto (one per game) or a number")
    ap.add_argument("--frame-skip", type=int, default=3)
    ap.add_argument("--scene", default="Arena")
    ap.add_argument("--opponent", default="cpu")
    ap.add_argument("--cpu-level", type=int, default=1)
    ap.add_argument("--binary", default=None)
    ap.add_argument("--json", action="store_true", help="one JSON line per row instead of the table")
    ap.add_argument("--backend", choices=["tcp", "native"], default="tcp",
                    help="tcp (default): game processes over the trainer protocol, beside ping-pongs; native: "
                         "NativeVectorEnv in this process, beside the raw single-core limit")
    ap.add_argument("--threads", type=int, default=12, help="native: the most threads a row uses (default 12)")
    ap.add_argument("--echo", type=int, default=None, help=argparse.SUPPRESS)
    ap.add_argument("--exchanges", default=None, help=argparse.SUPPRESS)
    args = ap.parse_args(argv)
    if args.echo is not None:
        _echo(args.echo, json.loads(args.exchanges))
        return 0
    try:
        counts = [int(v) for v in args.envs.split(",")]
        assert all(c >= 1 for c in counts)
    except (ValueError, AssertionError):
        ap.error("--envs expects counts of 1 or more like 1,4,12, got %r" % args.envs)
    if args.workers != "auto" and not (args.workers.isdigit()):
        ap.error("--workers expects auto or a whole number, got %r" % args.workers)
    if args.repeat < 1 or args.seconds <= 0:
        ap.error("--repeat and --seconds must be positive")
    modes = args.modes.split(",")
    if not modes or any(m not in ("lockstep", "rollout") for m in modes):
        ap.error("--modes expects lockstep, rollout or both, got %r" % args.modes)
    if args.rollout_workers != "auto" and not args.rollout_workers.isdigit():
        ap.error("--rollout-workers expects auto or a whole number, got %r" % args.rollout_workers)
    if args.rollout_steps < 1:
        ap.error("--rollout-steps must be positive")
    if args.backend == "native":
        if args.threads < 1:
            ap.error("--threads must be positive")
        return main_native(args)
    arena = args.scene == "Arena"
    kwargs = dict(binary=args.binary, scene=args.scene, frame_skip=args.frame_skip,
                  opponent=args.opponent if arena else None, cpu_level=args.cpu_level if arena else None)
    exchanges, obs_size = decision_sizes(kwargs)
    if "rollout" in modes and not arena:
        ap.error("rollouts draw fighter moves from a policy: --modes rollout needs the Arena")
    if not args.json:
        print("Decisions per second, scene %s, --frame-skip %d, %g-second runs, median of %d%s; rollouts of %d "
              "decisions per game; one decision: %s (bytes game -> trainer, trainer -> game per turn)"
              % (args.scene, args.frame_skip, args.seconds, args.repeat,
                 "" if args.pin is None else ", pinned from core %d" % args.pin, args.rollout_steps, exchanges))
        print("%-9s %6s %8s %12s %8s %14s %8s %7s   %s"
              % ("mode", "games", "workers", "decisions/s", "x one", "ping-pong/s", "x one", "ratio",
                 "load (1, 5, 15 min) at each run"))
    for mode in modes:
        base = base_pp = None
        for num in counts:
            if mode == "lockstep":
                workers = None if args.workers == "auto" else min(int(args.workers), num)
                got = measure(num, workers, args.seconds, args.repeat, kwargs, exchanges, obs_size, args.pin)
            else:
                workers = (rollout_workers(num) if args.rollout_workers == "auto"
                           else min(int(args.rollout_workers), num))
                got = measure_rollouts(num, workers, args.seconds, args.repeat, kwargs, exchanges, obs_size,
                                       args.rollout_steps, args.pin)
            env_rate, pp_rate, env_rates, pp_rates, loads, workers = got
            if base is None:
                base, base_pp = env_rate / num, pp_rate / num
            row = {"mode": mode, "processes": num, "workers": workers, "pin": args.pin,
                   "frameToSkip": args.frame_skip, "scene": args.scene,
                   "env_decisions_per_s": round(env_rate, 1), "ping_pong_decisions_per_s": round(pp_rate, 1),
                   "ratio": round(env_rate / pp_rate, 3), "scaling": round(env_rate / base, 2),
                   "ping_pong_scaling": round(pp_rate / base_pp, 2),
                   "env_runs": [round(r) for r in env_rates], "ping_pong_runs": [round(r) for r in pp_rates],
                   "load": loads, "exchanges_per_decision": exchanges}
            if mode == "rollout":
                row["rollout_steps"] = args.rollout_steps
            if args.json:
                print(json.dumps(row), flush=True)
            else:
                print("%-9s %6d %8d %12.0f %8.2f %14.0f %8.2f %7.3f   %s" % (
                    mode, num, workers, env_rate, row["scaling"], pp_rate, row["ping_pong_scaling"], row["ratio"],
                    " | ".join(loads)), flush=True)
    if not args.json:
        print("x one: against the same mode's first row's rate per game; ratio: env / ping-pong in the same layout")
    return 0


if __name__ == "__main__":
    sys.exit(main())
