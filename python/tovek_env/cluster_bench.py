"""Rollout speed on a local Dask cluster against collection on this machine without one, in the
same run: decisions per second with 1, 2, 4 and 8 worker processes, the bytes an update sends
(the weights, once per worker) and gets back (the rollouts), and the driver's PPO update time per
decision.

    /usr/bin/python3 -m tovek_env.cluster_bench --workers 1,2,4,8 --games 1 --rollout 2048 --rounds 3 --repeat 3

Each row has `--games` games per worker (one rollout actor per worker on the cluster). Three ways
to play the same rollouts of the same number of games: `one process` (every game stepped by this
process, `VectorTovekEnv(workers=0)`), `workers` (a worker process per game, the trainer's default
without a cluster) and `cluster` (a local cluster of that many Dask workers, `ClusterVector`). A
rate is the decisions of `--rounds` rollouts over their time, after one rollout to warm up; `x
one` is the cluster's rate against its own first row; `cpu us` the processor time its workers and
their games spent per decision (microseconds), whatever else runs on the machine. With `--repeat
R` each way runs R times in turn and the row shows the medians. `weights B` and `rollouts B` are
the bytes of one update: the weights sent (once per worker) and the arrays that came back. The
driver's work on one rollout's batch on `--torch-threads` threads, in microseconds per decision:
`batch` the values, advantages and normalisation of what came back (`PPO.collect_rollout` after
the rollout), `update` the optimisation (`PPO.update`). The load column is the machine's load
average when the row started (other work on a shared machine moves the rates, less so `cpu us`).
"""
from __future__ import annotations

import argparse
import json
import os
import statistics
import sys
import time
from typing import Any, Optional, Sequence

from ._deps import missing
from .bench import load
from .cluster import Cluster, ClusterVector
from .evaluate import positive
from .ppo import PPO, Batch
from .vector import VectorTovekEnv
from .weights import policy_state

try:
    import torch
except ImportError:
    raise missing("torch") from None


def parse_args(argv: Optional[Sequence[str]]) -> argparse.Namespace:
    """The command line of `python -m tovek_env.cluster_bench`."""
    ap = argparse.ArgumentParser(prog="python -m tovek_env.cluster_bench", description=__doc__.split("\n\n")[0])
    ap.add_argument("--workers", default="1,2,4,8", help="worker counts, one row each (default 1,2,4,8)")
    ap.add_argument("--games", type=positive(int), default=1, help="games per worker (default 1)")
    ap.add_argument("--rollout", type=positive(int), default=2048, help="decisions per game and rollout (default 2048)")
    ap.add_argument("--rounds", type=positive(int), default=3, help="rollouts timed per way and row (default 3)")
    ap.add_argument("--frame-skip", type=int, default=3, help="steps between decisions (default 3)")
    ap.add_argument("--opponent", choices=["cpu", "idle"], default="cpu", help="the other side (default cpu)")
    ap.add_argument("--binary", default=None, help="the game (default $TOVEK_BINARY or build/tovek)")
    ap.add_argument("--repeat", type=positive(int), default=3, help="runs of each way per row, the median shown "
                    "(default 3)")
    ap.add_argument("--torch-threads", type=positive(int), default=1, help="threads of the update (default 1)")
    ap.add_argument("--json", default=None, help="also write the rows to this file")
    args = ap.parse_args(argv)
    try:
        args.workers = [int(v) for v in args.workers.split(",")]
        assert args.workers and all(v > 0 for v in args.workers)
    except (ValueError, AssertionError):
        ap.error("--workers expects counts like 1,2,4,8, got %r" % args.workers)
    return args


def cpu_seconds(pids: Sequence[int]) -> float:
    """The processor time of `pids` and of their children (the games), in seconds."""
    ticks, wanted = 0, set(pids)
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as f:
                fields = f.read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        if int(entry) in wanted or int(fields[1]) in wanted:
            ticks += int(fields[11]) + int(fields[12])
    return ticks / os.sysconf("SC_CLK_TCK")


