"""Trains the fighter's policy with PPO in the Arena.

    /usr/bin/python3 -m tovek_env.train --envs 12 --minutes 30 --seed 0 --out runs/first

The opponent starts idle and becomes the CPU at --cpu-level once the greedy policy wins most of its
evaluation episodes against the idle one (or a third of the time has gone); --opponent idle or cpu
keeps one stage throughout; --opponent league draws each episode's opponent from the CPU's levels,
the idle one and frozen snapshots of the learner, the ones it beats least the most often. Every
evaluation round plays greedy episodes, appends a row to RUN/evaluations.csv, redraws
RUN/curves.png, plays rated match sets (RUN/ratings.csv, RUN/ratings.png), and writes
RUN/checkpoint.pt and RUN/policy.json. A run ends, however short, with an evaluation round and the
table of ratings. Every seed a run plays lies below 1000000; evaluate plays the seeds above.
"""
from __future__ import annotations

import argparse
import csv
import json
import os
import sys
import time
from concurrent.futures import ThreadPoolExecutor
from typing import Any, Optional, Sequence

from ._deps import require
from .cluster import ClusterError
from .env import TovekEnv, VectorTovekEnv
from . import seeds
from .native import NativeVectorEnv, usable_cores
from .evaluate import play_cpu_sets, play_sets, positive
from .export import save as save_policy, to_json
from .league import LEVELS, League, Ratings, cpu_name
from .ppo import PPO
from .ratings import write_csv as write_ratings

np, torch = require("numpy", "torch")

CSV_FIELDS = ["seconds", "decisions", "updates", "stage", "opponent", "cpu_level", "episodes", "won", "win_rate",
              "mean_return", "hits", "damage_dealt", "damage_taken", "kos_dealt", "kos_taken", "train_return",
              "sets", "sets_won", "set_win_rate", "set_win_low", "set_win_high", "set_kos_dealt", "set_kos_taken",
              "rating", "lost_rollouts"]
STAGE_PROMOTE_WIN_RATE = 0.75
# Evaluation rounds in any run, the one at its end included: fewer draw no curve.
MIN_ROUNDS = 5
MIN_SELECT_SETS = 50


