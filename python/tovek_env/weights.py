"""A learner's actor and observation normalisation in the exported policy's format: the JSON that
the game plays (`to_json`), or the same numbers as float32 arrays (`policy_state`) for the rollout
workers, which sample from it without torch. The learner (`ppo.PPO`) hands its weights out through
here, and `export` writes them to files."""
from __future__ import annotations

from typing import TYPE_CHECKING, Any, Callable, Optional, Sequence

import numpy as np

from ._deps import missing
from .fighter import FIGHTER_MOVES
from .policy import FORMAT, OBS_CLIP, VERSION

try:
    import torch
except ImportError:
    raise missing("torch") from None

if TYPE_CHECKING:  # annotations only: ppo imports this module to hand its weights out
    from .ppo import PPO


def _f32(values: Any) -> list[float]:
    # Written as the float32 the game reads, in a form that reads back to the same float32.
    return [float(v) for v in np.asarray(values, np.float32).reshape(-1)]


def _f32_array(values: Any) -> np.ndarray:
    return np.array(values, np.float32).reshape(-1)


def _linear(layer: torch.nn.Linear, activation: str, f32: Callable[[Any], Any] = _f32) -> dict[str, Any]:
    w = layer.weight.detach().cpu().numpy().astype(np.float32)
    return {"inputs": int(w.shape[1]), "outputs": int(w.shape[0]), "activation": activation,
            "weights": f32(w), "bias": f32(layer.bias.detach().cpu().numpy())}


def policy_state(ppo: PPO, **kwargs: Any) -> dict[str, Any]:
    """What `to_json` writes, with float32 arrays (each flat, shape (outputs * inputs,)) in place of
    the lists of numbers: the weights that rollout workers sample from, quick to send and the same
    numbers as the exported file."""
    return to_json(ppo, _f32=_f32_array, **kwargs)


def to_json(ppo: PPO, moves: Sequence[int] = FIGHTER_MOVES, names: Sequence[str] = ("Jony", "Kross"),
            brain: str = "FighterBrain", meta: Optional[dict[str, Any]] = None,
            _f32: Callable[[Any], Any] = _f32) -> dict[str, Any]:
    """The policy file's content for `ppo`'s actor: its tanh layers, the observation normalisation
    (mean and std, float32, one per observed number, and the clip), and one head per name with the
    action number of each of its outputs (`moves`)."""
    policy = ppo.policy
    linears = [m for m in policy.actor if isinstance(m, torch.nn.Linear)]
    if len(names) != len(policy.heads):
        raise ValueError("%d head names for %d heads" % (len(names), len(policy.heads)))
    heads = []
    for name, head in zip(names, policy.heads):
        if head.out_features != len(moves):
            raise ValueError("head %s has %d outputs for %d moves" % (name, head.out_features, len(moves)))
        h = _linear(head, "none", _f32)
        h["name"] = name
        h["actions"] = [int(m) for m in moves]
        heads.append(h)
    return {"format": FORMAT, "version": VERSION, "brain": brain, "stateSize": policy.obs_size,
            "observation": {"mean": _f32(ppo.obs_norm.rms.mean), "std": _f32(ppo.obs_norm.std()), "clip": OBS_CLIP},
            "layers": [_linear(layer, "tanh", _f32) for layer in linears], "heads": heads,
            "trainedWith": meta or {}}
