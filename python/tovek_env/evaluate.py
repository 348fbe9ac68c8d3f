"""Plays a policy against the CPU in real match sets and prints one JSON line with what happened.

    /usr/bin/python3 -m tovek_env.evaluate --policy assets/policies/fighter.json --cpu-level 3 --sets 200

A set is what a person plays against the CPU: best of three games in the match scene "CpuVsCpu",
three characters a side (doubles: two of them on the stage at a time; singles: one), a game lost when
a side's three characters are all knocked out. The policy (the exported JSON, played by the game's
own back-end through --cpu-policy) drives its port's Jony and Kross; its Ken plays the CPU's tree at
--teammate-level (default 1, so that a figure against a stronger level is the policy's own, not its
teammate's); the other port is the CPU's trees at --cpu-level, or a second policy (--opponent-policy)
whose Ken plays at --cpu-level. Every set is its own game process with its own seed, ended by the
game when the set is decided (--end-after-set); a set still undecided after --set-seconds of game
time counts as lost. The seeds are held out: training never plays a seed of 1000000 or more, and
evaluate plays no other.
"""
from __future__ import annotations

import argparse
import concurrent.futures
import json
import os
import subprocess
import sys
import tempfile
from typing import Any, Callable, Optional, Sequence, TypeVar

from .policy import JsonPolicy
from .protocol import find_binary
from .ratings import wilson
from .seeds import HELD_OUT_FIRST, check_held_out

SCENE = "CpuVsCpu"
MODES = ("doubles", "singles")
_N = TypeVar("_N", int, float)


def positive(kind: Callable[[str], _N]) -> Callable[[str], _N]:
    """An argparse type: `kind` of the text, refused unless above 0."""
    def parse(text: str) -> _N:
        try:
            v = kind(text)
        except ValueError:
            raise argparse.ArgumentTypeError("expected a positive number, got %r" % text) from None
        if v <= 0:
            raise argparse.ArgumentTypeError("expected a positive number, got %r" % text)
        return v
    return parse


def set_command(binary: str, policy: str, cpu_level: int, seed: int, set_seconds: float, data_dir: str,
                frame_skip: Optional[int] = None, fps: int = 50, policy_port: int = 1, mode: str = "doubles",
                teammate_level: int = 1, opponent_policy: Optional[str] = None,
                reaction_delay: Optional[int] = None) -> list[str]:
    """The game's command line for one set of the policy (at `policy_port`) against the CPU."""
    if policy_port not in (0, 1):
        raise ValueError("the policy's port is 0 or 1, got %r" % (policy_port,))
    if mode not in MODES:
        raise ValueError("the mode is singles or doubles, got %r" % (mode,))
    other = 1 - policy_port
    cmd = [binary, "--headless", "--scene", SCENE, "--seed", str(int(seed)), "--fps", str(int(fps)),
           "--seconds", str(set_seconds), "--mode", mode, "--cpu-level", str(int(cpu_level)),
           "--cpu-policy", "%d:%s" % (policy_port, policy), "--cpu-side-level", "%d:%d" % (policy_port, teammate_level),
           "--end-after-set", "--no-analytics", "--data-dir", data_dir, "--log-level", "warning"]
    if opponent_policy is not None:
        cmd += ["--cpu-policy", "%d:%s" % (other, opponent_policy)]
    if frame_skip is not None:
        cmd += ["--frame-skip", str(int(frame_skip))]
    if reaction_delay:
        cmd += ["--reaction-delay", str(int(reaction_delay))]
    return cmd


def parse_set_result(stdout: str) -> dict[str, Any]:
    """The object of the game's "set result: " line."""
    for line in stdout.splitlines():
        if line.startswith("set result: "):
            result: dict[str, Any] = json.loads(line[len("set result: "):])
            return result
    raise ValueError("the game printed no \"set result: \" line; it printed %r" % stdout[-300:])


def seatings(stdout: str, policy: str, port: int) -> int:
    """How often the game says the policy took port `port`'s seat in SCENE (its "cpu policy"
    lines, one per scene load)."""
    count = 0
    for line in stdout.splitlines():
        if line.startswith("cpu policy: "):
            seat = json.loads(line[len("cpu policy: "):])
            if (seat.get("policy"), seat.get("port"), seat.get("scene")) == (policy, port, SCENE):
                count += 1
    return count


def games_played(result: dict[str, Any]) -> int:
    """The games of a set that were played, the one a time limit cut short included."""
    return int(sum(result["gamesWon"])) + (0 if result["decided"] else 1)