def parser() -> argparse.ArgumentParser:
    """The command line of `python -m tovek_env.train`."""
    ap = argparse.ArgumentParser(prog="python -m tovek_env.train", description=__doc__.split("\n\n")[0])
    ap.add_argument("--envs", type=positive(int), default=8, help="game processes (default 8)")
    ap.add_argument("--minutes", type=positive(float), default=30.0,
                    help="wall-clock time spent training, the evaluation rounds not counted (default 30)")
    ap.add_argument("--opponent", choices=["curriculum", "idle", "cpu", "league"], default="curriculum",
                    help="curriculum (default): idle, then the CPU; idle or cpu throughout; or league (not with "
                         "--cluster): each episode's opponent drawn from CPU levels 1-5, idle and the learner's "
                         "snapshots, weighted (1 - p)^2 (floor 0.05) by the learner's recent score p against each")
    ap.add_argument("--cpu-level", type=int, choices=range(1, 6), default=1, metavar="1..5",
                    help="the CPU's level, trained and evaluated against (default 1)")
    ap.add_argument("--seed", type=int, default=0, help="seeds the network, the games and the draws: 0 to %d "
                    "(default 0); every seed a run plays lies below %d, the held-out seeds of evaluate start there"
                    % (seeds.TRAIN_SEED_MAX, seeds.HELD_OUT_FIRST))
    ap.add_argument("--snapshot-every", type=positive(int), default=20,
                    help="league: freeze the learner into the pool every this many updates (default 20)")
    ap.add_argument("--league-size", type=positive(int), default=5,
                    help="league: the most snapshots in the pool, the oldest retired first (default 5)")
    ap.add_argument("--rating-sets", type=int, default=10, help="match sets against each of CPU levels 1-5 and "
                    "the latest snapshots in every evaluation round, for the ratings (default 10; 0: none)")
    ap.add_argument("--rating-snapshots", type=int, default=3,
                    help="how many of the latest snapshots the rating sets play (default 3)")
    ap.add_argument("--mode", choices=["doubles", "singles", "mixed"], default="doubles", help="doubles (default: "
                    "both fighters of a side on the stage), singles: each Arena episode starts with one of them a "
                    "side, drawn at random, and the rounds' match sets are singles; or mixed (native only): every "
                    "other game plays singles, the rest doubles, and the rounds' match sets are doubles")
    ap.add_argument("--reaction-delay", type=int, default=0, metavar="MS", help="the learner decides on what it "
                    "saw this many milliseconds before, rounded to whole steps (default 0); evaluations play so too")
    ap.add_argument("--out", default=None, help="run folder (default runs/<date-time>)")
    ap.add_argument("--binary", default=None, help="the game (default $TOVEK_BINARY or build/tovek)")
    ap.add_argument("--frame-skip", type=int, default=3,
                    help="steps skipped between two decisions (default 3: a decision every 4 steps)")
    ap.add_argument("--episode-steps", type=positive(int), default=600, help="decisions per episode before it is "
                    "cut off (default 600, 48 s of game time at frame-skip 3)")
    ap.add_argument("--eval-minutes", type=positive(float), default=3.0,
                    help="training time between evaluation rounds (default 3; a fifth of --minutes when that is "
                         "shorter, for at least %d rounds)" % MIN_ROUNDS)
    ap.add_argument("--eval-episodes", type=positive(int), default=6,
                    help="greedy Arena episodes in every evaluation round (default 6)")
    ap.add_argument("--eval-sets", type=int, default=MIN_SELECT_SETS, help="match sets against the CPU at "
                    "--cpu-level in every evaluation round (default and least %d; 0: none); the round that wins the "
                    "most of them writes best_policy.json" % MIN_SELECT_SETS)
    ap.add_argument("--ko-reward", type=float, default=1.0, help="reward for a knock-out (default 1; 0: none)")
    ap.add_argument("--backend", choices=["native", "tcp"], default="native",
                    help="native (default): the games in this process on a pool of threads, each playing its rollout "
                         "with the policy evaluated in the game's thread; tcp: one game process per env over the "
                         "trainer protocol. With --cluster, the games each actor hosts")
    ap.add_argument("--threads", type=positive(int), default=None,
                    help="native: threads that step the games (default: one per env up to the cores the run may use, "
                         "less --torch-threads with --overlap)")
    ap.add_argument("--collect", choices=["workers", "lockstep"], default="workers",
                    help="tcp: workers (default; the faster at every --envs measured): each game plays its rollout "
                         "with the policy in a worker process of its own; lockstep: this process picks every action "
                         "and steps all games together")
    ap.add_argument("--cluster", nargs="?", const="local", default=None, metavar="ADDRESS",
                    help="play the rollouts on a Dask cluster: 'local' (the default when no address is given: "
                         "--cluster-workers worker processes on this machine) or a scheduler's address such as "
                         "tcp://HOST:8786 (default: no cluster; --collect decides)")
    ap.add_argument("--cluster-workers", type=positive(int), default=None,
                    help="worker processes of a local cluster (default 4)")
    ap.add_argument("--cluster-actors", type=positive(int), default=None,
                    help="rollout actors on the cluster, the --envs games split among them (default: one per worker "
                         "the cluster has at the start, at most --envs)")
    ap.add_argument("--cluster-timeout", type=positive(float), default=None,
                    help="seconds a cluster may be without a live worker (or an actor take to start) before the run "
                         "ends with status 1 (default 60)")
    ap.add_argument("--updates", type=positive(int), default=None,
                    help="end the run after this many updates (default: none, --minutes decides)")
    ap.add_argument("--rollout", type=positive(int), default=128,
                    help="decisions per game between two updates (default 128)")
    ap.add_argument("--lr", type=positive(float), default=3e-4, help="the optimiser's learning rate (default 3e-4)")
    ap.add_argument("--entropy", type=float, default=0.01, help="weight of the entropy bonus (default 0.01)")
    ap.add_argument("--hidden", default="64,64", help="sizes of the hidden layers (default 64,64)")
    ap.add_argument("--resume", default=None, help="a checkpoint.pt to start from (default: none, a fresh network)")
    ap.add_argument("--init-policy", default=None, metavar="FILE", help="an exported policy JSON whose actor and "
                    "observation normalisation the learner starts from (its critic starts fresh; default: none)")
    ap.add_argument("--overlap", action="store_true", help="native: the games play the next rollout, with the "
                    "weights from before this update, while the update runs (each update learns from data one "
                    "update old, as the stored log-probabilities allow; default off: each rollout waits for the "
                    "update before it)")
    ap.add_argument("--torch-threads", type=positive(int), default=1, help="threads for torch (default 1: the "
                    "networks are small, and more threads only fight the game processes for the cores)")
    return ap


