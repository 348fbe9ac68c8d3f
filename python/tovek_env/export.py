"""A trained policy as JSON, which the game plays without a trainer ("PolicyDecision"): the actor's
layers, the observation normalisation, and per head the action number of each of its outputs.

    python -m tovek_env.export --checkpoint RUN/checkpoint.pt --out assets/policies/fighter.json
    python -m tovek_env.export --random OUT --seed S --checks N   (a small untrained policy, with
        N observations and the actions and logits this side computes for them, to compare with the game)
"""
from __future__ import annotations

import argparse
import json
import sys
from typing import Any, Mapping, Optional, Sequence, Union

import numpy as np

from ._deps import missing
from .fighter import FIGHTER_MOVES, FIGHTER_STATE_SIZE
from .policy import JsonPolicy
from .ppo import EPS, PPO
from .weights import _f32, policy_state, to_json

try:
    import torch
except ImportError:
    raise missing("torch") from None

# JsonPolicy reads back what is written here; it lives in policy.py, which needs no torch. The
# conversion of a learner's weights lives in weights.py, which the learner itself uses.
__all__ = ["JsonPolicy", "load_into", "policy_state", "random_policy", "save", "to_json"]


def load_into(ppo: PPO, policy: Union[str, Mapping[str, Any]], count: float = 1e6) -> None:
    """Starts `ppo`'s actor and observation normalisation from an exported policy (a dict of the JSON
    format, or a file of it), so that its greedy moves are the policy's; the critic stays as it is.
    `count` is how many observations the normalisation counts as seen. Raises ValueError when the
    policy's shape is not the learner's."""
    data: Mapping[str, Any]
    if isinstance(policy, str):
        with open(policy) as f:
            data = json.load(f)
    else:
        data = policy
    JsonPolicy(data)  # the format's own checks, with their messages
    net = ppo.policy
    linears = [m for m in net.actor if isinstance(m, torch.nn.Linear)]
    layers, heads = data["layers"], data["heads"]
    shape = [(layer["outputs"], layer["inputs"]) for layer in layers] + [(h["outputs"], h["inputs"]) for h in heads]
    want = [tuple(m.weight.shape) for m in linears] + [tuple(h.weight.shape) for h in net.heads]
    if shape != want or data["stateSize"] != net.obs_size:
        raise ValueError("the policy's layers are %s; the learner's are %s (set --hidden to match)" % (shape, want))
    for h in heads:
        if [int(a) for a in h["actions"]] != [int(m) for m in FIGHTER_MOVES]:
            raise ValueError("head %s plays the moves %s, the learner's heads %s"
                             % (h.get("name"), h["actions"], [int(m) for m in FIGHTER_MOVES]))
    with torch.no_grad():
        for module, spec in list(zip(linears, layers)) + list(zip(net.heads, heads)):
            module.weight.copy_(torch.tensor(spec["weights"], dtype=torch.float32).reshape(module.weight.shape))
            module.bias.copy_(torch.tensor(spec["bias"], dtype=torch.float32))
    std = np.asarray(data["observation"]["std"], np.float64)
    ppo.obs_norm.rms.mean = np.asarray(data["observation"]["mean"], np.float64)
    ppo.obs_norm.rms.var = np.maximum(std ** 2 - EPS, 0.0)
    ppo.obs_norm.rms.count = float(count)


def save(ppo: PPO, path: str, **kwargs: Any) -> None:
    """Writes `ppo`'s policy (`to_json`'s keyword arguments) to the file `path`."""
    with open(path, "w") as f:
        json.dump(to_json(ppo, **kwargs), f, allow_nan=False, separators=(",", ":"))
        f.write("\n")


def random_policy(path: str, seed: int, checks: int) -> None:
    """A small policy with random weights and made-up normalisation, plus what it decides."""
    ppo = PPO(FIGHTER_STATE_SIZE, [len(FIGHTER_MOVES)] * 2, 1, seed=seed, hidden=(32, 16))
    rng = np.random.default_rng(seed)
    with torch.no_grad():
        for h in ppo.policy.heads:  # untrained heads are near zero; make their choices clear-cut
            h.weight.normal_(0, 1.0)
    ppo.obs_norm.rms.mean = rng.normal(0, 0.3, FIGHTER_STATE_SIZE)
    ppo.obs_norm.rms.var = rng.uniform(0.01, 2.0, FIGHTER_STATE_SIZE)
    data = to_json(ppo, meta={"random": True, "seed": seed})
    cases = []
    for k in range(checks):
        obs = rng.uniform(-1.5, 1.5, FIGHTER_STATE_SIZE).astype(np.float32)
        if k % 3 == 0:
            obs[rng.integers(0, FIGHTER_STATE_SIZE, 5)] = 40.0  # beyond the clip
        x = torch.as_tensor(ppo.obs_norm(obs[None]))
        with torch.no_grad():
            logits = [z[0].numpy() for z in ppo.policy.logits(x)]
        cases.append({"observation": _f32(obs), "logits": [_f32(z) for z in logits],
                      "actions": [float(FIGHTER_MOVES[int(np.argmax(z))]) for z in logits]})
    data["checks"] = cases
    with open(path, "w") as f:
        json.dump(data, f, allow_nan=False)


def main(argv: Optional[Sequence[str]] = None) -> int:
    """Exports a checkpoint's policy, or writes a random one with checks."""
    ap = argparse.ArgumentParser(prog="python -m tovek_env.export", description=__doc__.split("\n\n")[0])
    ap.add_argument("--checkpoint", help="a checkpoint.pt written by tovek_env.train")
    ap.add_argument("--out", help="the policy JSON to write")
    ap.add_argument("--random", metavar="OUT", help="write a small random policy with checks to OUT")
    ap.add_argument("--seed", type=int, default=0)
    ap.add_argument("--checks", type=int, default=20)
    args = ap.parse_args(argv)
    if args.random:
        random_policy(args.random, args.seed, args.checks)
        return 0
    if not args.checkpoint or not args.out:
        ap.error("give --checkpoint and --out, or --random OUT")
    try:
        state = torch.load(args.checkpoint, map_location="cpu")
        ppo = PPO(state["obs_size"], state["heads"], 1, hidden=state["hidden"])
        ppo.load(state)
    except (OSError, KeyError, RuntimeError) as e:
        sys.exit("cannot read the checkpoint %s: %s" % (args.checkpoint, e))
    save(ppo, args.out, meta=state.get("meta", {}))
    return 0


if __name__ == "__main__":
    sys.exit(main())