def play_set(binary: str, policy: str, cpu_level: int, seed: int, set_seconds: float,
             frame_skip: Optional[int] = None, **seat: Any) -> dict[str, Any]:
    """One set in its own game process; the game's "set result" object."""
    with tempfile.TemporaryDirectory(prefix="tovek_eval_") as data_dir:
        cmd = set_command(binary, policy, cpu_level, seed, set_seconds, data_dir, frame_skip, **seat)
        done = subprocess.run(cmd, capture_output=True, text=True)
    # The policy must really be in its seat: a policy the game cannot use leaves the CPU's trees
    # playing both sides, which would score the trees.
    if done.returncode != 0 or "--cpu-policy" in done.stderr:
        raise RuntimeError("set with seed %d failed (exit %d): %s\n%s"
                           % (seed, done.returncode, " ".join(cmd), done.stderr.strip()[-2000:]))
    result = parse_set_result(done.stdout)
    # And the game must say so for every game of the set, each of which loads the scene anew.
    port = seat.get("policy_port", 1)
    seated, games = seatings(done.stdout, policy, port), games_played(result)
    if seated < games:
        raise RuntimeError("set with seed %d: the game said %d times that the policy %s took port %d's seat in %s, "
                           "but the set had %d games: %s\n%s"
                           % (seed, seated, policy, port, SCENE, games, " ".join(cmd),
                              done.stdout.strip()[-2000:]))
    return result


def play_sets(policy: str, cpu_level: int = 1, sets: int = 20, seed: int = HELD_OUT_FIRST, set_seconds: float = 600.0,
              jobs: int = 6, binary: Optional[str] = None, frame_skip: Optional[int] = None, policy_port: int = 1,
              mode: str = "doubles", teammate_level: int = 1, opponent_policy: Optional[str] = None,
              reaction_delay: Optional[int] = None) -> dict[str, Any]:
    """Plays `sets` sets (seeds seed, seed + 1, ...) at most `jobs` at a time; the totals as a dict,
    all from the policy's side. An undecided set is a set not won."""
    game = find_binary(binary)
    policy = os.path.abspath(policy)
    if opponent_policy is not None:
        opponent_policy = os.path.abspath(opponent_policy)
    mine, theirs = policy_port, 1 - policy_port
    seat = dict(policy_port=policy_port, mode=mode, teammate_level=teammate_level, opponent_policy=opponent_policy,
                reaction_delay=reaction_delay)
    result: dict[str, Any]
    result = {"policy": policy, "scene": SCENE, "mode": mode, "policy_port": policy_port, "cpu_level": cpu_level,
              "teammate_level": teammate_level, "opponent_policy": opponent_policy, "frame_skip": frame_skip,
              "reaction_delay": reaction_delay, "seeds": [seed, seed + sets - 1],
              "sets_played": 0, "sets_won": 0,
              "undecided": 0, "games_won": 0, "games_lost": 0, "kos_dealt": 0, "kos_taken": 0,
              "damage_dealt": 0.0, "damage_taken": 0.0}
    with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, jobs)) as pool:
        futures = [pool.submit(play_set, game, policy, cpu_level, seed + k, set_seconds, frame_skip, **seat)
                   for k in range(sets)]
        for f in futures:
            r = f.result()
            result["sets_played"] += 1
            result["sets_won"] += int(r["decided"] and r["winnerPort"] == mine)
            result["undecided"] += int(not r["decided"])
            result["games_won"] += r["gamesWon"][mine]
            result["games_lost"] += r["gamesWon"][theirs]
            result["kos_dealt"] += r["knockedOut"][theirs]
            result["kos_taken"] += r["knockedOut"][mine]
            result["damage_dealt"] += r["damageTaken"][theirs]
            result["damage_taken"] += r["damageTaken"][mine]
    result["damage_dealt"] = round(result["damage_dealt"], 1)
    result["damage_taken"] = round(result["damage_taken"], 1)
    result["win_rate"] = result["sets_won"] / max(1, result["sets_played"])
    low, high = wilson(result["sets_won"], result["sets_played"])
    result["win_rate_low"], result["win_rate_high"] = round(low, 4), round(high, 4)
    return result