def parse_args(argv: Optional[Sequence[str]]) -> argparse.Namespace:
    """The command line, with the checks that argparse cannot make."""
    ap = parser()
    args = ap.parse_args(argv)
    try:
        args.hidden = tuple(int(v) for v in args.hidden.split(","))
        assert all(v > 0 for v in args.hidden)
    except (ValueError, AssertionError):
        ap.error("--hidden expects layer sizes like 64,64, got %r" % args.hidden)
    if args.frame_skip < 0:
        ap.error("--frame-skip expects 0 or more, got %d" % args.frame_skip)
    if not 0 <= args.seed <= seeds.TRAIN_SEED_MAX:
        ap.error("--seed expects 0 to %d (a run's seeds stay below the held-out ones), got %d"
                 % (seeds.TRAIN_SEED_MAX, args.seed))
    if 0 < args.eval_sets < MIN_SELECT_SETS:
        ap.error("--eval-sets expects 0 or at least %d (best_policy.json is chosen on that many sets), got %d"
                 % (MIN_SELECT_SETS, args.eval_sets))
    if not 0 <= args.rating_sets <= 100:
        ap.error("--rating-sets expects 0 to 100, got %d" % args.rating_sets)
    if args.rating_snapshots < 0:
        ap.error("--rating-snapshots expects 0 or more, got %d" % args.rating_snapshots)
    if not 0 <= args.reaction_delay <= 2000:
        ap.error("--reaction-delay expects 0 to 2000 milliseconds, got %d" % args.reaction_delay)
    if args.init_policy and args.resume:
        ap.error("--init-policy and --resume both say where to start: give one")
    if args.opponent == "league" and args.collect != "workers":
        ap.error("--opponent league draws each episode's opponent in the rollout workers: it needs --collect workers")
    if args.backend == "native" and args.collect == "lockstep" and args.cluster is None:
        ap.error("--collect lockstep steps game processes from here: it needs --backend tcp (the native games "
                 "play their rollouts in their own threads)")
    if args.overlap and args.opponent == "league":
        ap.error("--overlap does not go with --opponent league: each rollout draws its opponents from the league's "
                 "scores as the last update left them")
    if args.overlap and (args.backend != "native" or args.cluster is not None):
        ap.error("--overlap plays the next rollout in this process's games while the update runs: it needs "
                 "--backend native without --cluster")
    if args.cluster is not None and args.cluster != "local" and "://" not in args.cluster:
        ap.error("--cluster expects 'local' or a scheduler's address such as tcp://HOST:8786, got %r" % args.cluster)
    given = [name for name in ("cluster_workers", "cluster_actors", "cluster_timeout")
             if getattr(args, name) is not None]
    if args.cluster is None and given:
        ap.error("--%s needs --cluster" % given[0].replace("_", "-"))
    if args.cluster_workers is not None and args.cluster != "local":
        ap.error("--cluster-workers sizes a local cluster; the workers of %s are started apart from the run"
                 % args.cluster)
    if args.cluster_actors is not None and args.cluster_actors > args.envs:
        ap.error("--cluster-actors %d is more than the %d games of --envs: every actor needs a game"
                 % (args.cluster_actors, args.envs))
    args.cluster_workers = 4 if args.cluster_workers is None else args.cluster_workers
    args.cluster_timeout = 60.0 if args.cluster_timeout is None else args.cluster_timeout
    if args.cluster is not None:
        if args.collect == "lockstep":
            ap.error("--collect lockstep picks every action in this process; a cluster's actors play their own")
        args.collect = "cluster"
    if args.mode == "mixed" and args.backend != "native":
        ap.error("--mode mixed gives each game of the native back-end its own mode: it needs --backend native")
    if args.cluster is not None:
        needs = [name for name, on in (("--opponent league", args.opponent == "league"),
                                       ("--reaction-delay", args.reaction_delay > 0),
                                       ("--mode " + args.mode, args.mode != "doubles")) if on]
        if needs:
            ap.error("%s needs the games of this process: it does not go with --cluster" % needs[0])
    return args


def sets_mode(args: argparse.Namespace) -> str:
    """The mode of the rounds' match sets: a mixed run's are doubles."""
    return "doubles" if args.mode == "mixed" else str(args.mode)


def env_kwargs(args: argparse.Namespace, opponent: str, league_folder: Optional[str] = None,
               envs: Optional[int] = None) -> dict[str, Any]:
    """The keyword arguments of the run's vectors of games against `opponent` (`envs` of them)."""
    kwargs = dict(opponent=opponent, cpu_level=args.cpu_level, frame_skip=args.frame_skip,
                  max_episode_steps=args.episode_steps, ko_reward=args.ko_reward if args.ko_reward > 0 else None)
    if args.backend == "native" and args.cluster is None:
        kwargs.update(opponent_policies=league_folder, reaction_delay=args.reaction_delay,
                      mode="singles" if args.mode == "singles" else None)
        if args.mode == "mixed" and envs is not None:
            kwargs["mode"] = ["singles" if i % 2 else "doubles" for i in range(envs)]
    if args.backend == "tcp":
        extra = []
        if league_folder is not None:
            extra += ["--opponent-policies", league_folder]
        if args.reaction_delay:
            extra += ["--reaction-delay", str(args.reaction_delay)]
        if args.mode == "singles":
            extra += ["--mode", "singles"]
        kwargs.update(binary=args.binary, scene="Arena", extra_args=extra)
    return kwargs


