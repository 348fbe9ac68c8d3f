#!/usr/bin/python3
"""Decisions per second through the trainer protocol for 1, 4 and 12 game processes, and start-up time.

Each game process runs headless with its own trainer on the loopback and plays a fixed number of
decisions at --frame-skip K (the agents decide every K + 1 physics steps). The trainer is the
standard-library stand-in of the tests (tests/data/trainer_stand_in.py), one process per game as a
vectorised trainer would run one environment per worker. The figure counts the exchange alone: each
trainer notes when its first and last decisions came, so the games' start-up and end do not dilute it.

In the same run, a raw loopback ping-pong with the same number of pairs moves the same byte counts
per decision (as measured by the decision run) with no game and no JSON, which is what the transport
and a Python peer cost by themselves.

Then the start-up time of a headless run: a whole `--frames 1` run and a `--frames 0` run (the
scene loaded, no step), each the median of several process starts.

    tools/bench_scaling.py [--game build/tovek] [--scene Arena] [--game-args "--opponent cpu"] [--processes 1,4,12]
                           [--decisions 6000] [--frame-skip 3] [--repeat 3] [--pin FIRST_CORE] [--startup-runs 15]

Standard library only; prints tables on stdout, each with the machine's load at the time.
"""
import argparse
import json
import os
import shlex
import socket
import statistics
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
STAND_IN = os.path.join(ROOT, "tests", "data", "trainer_stand_in.py")
PYTHON = "/usr/bin/python3"
STEP_SECONDS = 0.02  # the project's fixed physics step
TIMEOUT = 120.0  # seconds a whole measurement may take before it counts as hung


def load():
    with open("/proc/loadavg") as f:
        return " ".join(f.read().split()[:3])


def pinned(cmd, core):
    return cmd if core is None else ["taskset", "-c", str(core)] + cmd


