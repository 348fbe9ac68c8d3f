"""Rollout speed on a local Dask cluster against collection on this machine without one, in the
same run: decisions per second with 1, 2, 4 and 8 worker processes, the bytes an update sends
(the weights, once per worker) and gets back (the rollouts), and the driver's PPO update time per
decision.

    /usr/bin/python3 -m tovek_env.cluster_bench --workers 1,2,4,8 --games 1 --rollout 256 --rounds 4

Each row has `--games` games per worker (one rollout actor per worker on the cluster). Three ways
to play the same rollouts of the same number of games: `one process` (every game stepped by this
process, `VectorTovekEnv(workers=0)`), `workers` (a worker process per game, the trainer's default
without a cluster) and `cluster` (a local cluster of that many Dask workers, `ClusterVector`). A
rate is the decisions of `--rounds` rollouts over their time, after one rollout to warm up; `x
one` is the cluster's rate against its own first row. `update` is the driver's PPO update of one
rollout's batch, in seconds per thousand decisions, on `--torch-threads` threads. The load column
is the machine's load average when the row started (other work on a shared machine moves the
figures).
"""
import argparse
import json
import pickle
import sys
import time

from ._deps import require
from .bench import load
from .cluster import Cluster, ClusterVector
from .env import VectorTovekEnv
from .evaluate import positive

np, torch = require("numpy", "torch")


def parse_args(argv):
    ap = argparse.ArgumentParser(prog="python -m tovek_env.cluster_bench", description=__doc__.split("\n\n")[0])
    ap.add_argument("--workers", default="1,2,4,8", help="worker counts, one row each (default 1,2,4,8)")
    ap.add_argument("--games", type=positive(int), default=1, help="games per worker (default 1)")
    ap.add_argument("--rollout", type=positive(int), default=256, help="decisions per game and rollout (default 256)")
    ap.add_argument("--rounds", type=positive(int), default=4, help="rollouts timed per way and row (default 4)")
    ap.add_argument("--frame-skip", type=int, default=3, help="steps between decisions (default 3)")
    ap.add_argument("--opponent", choices=["cpu", "idle"], default="cpu", help="the other side (default cpu)")
    ap.add_argument("--binary", default=None, help="the game (default $TOVEK_BINARY or build/tovek)")
    ap.add_argument("--torch-threads", type=positive(int), default=1, help="threads of the update (default 1)")
    ap.add_argument("--json", default=None, help="also write the rows to this file")
    args = ap.parse_args(argv)
    try:
        args.workers = [int(v) for v in args.workers.split(",")]
        assert args.workers and all(v > 0 for v in args.workers)
    except (ValueError, AssertionError):
        ap.error("--workers expects counts like 1,2,4,8, got %r" % args.workers)
    return args


def timed(venv, policy, args):
    """Decisions per second of `--rounds` rollouts after one to warm up; the last rollout."""
    venv.reset(seed=0)
    r = venv.collect(policy, args.rollout, seed=1)
    start = time.monotonic()
    decisions = 0
    for _ in range(args.rounds):
        r = venv.collect(policy, args.rollout)
        decisions += r.obs.shape[0] * r.obs.shape[1]
    return decisions / (time.monotonic() - start), r


def main(argv=None):
    args = parse_args(argv)
    from .export import policy_state
    from .ppo import PPO
    torch.set_num_threads(args.torch_threads)
    kwargs = dict(binary=args.binary, scene="Arena", opponent=args.opponent, frame_skip=args.frame_skip,
                  max_episode_steps=600, ko_reward=1.0)
    rows = []
    print("%7s %5s | %12s %12s %12s %6s | %10s %12s %12s | %s"
          % ("workers", "games", "one process", "workers", "cluster", "x one", "weights B", "rollouts B",
             "update ms/k", "load"), flush=True)
    for n in args.workers:
        games = n * args.games
        row = {"workers": n, "games": games, "load": load()}
        ppo = PPO(102, [18, 18], games, seed=0)
        policy = policy_state(ppo)
        with VectorTovekEnv(games, workers=0, **kwargs) as venv:
            row["one_process"], _ = timed(venv, policy, args)
        with VectorTovekEnv(games, workers=games, **kwargs) as venv:
            row["worker_processes"], _ = timed(venv, policy, args)
        cluster = Cluster("local", workers=n, timeout=120, binary=args.binary, dashboard=None, log=lambda line: None)
        try:
            venv = ClusterVector(cluster, games, actors=n, **kwargs)
            try:
                row["cluster"], r = timed(venv, policy, args)
                row["lost_rollouts"] = venv.lost_rollouts
                row["weights_bytes"] = len(pickle.dumps(policy, pickle.HIGHEST_PROTOCOL)) * n
                row["rollout_bytes"] = venv.bytes_back // venv.version
            finally:
                venv.close()
        finally:
            cluster.close()
        batch = ppo_batch(ppo, r)
        start = time.monotonic()
        ppo.update(batch)
        row["update_seconds_per_decision"] = (time.monotonic() - start) / (r.obs.shape[0] * r.obs.shape[1])
        rows.append(row)
        print("%7d %5d | %12.0f %12.0f %12.0f %6.2f | %10d %12d %12.2f | %s"
              % (n, games, row["one_process"], row["worker_processes"], row["cluster"],
                 row["cluster"] / rows[0]["cluster"], row["weights_bytes"], row["rollout_bytes"],
                 row["update_seconds_per_decision"] * 1e6, row["load"]), flush=True)
    if args.json:
        with open(args.json, "w") as f:
            json.dump(rows, f, indent=1)
    return 0


def ppo_batch(ppo, r):
    """The batch `PPO.collect_rollout` makes of the rollout `r`, for timing the update alone."""
    class Given:
        def collect(self, policy, steps):
            return r
    ppo.rollout = r.obs.shape[0]
    _, batch = ppo.collect_rollout(Given())
    return batch


if __name__ == "__main__":
    sys.exit(main())