def make_vector(args: argparse.Namespace, opponent: str, seed: int, cluster: Any = None,
                league_folder: Optional[str] = None) -> Any:
    """The run's vector of games: on a cluster, native in this process, or game processes."""
    if cluster is not None:
        from .cluster import ClusterVector
        return ClusterVector(cluster, args.envs, seed=seed, actors=args.cluster_actors, **env_kwargs(args, opponent))
    if args.backend == "native":
        threads = args.threads
        if threads is None and args.overlap:
            # The update runs beside the games: its threads keep cores of their own.
            threads = max(1, min(args.envs, usable_cores() - args.torch_threads))
        return NativeVectorEnv(args.envs, num_threads=threads, seed=seed,
                               **env_kwargs(args, opponent, league_folder, envs=args.envs))
    # Rollout workers: one per game, so that no game waits for another's turn at the policy.
    workers = args.envs if args.collect == "workers" else None
    return VectorTovekEnv(args.envs, seed=seed, workers=workers, **env_kwargs(args, opponent, league_folder))


def evaluate(ppo: PPO, args: argparse.Namespace, opponent: str, episodes: int, seed: int) -> dict[str, Any]:
    """Greedy episodes in a fresh game; the totals over them."""
    totals: dict[str, Any]
    totals = {"episodes": 0, "won": 0, "mean_return": 0.0, "hits": 0, "damage_dealt": 0.0, "damage_taken": 0.0,
              "kos_dealt": 0, "kos_taken": 0}
    if args.backend == "native":
        with NativeVectorEnv(1, num_threads=1, seed=seed, **env_kwargs(args, opponent)) as env:
            for k in range(episodes):
                obs = env.reset(seed=seed + k)[0][0]
                while True:
                    obs, _, term, trunc, info = env.step(ppo.greedy(obs)[None])
                    obs = obs[0]
                    if term[0] or trunc[0]:
                        break
                totals["episodes"] += 1
                totals["won"] += int(info["won"][0])
                totals["mean_return"] += float(info["episode"]["r"][0]) / episodes
                for key in ("hits", "damage_dealt", "damage_taken", "kos_dealt", "kos_taken"):
                    totals[key] += info[key][0].item()
        totals["win_rate"] = totals["won"] / max(1, totals["episodes"])
        return totals
    with TovekEnv(seed=seed, **env_kwargs(args, opponent)) as env:
        for k in range(episodes):
            obs, _ = env.reset(seed=seeds.arena_eval(seed, k))
            while True:
                obs, _, term, trunc, info = env.step(ppo.greedy(obs))
                if term or trunc:
                    break
            totals["episodes"] += 1
            totals["won"] += int(info["won"])
            totals["mean_return"] += info["episode"]["r"] / episodes
            for key in ("hits", "damage_dealt", "damage_taken", "kos_dealt", "kos_taken"):
                totals[key] += info[key]
    totals["win_rate"] = totals["won"] / max(1, totals["episodes"])
    return totals


def stage_changes(rows: Sequence[dict[str, Any]]) -> list[int]:
    """The rows of the rounds after which the opponent trained against changed: a row's stage is
    what the policy trained against up to it, so the change came right after the row before the
    first one of the new stage."""
    return [i - 1 for i in range(1, len(rows)) if rows[i]["stage"] != rows[i - 1]["stage"]]