def play_cpu_sets(level0: int, level1: int, sets: int, seed: int, set_seconds: float = 600.0, jobs: int = 6,
                  binary: Optional[str] = None, mode: str = "doubles") -> tuple[int, int]:
    """Sets of the CPU's trees against each other, port 0 at `level0` and port 1 at `level1` (each
    side's own strength settings); (sets won by port 0, sets played). An undecided set is won by
    neither."""
    game = find_binary(binary)

    def one(k: int) -> dict[str, Any]:
        with tempfile.TemporaryDirectory(prefix="tovek_eval_") as data_dir:
            cmd = [game, "--headless", "--scene", SCENE, "--seed", str(int(seed + k)), "--fps", "50", "--seconds",
                   str(set_seconds), "--mode", mode, "--cpu-level", str(int(level1)), "--cpu-side-level",
                   "0:%d" % level0, "--end-after-set", "--no-analytics", "--data-dir", data_dir,
                   "--log-level", "warning"]
            done = subprocess.run(cmd, capture_output=True, text=True)
        if done.returncode != 0:
            raise RuntimeError("set with seed %d failed (exit %d): %s\n%s"
                               % (seed + k, done.returncode, " ".join(cmd), done.stderr.strip()[-2000:]))
        return parse_set_result(done.stdout)
    with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, jobs)) as pool:
        results = list(pool.map(one, range(sets)))
    return sum(int(r["decided"] and r["winnerPort"] == 0) for r in results), len(results)


def parser() -> argparse.ArgumentParser:
    """The command line of `python -m tovek_env.evaluate`."""
    ap = argparse.ArgumentParser(prog="python -m tovek_env.evaluate", description=__doc__.split("\n\n")[0])
    ap.add_argument("--policy", required=True, help="a policy JSON written by tovek_env.export or train")
    ap.add_argument("--cpu-level", type=int, choices=range(1, 6), default=1, metavar="1..5",
                    help="the opposing CPU's level (default 1)")
    ap.add_argument("--policy-port", type=int, choices=(0, 1), default=1, metavar="0|1",
                    help="the port the policy plays on (default 1)")
    ap.add_argument("--mode", choices=MODES, default="doubles",
                    help="doubles (default: two characters a side on the stage) or singles (one)")
    ap.add_argument("--teammate-level", type=int, choices=range(1, 6), default=1, metavar="1..5",
                    help="the level of the tree that plays the policy side's Ken (default 1)")
    ap.add_argument("--opponent-policy", default=None, help="a second policy in the other port's seat instead of the "
                    "CPU's Jony and Kross (its Ken plays at --cpu-level; default: none)")
    ap.add_argument("--sets", type=positive(int), default=20, help="sets to play (default 20)")
    ap.add_argument("--seed", type=int, default=HELD_OUT_FIRST,
                    help="the first set's seed (default %d); set k plays seed + k. Held out: training plays the "
                         "seeds below %d only, and evaluate refuses them" % (HELD_OUT_FIRST, HELD_OUT_FIRST))
    ap.add_argument("--set-seconds", type=positive(float), default=600.0,
                    help="game time after which an undecided set counts as not won (default 600)")
    ap.add_argument("--jobs", type=positive(int), default=6, help="sets played at the same time (default 6)")
    ap.add_argument("--frame-skip", type=int, default=None, help="steps between two of the policy's decisions "
                    "(default: the match's own, a decision every step, as in a window)")
    ap.add_argument("--reaction-delay", type=int, default=0, metavar="MS", help="the policy decides on what it saw "
                    "this many milliseconds before, rounded to whole steps (default 0)")
    ap.add_argument("--binary", default=None, help="the game (default $TOVEK_BINARY or build/tovek)")
    return ap


def main(argv: Optional[Sequence[str]] = None) -> int:
    """Plays the sets the command line asks for and prints their totals as one JSON line."""
    ap = parser()
    args = ap.parse_args(argv)
    if not 0 <= args.reaction_delay <= 2000:
        ap.error("--reaction-delay expects 0 to 2000 milliseconds, got %d" % args.reaction_delay)
    if args.frame_skip is not None and args.frame_skip < 0:
        ap.error("--frame-skip expects 0 or more, got %d" % args.frame_skip)
    try:
        check_held_out(args.seed, args.sets)
    except ValueError as e:
        ap.error("--seed %d with --sets %d: %s" % (args.seed, args.sets, e))
    # Read here too, so that a file that is no policy is named before any game starts.
    path: str
    for path in filter(None, (args.policy, args.opponent_policy)):

        try:
            policy = JsonPolicy(path)
        except (OSError, ValueError, KeyError) as e:
            sys.exit("cannot load the policy %s: %s" % (path, e))
        if policy.size != 102:
            sys.exit("the policy %s takes %d observations; the fighters' brain gives 102" % (path, policy.size))
    try:
        result = play_sets(args.policy, args.cpu_level, args.sets, args.seed, args.set_seconds, args.jobs,
                           args.binary, args.frame_skip, policy_port=args.policy_port, mode=args.mode,
                           teammate_level=args.teammate_level, opponent_policy=args.opponent_policy,
                           reaction_delay=args.reaction_delay or None)
    except (FileNotFoundError, RuntimeError, ValueError) as e:
        sys.exit("evaluate: %s" % e)
    print(json.dumps(result), flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
