"""Environments over the game: one process (`TovekEnv`), many in lockstep (`VectorTovekEnv`), and a
pair of agents on one brain playing each other (`SelfPlayTovekEnv`).

Each lives in a module of its own (`game_env`, `vector`, `selfplay`, with the fighter's brain in
`fighter`, games stepped together in `group` and rollouts in `rollout`); this module gathers them
under the names callers have always imported from it.
"""
from .fighter import (DAMAGE_SCALE, FIGHTER_MOVES, FIGHTER_STATE_SIZE, MY_FIGHTERS, THEIR_FIGHTERS, Side,
                      check_box_action, check_fighter_action, is_fighter_brain)
from .game_env import INFO_NUMBERS, TovekEnv, launch_args
from .group import Group
from .rollout import Rollout, collect_into
from .selfplay import SelfPlayTovekEnv
from .vector import VectorTovekEnv, default_workers


__all__ = ["DAMAGE_SCALE", "FIGHTER_MOVES", "FIGHTER_STATE_SIZE", "INFO_NUMBERS", "MY_FIGHTERS", "THEIR_FIGHTERS",
           "Group", "Rollout", "SelfPlayTovekEnv", "Side", "TovekEnv", "VectorTovekEnv", "check_box_action",
           "check_fighter_action", "collect_into", "default_workers", "is_fighter_brain", "launch_args"]
