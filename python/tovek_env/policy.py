"""An exported policy evaluated with numpy alone, float32 throughout as in the game: what the
evaluation tools and the rollout workers play with (a worker need not load torch)."""
from __future__ import annotations

import json
from typing import Any, Mapping, Optional, Union

import numpy as np

FORMAT = "tovek-policy"
VERSION = 1
# The normalised observation's clip that training uses and every exported policy carries.
OBS_CLIP = 10.0


class JsonPolicy:
    """An exported policy played in numpy, float32 throughout as in the game.

    `data` is the policy's JSON (a dict, as `export.to_json` or `export.policy_state` gives it) or
    the path of a file of it. An observation is (stateSize,) float32 ((102,) for the fighter); each
    head has as many outputs as its list of `actions` (18 moves for the fighter)."""

    def __init__(self, data: Union[str, Mapping[str, Any]]) -> None:
        spec: Mapping[str, Any]
        if isinstance(data, str):
            with open(data) as f:
                try:
                    spec = json.load(f)
                except ValueError as e:
                    raise ValueError("%s is not JSON: %s" % (f.name, e)) from None
        else:
            spec = data
        if spec.get("format") != FORMAT or spec.get("version") != VERSION:
            raise ValueError("not a policy of format %s version %d (format %r, version %r)"
                             % (FORMAT, VERSION, spec.get("format"), spec.get("version")))
        self.size = int(spec["stateSize"])
        self.mean = np.asarray(spec["observation"]["mean"], np.float32)
        self.std = np.asarray(spec["observation"]["std"], np.float32)
        self.clip = np.float32(spec["observation"]["clip"])

        def mat(layer: Mapping[str, Any]) -> tuple[np.ndarray, np.ndarray]:
            weights = np.asarray(layer["weights"], np.float32).reshape(layer["outputs"], layer["inputs"])
            return weights, np.asarray(layer["bias"], np.float32)
        self.layers = [mat(layer) for layer in spec["layers"]]
        self.heads = [mat(h) for h in spec["heads"]]
        self.actions = [list(h["actions"]) for h in spec["heads"]]
        if len({w.shape[0] for w, _ in self.heads}) > 1:
            raise ValueError("the heads of a policy must have the same number of outputs, got %s"
                             % [w.shape[0] for w, _ in self.heads])
        self._stacked: Optional[tuple[np.ndarray, np.ndarray]] = None
        self._rows = np.arange(len(self.heads))

    def logits(self, obs: Any) -> list[np.ndarray]:
        """Per head its outputs, (outputs,) float32, for one observation (stateSize,)."""
        x = np.clip((np.asarray(obs, np.float32) - self.mean) / self.std, -self.clip, self.clip)
        for w, b in self.layers:
            x = np.tanh(w @ x + b)
        return [w @ x + b for w, b in self.heads]

    def sample(self, obs: Any, rng: np.random.Generator) -> tuple[np.ndarray, float]:
        """Per head an output drawn from its softmax with `rng` ((heads,) int64), and the
        log-probability of them all. One uniform number per head, so that a seeded generator gives
        the same choices anywhere."""
        if self._stacked is None:
            # The heads as one matrix: one product for all of them at every decision.
            self._stacked = (np.concatenate([w for w, _ in self.heads]), np.concatenate([b for _, b in self.heads]))
        x = (np.asarray(obs, np.float32) - self.mean) / self.std
        x = np.minimum(np.maximum(x, -self.clip), self.clip)
        for w, b in self.layers:
            x = np.tanh(w @ x + b)
        w, b = self._stacked
        z = (w @ x + b).astype(np.float64).reshape(len(self.heads), -1)
        z -= z.max(axis=1, keepdims=True)
        c = np.cumsum(np.exp(z), axis=1)
        total = c[:, -1]
        picks = np.minimum((c <= (rng.random(len(self.heads)) * total)[:, None]).sum(axis=1), z.shape[1] - 1)
        return picks, float((z[self._rows, picks] - np.log(total)).sum())

    def indices(self, obs: Any) -> np.ndarray:
        """Per head the index of its largest output, (heads,) int64: the greedy choice."""
        return np.array([int(np.argmax(z)) for z in self.logits(obs)])

    def numbers(self, obs: Any) -> list[float]:
        """Per head the action number of its greedy choice, as the game plays it."""
        return [float(self.actions[h][i]) for h, i in enumerate(self.indices(obs))]
