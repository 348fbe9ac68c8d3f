"""Environments over the game Tovek for reinforcement learning, and a trainer for its fighters."""
from ._deps import require

require("numpy")

from .env import FIGHTER_MOVES, SelfPlayTovekEnv, TovekEnv, VectorTovekEnv  # noqa: E402
from .protocol import ProtocolError, Stream, find_binary  # noqa: E402

__all__ = ["TovekEnv", "VectorTovekEnv", "SelfPlayTovekEnv", "ProtocolError", "Stream", "find_binary",
           "FIGHTER_MOVES"]