def draw_curves(rows: Sequence[dict[str, Any]], path: str) -> None:
    """The run's curves, drawn into the picture `path`."""
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt
    x = [float(r["decisions"]) for r in rows]
    fig, axes = plt.subplots(2, 2, figsize=(10, 7), sharex=True)
    panels = [("win rate: Arena episodes (greedy), match sets vs CPU", ["win_rate", "set_win_rate"]),
              ("return per episode", ["mean_return", "train_return"]),
              ("damage per evaluation round (Arena)", ["damage_dealt", "damage_taken"]),
              ("knock-outs per evaluation round", ["kos_dealt", "kos_taken", "set_kos_dealt", "set_kos_taken"])]
    for ax, (title, keys) in zip(axes.flat, panels):
        for key in keys:
            ax.plot(x, [float(r[key]) if r.get(key, "") != "" else np.nan for r in rows], marker="o", label=key)
        ax.set_title(title)
        ax.grid(alpha=0.3)
        ax.legend(fontsize=8)
        for i in stage_changes(rows):
            ax.axvline(x[i], color="grey", ls="--")
    axes[0][0].set_ylim(-0.05, 1.05)
    for ax in axes[1]:
        ax.set_xlabel("decisions")
    stages = " -> ".join(dict.fromkeys("idle" if r["stage"] == "idle" else "cpu%s" % r["cpu_level"] for r in rows))
    fig.suptitle("Fighter PPO, trained against: %s" % stages)
    fig.tight_layout()
    fig.savefig(path, dpi=80)
    plt.close(fig)


