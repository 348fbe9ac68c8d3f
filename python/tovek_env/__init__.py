"""Environments over the game Tovek for reinforcement learning, and a trainer for its fighters."""
import os as _os

from ._deps import require

require("numpy")

# The extension `_native` is a product of the game's build: it is found in the build folder of the
# checkout this package lies in (or $TOVEK_BUILD_DIR), without any path to set.
_root = _os.path.dirname(_os.path.dirname(_os.path.dirname(_os.path.abspath(__file__))))
for _build in (_os.environ.get("TOVEK_BUILD_DIR"), _os.path.join(_root, "build")):
    if _build and _os.path.isdir(_os.path.join(_build, "python", "tovek_env")):
        __path__.append(_os.path.join(_build, "python", "tovek_env"))  # noqa: F821

from .env import FIGHTER_MOVES, SelfPlayTovekEnv, TovekEnv, VectorTovekEnv  # noqa: E402
from .native import NativeGameError, NativeVectorEnv  # noqa: E402
from .protocol import ProtocolError, Stream, find_binary  # noqa: E402

__all__ = ["TovekEnv", "VectorTovekEnv", "SelfPlayTovekEnv", "NativeVectorEnv", "NativeGameError", "ProtocolError",
           "Stream", "find_binary", "FIGHTER_MOVES"]