class Trainer:
    """A stand-in process; its first line is its port, its last its report."""

    def __init__(self, args, core):
        self.proc = subprocess.Popen(pinned([PYTHON, STAND_IN, "--timeout", "60"] + args, core),
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        line = self.proc.stdout.readline()
        if not line.strip().isdigit():
            self.proc.kill()
            raise RuntimeError("the trainer stand-in did not start: %r %s" % (line, self.proc.stderr.read()))
        self.port = int(line)

    def report(self):
        out, err = self.proc.communicate(timeout=TIMEOUT)
        lines = [l for l in out.splitlines() if l.strip()]
        if not lines:
            raise RuntimeError("the trainer stand-in printed no report: " + err)
        return json.loads(lines[-1])


def run_decisions(args, n):
    """n games with n trainers at once; returns (decisions/s of all, per-process rates, exchanges)."""
    frames = args.decisions * (args.frame_skip + 1)
    trainers, games = [], []
    try:
        # Every trainer first (each takes a Python start), then the games in one go, so they run side by side.
        for i in range(n):
            trainers.append(Trainer(["--plan", "RESET", "--forever"], None if args.pin is None else args.pin + i))
        for i, t in enumerate(trainers):
            core = None if args.pin is None else args.pin + i
            cmd = [args.game, "--headless", "--scene", args.scene, "--port", str(t.port), "--fps", "50",
                   "--frames", str(frames), "--frame-skip", str(args.frame_skip), "--trainer-timeout", "60",
                   "--log-level", "error", "--data-dir", args.data_dir] + shlex.split(args.game_args)
            games.append(subprocess.Popen(pinned(cmd, core), stdout=subprocess.DEVNULL,
                                          stderr=subprocess.PIPE, text=True))
        for g in games:
            _, err = g.communicate(timeout=TIMEOUT)
            if g.returncode != 0:
                raise RuntimeError("a game ended with status %d: %s" % (g.returncode, err.strip()[-400:]))
        reports = [t.report() for t in trainers]
    finally:
        for p in [g for g in games] + [t.proc for t in trainers]:
            if p.poll() is None:
                p.kill()
                p.wait()
    for r in reports:
        if r.get("error") or "first" not in r:
            raise RuntimeError("a trainer failed: %s" % r.get("error"))
    rates = [(r["count"] - 1) / (r["last"] - r["first"]) for r in reports]
    return sum(rates), rates, overlap([(r["first"], r["last"]) for r in reports]), reports[0]["exchanges"]


def overlap(spans):
    """The share of the mean run during which every run was going: near 1 when the sum of the
    per-process rates is what they reached together."""
    together = min(b for _, b in spans) - max(a for a, _ in spans)
    return max(0.0, together) / statistics.mean(b - a for a, b in spans)


def ping_client(port, pairs, rounds, start_at):
    """The game's side of the raw ping-pong: send each message's bytes, read the answer's."""
    conn = socket.create_connection(("127.0.0.1", port), timeout=60)
    conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    messages = [(b"x" * sent, answer) for sent, answer in pairs]
    # All pairs start together, so that the figure is what they reach side by side.
    time.sleep(max(0.0, start_at - time.monotonic()))
    start = time.monotonic()
    for _ in range(rounds):
        for data, answer in messages:
            conn.sendall(data)
            got = 0
            while got < answer:
                chunk = conn.recv(answer - got)
                if not chunk:
                    raise EOFError("the peer closed the connection")
                got += len(chunk)
    seconds = time.monotonic() - start
    conn.close()
    return start, start + seconds


def run_ping_pong(args, n, exchanges):
    """n raw ping-pong pairs at once, each as many rounds as a game has decisions."""
    sizes = ",".join("%d:%d" % (s, a) for s, a in exchanges)
    trainers, clients = [], []
    try:
        for i in range(n):
            trainers.append(Trainer(["--ping-pong", sizes], None if args.pin is None else args.pin + i))
        start_at = time.monotonic() + 0.3 + 0.1 * n
        for i, t in enumerate(trainers):
            core = None if args.pin is None else args.pin + i
            cmd = [PYTHON, os.path.abspath(__file__), "--ping-client", str(t.port), "--sizes", sizes,
                   "--decisions", str(args.decisions), "--start-at", repr(start_at)]
            clients.append(subprocess.Popen(pinned(cmd, core), stdout=subprocess.PIPE,
                                            stderr=subprocess.PIPE, text=True))
        spans = []
        for c in clients:
            out, err = c.communicate(timeout=TIMEOUT)
            if c.returncode != 0:
                raise RuntimeError("a ping-pong client failed: " + err.strip()[-400:])
            spans.append([float(v) for v in out.split()])
        for t in trainers:
            t.proc.communicate(timeout=TIMEOUT)
    finally:
        for p in clients + [t.proc for t in trainers]:
            if p.poll() is None:
                p.kill()
                p.wait()
    rates = [args.decisions / (b - a) for a, b in spans]
    return sum(rates), overlap(spans)


def scaling(args):
    counts = [int(v) for v in args.processes.split(",")]
    print("Decisions per second, scene %s %s, --frame-skip %d (%d physics steps a decision), %d decisions a game,"
          " median of %d runs" % (args.scene, args.game_args, args.frame_skip, args.frame_skip + 1, args.decisions,
                                 args.repeat))
    print("%5s %12s %7s %10s %10s %10s %8s %12s %7s %8s   %s" % (
        "procs", "decisions/s", "x one", "proc min", "proc max", "steps/s", "overlap",
        "ping-pong/s", "x one", "overlap", "load (1, 5, 15 min)"))
    base = base_pp = None
    exchanges = None
    for n in counts:
        before = load()
        # The median of the repeats: one run on a busy machine may catch it at a good or bad moment.
        runs = []
        for _ in range(args.repeat):
            runs.append(run_decisions(args, n))
            exchanges = exchanges or runs[-1][3]
        rate, rates, together, _ = sorted(runs, key=lambda r: r[0])[len(runs) // 2]
        pp, pp_together = sorted((run_ping_pong(args, n, exchanges) for _ in range(args.repeat)),
                                 key=lambda r: r[0])[len(runs) // 2]
        base = base or rate / n
        base_pp = base_pp or pp / n
        print("%5d %12.0f %7.2f %10.0f %10.0f %10.0f %8.2f %12.0f %7.2f %8.2f   %s" % (
            n, rate, rate / base, min(rates), max(rates), rate * (args.frame_skip + 1), together, pp,
            pp / base_pp, pp_together, before))
        sys.stdout.flush()
    print("decisions/s: the sum of the games' own rates, each between its first and last decision; x one: "
          "against the first row's rate per process;\nsteps/s: the physics steps of all games together; "
          "overlap: the share of a run during which all of them ran; ping-pong: decisions' worth of raw\n"
          "exchanges, Python on both ends (%d messages, %d bytes a decision)"
          % (len(exchanges), sum(s + a for s, a in exchanges)))


def startup(args):
    print("Start-up of a headless run, median of %d process starts (milliseconds, wall clock)" % args.startup_runs)
    print("%-22s %12s %12s %12s   %s" % ("scene", "--frames 0", "--frames 1", "min (1)", "load"))
    scenes = args.startup_scenes.split(",")
    for scene in scenes:
        figures = {}
        for frames in (0, 1):
            times = []
            for _ in range(args.startup_runs):
                cmd = pinned([args.game, "--headless", "--scene", scene, "--frames", str(frames), "--log-level",
                              "off", "--data-dir", args.data_dir], args.pin)
                start = time.monotonic()
                done = subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True,
                                      timeout=TIMEOUT)
                times.append((time.monotonic() - start) * 1e3)
                if done.returncode != 0:
                    raise RuntimeError("%s ended with status %d: %s" % (" ".join(cmd), done.returncode,
                                                                        done.stderr.strip()[-300:]))
            figures[frames] = times
        print("%-22s %12.1f %12.1f %12.1f   %s" % (scene, statistics.median(figures[0]),
                                                statistics.median(figures[1]), min(figures[1]), load()))


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--game", default=os.path.join(ROOT, "build", "tovek"))
    ap.add_argument("--scene", default="Arena", help="a scene whose academy has an External brain")
    ap.add_argument("--game-args", default="--opponent cpu --cpu-level 3 --seed 1",
                    help="more options for each game of the decision runs")
    ap.add_argument("--processes", default="1,4,12", help="game process counts, comma separated")
    ap.add_argument("--decisions", type=int, default=6000, help="decisions each game plays")
    ap.add_argument("--frame-skip", type=int, default=3)
    ap.add_argument("--repeat", type=int, default=3, help="runs of each row, of which the median is shown")
    ap.add_argument("--pin", type=int, default=None, metavar="FIRST_CORE",
                    help="pin process pair i (game and trainer) to core FIRST_CORE + i")
    ap.add_argument("--startup-runs", type=int, default=15)
    ap.add_argument("--startup-scenes", default="Sandbox,BranchlyPersonVSAI,CpuVsCpu,Launcher")
    ap.add_argument("--data-dir", default="/tmp/tovek-bench-data", help="the games' persistent data directory")
    ap.add_argument("--only", choices=["scaling", "startup"], default=None)
    ap.add_argument("--ping-client", type=int, default=None, help=argparse.SUPPRESS)
    ap.add_argument("--sizes", default="", help=argparse.SUPPRESS)
    ap.add_argument("--start-at", type=float, default=0.0, help=argparse.SUPPRESS)
    args = ap.parse_args()
    if args.ping_client is not None:
        pairs = [[int(v) for v in p.split(":")] for p in args.sizes.split(",")]
        print("%f %f" % ping_client(args.ping_client, pairs, args.decisions, args.start_at))
        return 0
    try:
        counts = [int(v) for v in args.processes.split(",")]
    except ValueError:
        ap.error("--processes: expected whole numbers separated by commas, got %r" % args.processes)
    if not counts or min(counts) < 1 or args.decisions < 2 or args.frame_skip < 0 or args.startup_runs < 1 \
            or args.repeat < 1:
        ap.error("--processes, --decisions (at least 2), --frame-skip, --repeat and --startup-runs must be positive")
    if not os.access(args.game, os.X_OK):
        ap.error("--game: %s is not an executable (build it with scripts/test or cmake --build build)" % args.game)
    try:
        if args.only in (None, "scaling"):
            scaling(args)
        if args.only in (None, "startup"):
            startup(args)
    except (RuntimeError, subprocess.TimeoutExpired) as e:
        print("bench_scaling: %s" % e, file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