class Run:
    """A training run's state beside the learner: its folder, rows, stage, league and ratings."""

    def __init__(self, args: argparse.Namespace) -> None:
        self.args = args
        self.out = args.out or os.path.join("runs", time.strftime("%Y%m%d-%H%M%S"))
        os.makedirs(self.out, exist_ok=True)
        self.csv_path = os.path.join(self.out, "evaluations.csv")
        self.png_path = os.path.join(self.out, "curves.png")
        self.rows: list[dict[str, Any]] = []
        self.recent: list[float] = []
        self.start = time.monotonic()
        self.stage = {"cpu": "cpu", "league": "league"}.get(args.opponent, "idle")
        self.best = -1.0
        self.league = League(os.path.join(self.out, "opponents"), args.snapshot_every, args.league_size) \
            if args.opponent == "league" else None
        self.ratings = Ratings()
        self.ratings_csv = os.path.join(self.out, "ratings.csv")
        self.ratings_png = os.path.join(self.out, "ratings.png")
        self.lost_rollouts = 0 if args.cluster else ""  # rollouts a cluster lost, over the whole run
        self.evaluating = 0.0  # the seconds spent in evaluation rounds
        self.failure: Optional[str] = None  # what ended the training early, when something did

    def seconds(self) -> float:
        """Seconds since the run started."""
        return time.monotonic() - self.start

    def training_seconds(self) -> float:
        """The time spent outside the evaluation rounds, which --minutes and the rounds go by."""
        return self.seconds() - self.evaluating

    def label(self, stage: str) -> str:
        """The opponent's name in the rows for `stage`."""
        return stage if stage in ("idle", "league") else "cpu%d" % self.args.cpu_level

    def on_episode(self, info: dict[str, Any]) -> None:
        """Takes in an ended episode's info."""
        self.recent.append(info["episode"]["r"])
        self.recent = self.recent[-50:]
        if self.league is not None:
            self.league.record(info)

    def rating_round(self, policy_path: str, decisions: int) -> tuple[Any, dict[str, tuple[int, int]]]:
        """Match sets against every CPU level and the latest snapshots; the ratings fitted to all so far."""
        a = self.args
        round_ = len(self.rows)
        opponents: list[tuple[str, int, Optional[str]]] = [(cpu_name(level), level, None) for level in LEVELS]
        if self.league is not None and a.rating_snapshots:
            opponents += [(s["name"], 1, self.league.path(s["index"]))
                          for s in self.league.snapshots[-a.rating_snapshots:]]
        if not self.ratings.history:
            # Once a run: the CPU's levels against their neighbours, so that the levels stand on one
            # scale however the learner fares against them.
            for pairing, level in enumerate(LEVELS[:-1]):
                won, played = play_cpu_sets(level + 1, level, a.rating_sets, seeds.cpu_ladder(pairing, a.rating_sets),
                                            jobs=min(6, a.rating_sets), binary=a.binary, mode=sets_mode(a))
                self.ratings.results.add(cpu_name(level + 1), cpu_name(level), won, played)
        against: dict[str, tuple[int, int]] = {}
        for k, (name, level, file) in enumerate(opponents):
            r = play_sets(policy_path, level, a.rating_sets, seed=seeds.rating_sets(round_, k, a.rating_sets),
                          jobs=min(6, a.rating_sets), binary=a.binary, opponent_policy=file,
                          reaction_delay=a.reaction_delay or None, mode=sets_mode(a))
            against[name] = (r["sets_won"], r["sets_played"])
        ratings = self.ratings.add_round(round_, decisions, against)
        write_ratings(self.ratings_csv, self.ratings.rows)
        self.ratings.draw(self.ratings_png)
        return ratings[self.ratings.learner(round_)], against

    def evaluation_round(self, ppo: PPO, against: Optional[str] = None) -> dict[str, Any]:
        """Evaluates against `against` (default: the stage trained against); the row."""
        started = time.monotonic()
        try:
            return self._evaluation_round(ppo, against or self.stage)
        finally:
            self.evaluating += time.monotonic() - started

    def _evaluation_round(self, ppo: PPO, against: str) -> dict[str, Any]:
        a = self.args
        res = evaluate(ppo, a, "idle" if against == "idle" else "cpu", a.eval_episodes, seed=len(self.rows))
        row = {"seconds": round(self.seconds(), 1), "decisions": ppo.decisions, "updates": ppo.updates,
               "stage": self.stage, "opponent": self.label(against),
               "cpu_level": a.cpu_level, "train_return": round(float(np.mean(self.recent)), 4) if self.recent else "",
               "lost_rollouts": self.lost_rollouts}
        row.update({k: (round(v, 4) if isinstance(v, float) else v) for k, v in res.items()})
        meta = {"decisions": ppo.decisions, "seconds": round(self.seconds()), "envs": a.envs, "backend": a.backend,
                "collect": a.collect,
                "seed": a.seed,
                "frameToSkip": a.frame_skip, "stage": self.label(self.stage), "opponent": row["opponent"],
                "winRate": row["win_rate"], "mode": a.mode}
        policy_path = os.path.join(self.out, "policy.json")
        save_policy(ppo, policy_path, meta=meta)
        sets = None
        if a.eval_sets > 0:
            # Seeds of their own, apart from the ones evaluate uses by default.
            sets = play_sets(policy_path, a.cpu_level, a.eval_sets, seed=seeds.select_sets(len(self.rows), a.eval_sets),
                             jobs=6, binary=a.binary, reaction_delay=a.reaction_delay or None, mode=sets_mode(a))
            row.update({"sets": sets["sets_played"], "sets_won": sets["sets_won"],
                        "set_win_rate": round(sets["win_rate"], 4), "set_win_low": sets["win_rate_low"],
                        "set_win_high": sets["win_rate_high"], "set_kos_dealt": sets["kos_dealt"],
                        "set_kos_taken": sets["kos_taken"]})
            meta["setWinRate"] = row["set_win_rate"]
            save_policy(ppo, policy_path, meta=meta)
        rating = None
        if a.rating_sets > 0:
            rating, sets_against = self.rating_round(policy_path, ppo.decisions)
            row["rating"] = round(rating, 1)
        self.rows.append(row)
        with open(self.csv_path, "w", newline="") as f:
            w = csv.DictWriter(f, CSV_FIELDS)
            w.writeheader()
            w.writerows(self.rows)
        draw_curves(self.rows, self.png_path)
        self.save_checkpoint(ppo, meta)
        if sets is not None:
            score = row["set_win_rate"]
        else:
            score = row["win_rate"] + (1.0 if against == "cpu" else 0.0)
        if score >= self.best:
            self.best = score
            save_policy(ppo, os.path.join(self.out, "best_policy.json"), meta=meta)
        print("[eval %s] %s: won %d/%d, return %.3f, hits %d, damage %.0f dealt / %.0f taken, KOs %d / %d"
              % (self.clock(), row["opponent"], res["won"], res["episodes"], res["mean_return"], res["hits"],
                 res["damage_dealt"], res["damage_taken"], res["kos_dealt"], res["kos_taken"]), flush=True)
        if sets is not None:
            print("[eval %s] match sets against CPU level %d: won %d/%d (95 %% %.2f-%.2f), KOs %d / %d"
                  % (self.clock(), a.cpu_level, sets["sets_won"], sets["sets_played"], sets["win_rate_low"],
                     sets["win_rate_high"], sets["kos_dealt"], sets["kos_taken"]), flush=True)
        if rating is not None:
            print("[eval %s] rating %.0f; sets won: %s" % (self.clock(), rating, ", ".join(
                "%s %d/%d" % (k, w, n) for k, (w, n) in sets_against.items())), flush=True)
        if self.league is not None:
            print("[eval %s] league: %s" % (self.clock(), self.league.summary()), flush=True)
        return row

    def save_checkpoint(self, ppo: PPO, meta: dict[str, Any]) -> None:
        """Writes checkpoint.pt (through a temporary file, so that a crash leaves the last one whole)."""
        state = ppo.state()
        state["meta"] = meta
        state["run"] = {"best": self.best, "stage": self.stage}
        state["ratings"] = self.ratings.state()
        if self.league is not None:
            state["league"] = self.league.state()
        tmp = os.path.join(self.out, "checkpoint.pt.tmp")
        torch.save(state, tmp)
        os.replace(tmp, os.path.join(self.out, "checkpoint.pt"))

    def restore(self, state: dict[str, Any]) -> None:
        """What a checkpoint of an earlier run holds beside the networks: the league and the ratings."""
        if "ratings" in state:
            self.ratings.load(state["ratings"])
        if self.league is not None and "league" in state:
            self.league.load(state["league"])

    def clock(self) -> str:
        """Minutes and seconds since the start, for the log."""
        s = int(self.seconds())
        return "%02d:%02d" % (s // 60, s % 60)


def round_interval(args: argparse.Namespace) -> float:
    """Training seconds between two evaluation rounds: --eval-minutes, or a fifth of the run when
    that is shorter (the run's last round comes at its end)."""
    return min(args.eval_minutes * 60, args.minutes * 60 / MIN_ROUNDS)


class Rollouts:
    """The rollouts of a run; with `overlap`, the next one plays on a thread of its own (the games
    hold no interpreter lock) while the update of the last one runs."""

    def __init__(self, ppo: PPO, overlap: bool) -> None:
        self.ppo = ppo
        self.pool = ThreadPoolExecutor(1, thread_name_prefix="rollout") if overlap else None
        self.next: Any = None  # the rollout playing meanwhile, as start_rollout gives it

    def get(self, venv: Any, on_episode: Any) -> tuple[Any, Any]:
        """The observations and the batch of the next rollout; starts the one after it when overlapping."""
        started, self.next = self.next, None
        if started is None:
            started = self.ppo.start_rollout(venv)
        out = self.ppo.finish_rollout(started, on_episode)
        if self.pool is not None:
            self.next = self.ppo.start_rollout(venv, pool=self.pool)
        return out

    def settle(self) -> None:
        """Waits for the rollout playing meanwhile (before an evaluation round: no game plays during one)."""
        if self.next is not None:
            self.next[0].exception()

    def drop(self) -> None:
        """Waits for the rollout playing meanwhile and forgets it (before its vector closes)."""
        started, self.next = self.next, None
        if started is not None:
            started[0].exception()

    def close(self) -> None:
        self.drop()
        if self.pool is not None:
            self.pool.shutdown()


def train(args: argparse.Namespace) -> Run:
    """The whole run: training, its evaluation rounds and the final one."""
    torch.set_num_threads(args.torch_threads)
    run = Run(args)
    budget = args.minutes * 60
    opponents = {"idle": "idle", "cpu": "cpu", "league": "cpu"}
    league_folder = run.league.folder if run.league is not None else None
    cluster = open_cluster(args) if args.cluster else None
    try:
        venv = make_vector(args, opponents[run.stage], args.seed * 1000, cluster, league_folder)
    except BaseException:
        if cluster is not None:
            cluster.close()
        raise
    collect = "collect" if args.collect == "lockstep" else "collect_rollout"
    space = venv.single_action_space
    ppo = PPO(venv.single_observation_space.shape[0], list(space.nvec), args.envs, seed=args.seed, lr=args.lr,
              entropy=args.entropy, rollout=args.rollout, hidden=args.hidden)
    if args.resume:
        state = torch.load(args.resume, map_location="cpu")
        ppo.load(state)
        run.restore(state)
    elif args.init_policy:
        from .export import load_into
        try:
            load_into(ppo, args.init_policy)
        except (OSError, ValueError, KeyError) as e:
            venv.close()
            sys.exit("train: cannot start from the policy %s: %s" % (args.init_policy, e))
    print("training %d envs (%s) for %g minutes into %s (stage %s)"
          % (args.envs, "cluster, %s" % args.backend if cluster is not None else
             "native, %d threads" % venv.num_threads if args.backend == "native" else
             "tcp, " + args.collect, args.minutes, run.out, run.stage), flush=True)
    if cluster is not None:
        print("%s; %d rollout actors; dashboard %s" % (cluster.describe(), venv.actors, cluster.dashboard() or "none"),
              flush=True)
    interval = round_interval(args)
    next_eval = interval
    rollouts = Rollouts(ppo, args.overlap)
    rounds = 0
    last_line = 0.0
    updates = 0
    failure = None
    try:
        obs, _ = venv.reset(seed=args.seed * 1000)
        # However long the rounds take against a short budget, there are enough of them for a curve,
        # with training between any two.
        fresh = False  # nothing trained since the last round
        while ((run.training_seconds() < budget or rounds < MIN_ROUNDS - 1 or fresh)
               and (args.updates is None or updates < args.updates)):
            fresh = False
            t0 = time.monotonic()
            before = ppo.decisions
            if run.league is not None:
                obs, batch = ppo.collect_rollout(venv, obs, run.on_episode, league=run.league.draw_table())
            elif args.overlap:
                obs, batch = rollouts.get(venv, run.on_episode)
            else:
                obs, batch = getattr(ppo, collect)(venv, obs, run.on_episode)
            t1 = time.monotonic()
            if cluster is not None:
                run.lost_rollouts = venv.lost_rollouts
            if batch is None:
                continue  # every rollout of this update was lost; the actors are being made again
            stats = ppo.update(batch)
            updates += 1
            if run.league is not None and run.league.snapshot_due(ppo.updates):
                meta = {"decisions": ppo.decisions, "snapshot": True, "frameToSkip": args.frame_skip}
                name = run.league.add_snapshot(to_json(ppo, meta=meta), ppo.updates)
                print("[%s] league: %s joins the pool (%d snapshots)" % (run.clock(), name, len(run.league.snapshots)),
                      flush=True)
            rate = (ppo.decisions - before) / (time.monotonic() - t0)
            collected = (ppo.decisions - before) / max(t1 - t0, 1e-9)
            if time.monotonic() - last_line > 10:
                last_line = time.monotonic()
                print("[%s] %s | decisions %d (%.0f/s; collecting %.0f/s) | update %d | return %s | entropy %.2f | "
                      "clip %.2f%s" % (run.clock(), run.stage, ppo.decisions, rate, collected, ppo.updates,
                                       "%.3f" % np.mean(run.recent) if run.recent else "-", stats["entropy"],
                                       stats["clip_fraction"],
                                       "" if cluster is None else " | lost rollouts %d" % venv.lost_rollouts),
                      flush=True)
            if run.training_seconds() >= next_eval and (run.training_seconds() < budget or rounds < MIN_ROUNDS - 1):
                next_eval += interval
                rounds += 1
                fresh = True
                rollouts.settle()
                row = run.evaluation_round(ppo)
                promote = row["win_rate"] >= STAGE_PROMOTE_WIN_RATE or run.training_seconds() > budget / 3
                if args.opponent == "curriculum" and run.stage == "idle" and promote:
                    run.stage = "cpu"
                    print("[%s] curriculum: the opponent is now the CPU at level %d" % (run.clock(), args.cpu_level),
                          flush=True)
                    lost = getattr(venv, "lost_rollouts", 0)
                    rollouts.drop()  # played against the old opponent
                    venv.close()
                    venv = make_vector(args, "cpu", args.seed * 1000 + 500, cluster)
                    if cluster is not None:
                        venv.lost_rollouts = lost  # the run's count goes on
                    obs, _ = venv.reset()
                    ppo.reward_scale.returns[:] = 0
    except KeyboardInterrupt:
        # Stopped by hand: the run still ends with its evaluation, CSV and curves.
        print("[%s] interrupted; the final evaluation follows" % run.clock(), flush=True)
    except ClusterError as e:
        # The cluster is gone: what was learnt is still evaluated and saved, and the run fails.
        failure = "train: %s" % e
        run.lost_rollouts = venv.lost_rollouts
        print("[%s] %s; the final evaluation follows" % (run.clock(), failure), flush=True)
    finally:
        rollouts.close()
        venv.close()
        if cluster is not None:
            cluster.close()
    # The last round says how the policy fares against the CPU, whatever it trained against.
    run.evaluation_round(ppo, "cpu" if args.opponent == "curriculum" else None)
    print(run.ratings.table(), flush=True)
    print(json.dumps({"out": run.out, "decisions": ppo.decisions, "updates": ppo.updates,
                      "seconds": round(run.seconds()), "lost_rollouts": run.lost_rollouts, "final": run.rows[-1]}),
          flush=True)
    run.failure = failure
    return run


def open_cluster(args: argparse.Namespace) -> Any:
    """The cluster of --cluster."""
    from .cluster import Cluster
    return Cluster(args.cluster, workers=args.cluster_workers, timeout=args.cluster_timeout, backend=args.backend,
                   binary=args.binary, log=lambda line: print(line, flush=True))


def main(argv: Optional[Sequence[str]] = None) -> int:
    """Trains as the command line asks; 1 when the run ended early or could not start."""

    args = parse_args(argv)
    try:
        run = train(args)
    except (ClusterError, FileNotFoundError, ImportError) as e:
        print("train: %s" % e, file=sys.stderr, flush=True)
        return 1
    if run.failure:
        print(run.failure, file=sys.stderr, flush=True)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
