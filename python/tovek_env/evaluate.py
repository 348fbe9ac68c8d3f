"""Plays a policy against the CPU in real match sets and prints one JSON line with what happened.

    /usr/bin/python3 -m tovek_env.evaluate --policy assets/policies/fighter.json --cpu-level 1 --sets 20

A set is what a person plays against the CPU: best of three games in the doubles match scene
"CpuVsCpu", three characters a side, two of them on the stage at a time, a game lost when a side's
three characters are all knocked out. The policy (the exported JSON, played by the game's own
back-end through --cpu-policy) drives port 1's Jony and Kross, its Ken keeps the CPU's tree; port 0
is the CPU's trees at --cpu-level. Every set is its own game process with its own seed, ended by the
game when the set is decided (--end-after-set); a set still undecided after --set-seconds of game
time counts as not won.
"""
import argparse
import concurrent.futures
import json
import os
import subprocess
import sys
import tempfile

from .protocol import find_binary

POLICY_PORT = 1
CPU_PORT = 0
SCENE = "CpuVsCpu"


def positive(kind):
    def parse(text):
        try:
            v = kind(text)
        except ValueError:
            raise argparse.ArgumentTypeError("expected a positive number, got %r" % text) from None
        if v <= 0:
            raise argparse.ArgumentTypeError("expected a positive number, got %r" % text)
        return v
    return parse


def set_command(binary, policy, cpu_level, seed, set_seconds, data_dir, frame_skip=None, fps=50):
    cmd = [binary, "--headless", "--scene", SCENE, "--seed", str(int(seed)), "--fps", str(int(fps)),
           "--seconds", str(set_seconds), "--cpu-level", str(int(cpu_level)), "--cpu-policy", policy,
           "--end-after-set", "--no-analytics", "--data-dir", data_dir, "--log-level", "warning"]
    if frame_skip is not None:
        cmd += ["--frame-skip", str(int(frame_skip))]
    return cmd


def parse_set_result(stdout):
    for line in stdout.splitlines():
        if line.startswith("set result: "):
            return json.loads(line[len("set result: "):])
    raise ValueError("the game printed no \"set result: \" line; it printed %r" % stdout[-300:])


def seatings(stdout, policy):
    """How often the game says the policy took port POLICY_PORT's seat in SCENE (its "cpu policy"
    lines, one per scene load)."""
    count = 0
    for line in stdout.splitlines():
        if line.startswith("cpu policy: "):
            seat = json.loads(line[len("cpu policy: "):])
            if (seat.get("policy"), seat.get("port"), seat.get("scene")) == (policy, POLICY_PORT, SCENE):
                count += 1
    return count


def games_played(result):
    """The games of a set that were played, the one a time limit cut short included."""
    return sum(result["gamesWon"]) + (0 if result["decided"] else 1)


def play_set(binary, policy, cpu_level, seed, set_seconds, frame_skip=None):
    """One set in its own game process; the game's "set result" object."""
    with tempfile.TemporaryDirectory(prefix="tovek_eval_") as data_dir:
        cmd = set_command(binary, policy, cpu_level, seed, set_seconds, data_dir, frame_skip)
        done = subprocess.run(cmd, capture_output=True, text=True)
    # The policy must really be in its seat: a policy the game cannot use leaves the CPU's trees
    # playing both sides, which would score the trees.
    if done.returncode != 0 or "--cpu-policy" in done.stderr:
        raise RuntimeError("set with seed %d failed (exit %d): %s\n%s"
                           % (seed, done.returncode, " ".join(cmd), done.stderr.strip()[-2000:]))
    result = parse_set_result(done.stdout)
    # And the game must say so for every game of the set, each of which loads the scene anew.
    seated, games = seatings(done.stdout, policy), games_played(result)
    if seated < games:
        raise RuntimeError("set with seed %d: the game said %d times that the policy %s took port %d's seat in %s, "
                           "but the set had %d games: %s\n%s"
                           % (seed, seated, policy, POLICY_PORT, SCENE, games, " ".join(cmd),
                              done.stdout.strip()[-2000:]))
    return result