def timed(venv: Any, policy: Any, args: argparse.Namespace, pids: Sequence[int] = ()) -> tuple[float, float, Any]:
    """Decisions per second of `--rounds` rollouts after one to warm up, the processor seconds per
    decision of `pids` and their games over them, and the last rollout."""
    venv.reset(seed=0)
    r = venv.collect(policy, args.rollout, seed=1)
    start, cpu = time.monotonic(), cpu_seconds(pids)
    decisions = 0
    for _ in range(args.rounds):
        r = venv.collect(policy, args.rollout)
        decisions += r.obs.shape[0] * r.obs.shape[1]
    return decisions / (time.monotonic() - start), (cpu_seconds(pids) - cpu) / decisions, r


def main(argv: Optional[Sequence[str]] = None) -> int:
    """Measures the ways of rollouts, one row per worker count, and prints them."""
    args = parse_args(argv)
    torch.set_num_threads(args.torch_threads)
    kwargs = dict(binary=args.binary, scene="Arena", opponent=args.opponent, frame_skip=args.frame_skip,
                  max_episode_steps=600, ko_reward=1.0)
    rows = []
    print("%7s %5s | %11s %11s %11s %6s %7s | %10s %11s | %7s %7s | %s"
          % ("workers", "games", "one process", "workers", "cluster", "x one", "cpu us", "weights B", "rollouts B",
             "batch", "update", "load"), flush=True)
    for n in args.workers:
        games = n * args.games
        row: dict[str, Any] = {"workers": n, "games": games, "load": load()}
        ppo = PPO(102, [18, 18], games, seed=0)
        policy = policy_state(ppo)
        runs: dict[str, list[float]] = {"one_process": [], "worker_processes": [], "cluster": []}
        row["lost_rollouts"] = 0
        cpus: list[float] = []
        for _ in range(args.repeat):
            with VectorTovekEnv(games, workers=0, **kwargs) as venv:
                runs["one_process"].append(timed(venv, policy, args)[0])
            with VectorTovekEnv(games, workers=games, **kwargs) as venv:
                runs["worker_processes"].append(timed(venv, policy, args)[0])
            cluster = Cluster("local", workers=n, timeout=120, binary=args.binary, dashboard=None,
                              log=lambda line: None)
            try:
                spread = ClusterVector(cluster, games, actors=n, **kwargs)
                try:
                    rate, cpu, r = timed(spread, policy, args, [w["pid"] for w in cluster.accepted.values()])
                    runs["cluster"].append(rate)
                    cpus.append(cpu)
                    row["lost_rollouts"] += spread.lost_rollouts
                    row["weights_bytes"] = spread.bytes_out // spread.version
                    row["rollout_bytes"] = spread.bytes_back // spread.version
                finally:
                    spread.close()
            finally:
                cluster.close()
        row.update({way: statistics.median(rates) for way, rates in runs.items()})
        row["runs"] = runs
        row["cluster_cpu_seconds_per_decision"] = statistics.median(cpus)
        start = time.monotonic()
        batch = ppo_batch(ppo, r)
        middle = time.monotonic()
        ppo.update(batch)
        decisions = r.obs.shape[0] * r.obs.shape[1]
        row["batch_seconds_per_decision"] = (middle - start) / decisions
        row["update_seconds_per_decision"] = (time.monotonic() - middle) / decisions
        rows.append(row)
        print("%7d %5d | %11.0f %11.0f %11.0f %6.2f %7.0f | %10d %11d | %7.1f %7.1f | %s"
              % (n, games, row["one_process"], row["worker_processes"], row["cluster"],
                 row["cluster"] / rows[0]["cluster"], row["cluster_cpu_seconds_per_decision"] * 1e6,
                 row["weights_bytes"], row["rollout_bytes"], row["batch_seconds_per_decision"] * 1e6,
                 row["update_seconds_per_decision"] * 1e6, row["load"]), flush=True)
    if args.json:
        with open(args.json, "w") as f:
            json.dump(rows, f, indent=1)
    return 0


def ppo_batch(ppo: PPO, r: Any) -> Batch:
    """The batch `PPO.collect_rollout` makes of the rollout `r`, for timing the update alone."""
    class Given:
        def collect(self, policy: Any, steps: int) -> Any:
            return r
    ppo.rollout = r.obs.shape[0]
    _, batch = ppo.collect_rollout(Given())
    assert batch is not None  # a rollout of every game
    return batch


if __name__ == "__main__":
    sys.exit(main())
