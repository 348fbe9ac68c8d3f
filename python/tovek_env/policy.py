"""An exported policy evaluated with numpy alone, float32 throughout as in the game: what the
evaluation tools and the rollout workers play with (a worker need not load torch)."""
import json

from ._deps import require

np = require("numpy")

FORMAT = "tovek-policy"
VERSION = 1
# The normalised observation's clip that training uses and every exported policy carries.
OBS_CLIP = 10.0


class JsonPolicy:
    """An exported policy played in numpy, float32 throughout as in the game."""

    def __init__(self, data):
        if isinstance(data, str):
            with open(data) as f:
                try:
                    data = json.load(f)
                except ValueError as e:
                    raise ValueError("%s is not JSON: %s" % (f.name, e)) from None
        if data.get("format") != FORMAT or data.get("version") != VERSION:
            raise ValueError("not a policy of format %s version %d (format %r, version %r)"
                             % (FORMAT, VERSION, data.get("format"), data.get("version")))
        self.size = int(data["stateSize"])
        self.mean = np.asarray(data["observation"]["mean"], np.float32)
        self.std = np.asarray(data["observation"]["std"], np.float32)
        self.clip = np.float32(data["observation"]["clip"])

        def mat(l):
            return np.asarray(l["weights"], np.float32).reshape(l["outputs"], l["inputs"]), np.asarray(l["bias"],
                                                                                                      np.float32)
        self.layers = [mat(l) for l in data["layers"]]
        self.heads = [mat(h) for h in data["heads"]]
        self.actions = [list(h["actions"]) for h in data["heads"]]
        if len({w.shape[0] for w, _ in self.heads}) > 1:
            raise ValueError("the heads of a policy must have the same number of outputs, got %s"
                             % [w.shape[0] for w, _ in self.heads])
        self._stacked = None
        self._rows = np.arange(len(self.heads))

    def logits(self, obs):
        x = np.clip((np.asarray(obs, np.float32) - self.mean) / self.std, -self.clip, self.clip)
        for w, b in self.layers:
            x = np.tanh(w @ x + b)
        return [w @ x + b for w, b in self.heads]

    def sample(self, obs, rng):
        """Per head an output drawn from its softmax with `rng`, and the log-probability of them all.
        One uniform number per head, so that a seeded generator gives the same choices anywhere."""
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

    def indices(self, obs):
        return np.array([int(np.argmax(l)) for l in self.logits(obs)])

    def numbers(self, obs):
        return [float(self.actions[h][i]) for h, i in enumerate(self.indices(obs))]