def play_sets(policy, cpu_level=1, sets=20, seed=777, set_seconds=600.0, jobs=6, binary=None, frame_skip=None):
    """Plays `sets` sets (seeds seed, seed + 1, ...) at most `jobs` at a time; the totals as a dict."""
    binary = find_binary(binary)
    policy = os.path.abspath(policy)
    result = {"policy": policy, "scene": SCENE, "cpu_level": cpu_level, "frame_skip": frame_skip,
              "sets_played": 0, "sets_won": 0,
              "undecided": 0, "games_won": 0, "games_lost": 0, "kos_dealt": 0, "kos_taken": 0,
              "damage_dealt": 0.0, "damage_taken": 0.0}
    with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, jobs)) as pool:
        futures = [pool.submit(play_set, binary, policy, cpu_level, seed + k, set_seconds, frame_skip)
                   for k in range(sets)]
        for f in futures:
            r = f.result()
            result["sets_played"] += 1
            result["sets_won"] += int(r["decided"] and r["winnerPort"] == POLICY_PORT)
            result["undecided"] += int(not r["decided"])
            result["games_won"] += r["gamesWon"][POLICY_PORT]
            result["games_lost"] += r["gamesWon"][CPU_PORT]
            result["kos_dealt"] += r["knockedOut"][CPU_PORT]
            result["kos_taken"] += r["knockedOut"][POLICY_PORT]
            result["damage_dealt"] += r["damageTaken"][CPU_PORT]
            result["damage_taken"] += r["damageTaken"][POLICY_PORT]
    result["damage_dealt"] = round(result["damage_dealt"], 1)
    result["damage_taken"] = round(result["damage_taken"], 1)
    result["win_rate"] = result["sets_won"] / max(1, result["sets_played"])
    return result


def parser():
    ap = argparse.ArgumentParser(prog="python -m tovek_env.evaluate", description=__doc__.split("\n\n")[0])
    ap.add_argument("--policy", required=True, help="a policy JSON written by tovek_env.export or train")
    ap.add_argument("--cpu-level", type=int, choices=range(1, 6), default=1, metavar="1..5",
                    help="the level of the CPU's trees on port 0 (default 1)")
    ap.add_argument("--sets", type=positive(int), default=20, help="sets to play (default 20)")
    ap.add_argument("--seed", type=int, default=777, help="the first set's seed; set k plays seed + k (default 777)")
    ap.add_argument("--set-seconds", type=positive(float), default=600.0,
                    help="game time after which an undecided set counts as not won (default 600)")
    ap.add_argument("--jobs", type=positive(int), default=6, help="sets played at the same time (default 6)")
    ap.add_argument("--frame-skip", type=int, default=None, help="steps between two of the policy's decisions "
                    "(default: the match's own, a decision every step, as in a window)")
    ap.add_argument("--binary", default=None, help="the game (default $TOVEK_BINARY or build/tovek)")
    return ap


def main(argv=None):
    ap = parser()
    args = ap.parse_args(argv)
    if args.frame_skip is not None and args.frame_skip < 0:
        ap.error("--frame-skip expects 0 or more, got %d" % args.frame_skip)
    # Read here too, so that a file that is no policy is named before any game starts.
    from .policy import JsonPolicy
    try:
        policy = JsonPolicy(args.policy)
    except (OSError, ValueError, KeyError) as e:
        sys.exit("cannot load the policy %s: %s" % (args.policy, e))
    if policy.size != 102:
        sys.exit("the policy %s takes %d observations; the fighters' brain gives 102" % (args.policy, policy.size))
    try:
        result = play_sets(args.policy, args.cpu_level, args.sets, args.seed, args.set_seconds, args.jobs,
                           args.binary, args.frame_skip)
    except (FileNotFoundError, RuntimeError, ValueError) as e:
        sys.exit("evaluate: %s" % e)
    print(json.dumps(result), flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
