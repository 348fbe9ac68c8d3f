"""Plays a policy against the CPU and prints one JSON line with what happened.

    /usr/bin/python3 -m tovek_env.evaluate --policy assets/policies/fighter.json --cpu-level 1 --sets 20

A set is one Arena episode with Jony and Kross a side: it is won by knocking out more of the
opponent's fighters than one loses before the time limit, or when the learner's side runs out of
fighters first it is lost. The policy is played as the game plays it (the exported JSON, greedy).
"""
import argparse
import json
import sys

from .env import TovekEnv
from .export import JsonPolicy
from .train import positive


def main(argv=None):
    ap = argparse.ArgumentParser(prog="python -m tovek_env.evaluate", description=__doc__.split("\n\n")[0])
    ap.add_argument("--policy", required=True, help="a policy JSON written by tovek_env.export or train")
    ap.add_argument("--cpu-level", type=int, choices=range(1, 6), default=1, metavar="1..5")
    ap.add_argument("--sets", type=positive(int), default=20)
    ap.add_argument("--opponent", choices=["cpu", "idle"], default="cpu")
    ap.add_argument("--seed", type=int, default=777)
    ap.add_argument("--episode-steps", type=positive(int), default=600)
    ap.add_argument("--frame-skip", type=int, default=3)
    ap.add_argument("--binary", default=None)
    args = ap.parse_args(argv)
    try:
        policy = JsonPolicy(args.policy)
    except (OSError, ValueError, KeyError) as e:
        sys.exit("cannot load the policy %s: %s" % (args.policy, e))
    result = {"policy": args.policy, "opponent": args.opponent, "cpu_level": args.cpu_level, "sets_played": 0,
              "sets_won": 0, "kos_dealt": 0, "kos_taken": 0, "damage_dealt": 0.0, "damage_taken": 0.0, "hits": 0}
    with TovekEnv(binary=args.binary, scene="Arena", opponent=args.opponent, cpu_level=args.cpu_level,
                  frame_skip=args.frame_skip, max_episode_steps=args.episode_steps, seed=args.seed) as env:
        if policy.size != env.observation_space.shape[0]:
            sys.exit("the policy takes %d observations, the brain %s gives %d"
                     % (policy.size, env.brain, env.observation_space.shape[0]))
        for k in range(args.sets):
            obs, _ = env.reset(seed=args.seed + k)
            while True:
                obs, _, term, trunc, info = env.step(policy.indices(obs))
                if term or trunc:
                    break
            result["sets_played"] += 1
            result["sets_won"] += int(info["won"])
            for key in ("kos_dealt", "kos_taken", "damage_dealt", "damage_taken", "hits"):
                result[key] += info[key]
    result["damage_dealt"] = round(result["damage_dealt"], 1)
    result["damage_taken"] = round(result["damage_taken"], 1)
    result["win_rate"] = result["sets_won"] / result["sets_played"]
    print(json.dumps(result), flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
