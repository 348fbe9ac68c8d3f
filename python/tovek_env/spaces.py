"""Observation and action spaces: gymnasium's when it can be imported, else small stand-ins with the
same interface (`shape`, `dtype`, `sample()`, `contains()`, `seed()`)."""
from ._deps import require

np = require("numpy")

try:  # pragma: no cover - gymnasium is not packaged on the training machines
    import gymnasium
    from gymnasium.spaces import Box, MultiDiscrete
    Env = gymnasium.Env
except ImportError:
    gymnasium = None

    class Env:
        """The environment interface the package offers without gymnasium."""
        metadata = {"render_modes": []}
        render_mode = None

        def close(self):
            pass

        def __enter__(self):
            return self

        def __exit__(self, *exc):
            self.close()
            return False

    class _Space:
        def __init__(self, shape, dtype, seed=None):
            self.shape = tuple(shape)
            self.dtype = np.dtype(dtype)
            self.np_random = np.random.default_rng(seed)

        def seed(self, seed=None):
            self.np_random = np.random.default_rng(seed)
            return [seed]

        def __contains__(self, x):
            return self.contains(x)

    class Box(_Space):
        def __init__(self, low, high, shape=None, dtype=np.float32, seed=None):
            if shape is None:
                shape = np.shape(low)
            super().__init__(shape, dtype, seed)
            self.low = np.broadcast_to(np.asarray(low, dtype=self.dtype), self.shape).copy()
            self.high = np.broadcast_to(np.asarray(high, dtype=self.dtype), self.shape).copy()
            if np.any(self.low > self.high):
                raise ValueError("Box: a low bound lies above its high bound")

        def sample(self):
            low = np.where(np.isfinite(self.low), self.low, -1.0)
            high = np.where(np.isfinite(self.high), self.high, 1.0)
            return self.np_random.uniform(low, high, self.shape).astype(self.dtype)

        def contains(self, x):
            x = np.asarray(x)
            return bool(x.shape == self.shape and np.all(np.isfinite(x) | np.isinf(self.low) | np.isinf(self.high))
                        and np.all(x >= self.low) and np.all(x <= self.high))

        def __repr__(self):
            return "Box(%s, %s, %s, %s)" % (self.low.min(), self.high.max(), self.shape, self.dtype)

        def __eq__(self, other):
            return (isinstance(other, Box) and self.shape == other.shape and np.array_equal(self.low, other.low)
                    and np.array_equal(self.high, other.high))

    class MultiDiscrete(_Space):
        def __init__(self, nvec, dtype=np.int64, seed=None):
            self.nvec = np.asarray(nvec, dtype=np.int64)
            if self.nvec.ndim != 1 or np.any(self.nvec < 1):
                raise ValueError("MultiDiscrete needs a list of head sizes of at least 1, got %r" % (nvec,))
            super().__init__(self.nvec.shape, dtype, seed)

        def sample(self):
            return (self.np_random.random(self.shape) * self.nvec).astype(self.dtype)

        def contains(self, x):
            x = np.asarray(x)
            return bool(x.shape == self.shape and np.issubdtype(x.dtype, np.integer) and np.all(x >= 0)
                        and np.all(x < self.nvec))

        def __repr__(self):
            return "MultiDiscrete(%s)" % self.nvec.tolist()

        def __eq__(self, other):
            return isinstance(other, MultiDiscrete) and np.array_equal(self.nvec, other.nvec)
