"""Observation and action spaces: gymnasium's when it can be imported, else small stand-ins with the
same interface (`shape`, `dtype`, `sample()`, `contains()`, `seed()`)."""
from __future__ import annotations

from typing import TYPE_CHECKING, Any, Literal, Optional, Sequence

import numpy as np

try:  # pragma: no cover - gymnasium is not packaged on the training machines
    import gymnasium
except ImportError:
    gymnasium = None

# The stand-ins are what the types are checked against; at run time gymnasium's classes win.
if TYPE_CHECKING or gymnasium is None:
    class Env:
        """The environment interface the package offers without gymnasium."""
        metadata: dict[str, Any] = {"render_modes": []}
        render_mode: Optional[str] = None

        def close(self) -> None:
            """Releases what the environment holds."""

        def __enter__(self) -> Any:
            return self

        def __exit__(self, *exc: object) -> Literal[False]:
            self.close()
            return False

    class _Space:
        def __init__(self, shape: Sequence[int], dtype: Any, seed: Optional[int] = None) -> None:
            self.shape = tuple(shape)
            self.dtype = np.dtype(dtype)
            self.np_random = np.random.default_rng(seed)

        def seed(self, seed: Optional[int] = None) -> list[Optional[int]]:
            """Seeds `sample()`'s random stream."""
            self.np_random = np.random.default_rng(seed)
            return [seed]

        def contains(self, x: Any) -> bool:
            raise NotImplementedError

        def __contains__(self, x: Any) -> bool:
            return self.contains(x)

    class Box(_Space):
        """Numbers between `low` and `high` (infinite bounds allowed), an array of `shape` and `dtype`
        (float32 by default)."""

        def __init__(self, low: Any, high: Any, shape: Optional[Sequence[int]] = None, dtype: Any = np.float32,
                     seed: Optional[int] = None) -> None:
            if shape is None:
                shape = np.shape(low)
            super().__init__(shape, dtype, seed)
            self.low = np.broadcast_to(np.asarray(low, dtype=self.dtype), self.shape).copy()
            self.high = np.broadcast_to(np.asarray(high, dtype=self.dtype), self.shape).copy()
            if np.any(self.low > self.high):
                raise ValueError("Box: a low bound lies above its high bound")

        def sample(self) -> np.ndarray:
            """A random array of the box (infinite bounds drawn as -1 or 1)."""
            low = np.where(np.isfinite(self.low), self.low, -1.0)
            high = np.where(np.isfinite(self.high), self.high, 1.0)
            return self.np_random.uniform(low, high, self.shape).astype(self.dtype)

        def contains(self, x: Any) -> bool:
            """Whether `x` has the box's shape and lies within its bounds."""
            x = np.asarray(x)
            return bool(x.shape == self.shape and np.all(np.isfinite(x) | np.isinf(self.low) | np.isinf(self.high))
                        and np.all(x >= self.low) and np.all(x <= self.high))

        def __repr__(self) -> str:
            return "Box(%s, %s, %s, %s)" % (self.low.min(), self.high.max(), self.shape, self.dtype)

        def __eq__(self, other: object) -> bool:
            return (isinstance(other, Box) and self.shape == other.shape and np.array_equal(self.low, other.low)
                    and np.array_equal(self.high, other.high))

    class MultiDiscrete(_Space):
        """One whole number per head, head i in 0..nvec[i] - 1: an int64 array of shape (len(nvec),)."""

        def __init__(self, nvec: Any, dtype: Any = np.int64, seed: Optional[int] = None) -> None:
            self.nvec = np.asarray(nvec, dtype=np.int64)
            if self.nvec.ndim != 1 or np.any(self.nvec < 1):
                raise ValueError("MultiDiscrete needs a list of head sizes of at least 1, got %r" % (nvec,))
            super().__init__(self.nvec.shape, dtype, seed)

        def sample(self) -> np.ndarray:
            """A random choice for every head."""
            return (self.np_random.random(self.shape) * self.nvec).astype(self.dtype)

        def contains(self, x: Any) -> bool:
            """Whether `x` holds one whole number in range per head."""
            x = np.asarray(x)
            return bool(x.shape == self.shape and np.issubdtype(x.dtype, np.integer) and np.all(x >= 0)
                        and np.all(x < self.nvec))

        def __repr__(self) -> str:
            return "MultiDiscrete(%s)" % self.nvec.tolist()

        def __eq__(self, other: object) -> bool:
            return isinstance(other, MultiDiscrete) and np.array_equal(self.nvec, other.nvec)
else:  # pragma: no cover
    from gymnasium.spaces import Box, MultiDiscrete
    Env = gymnasium.Env
