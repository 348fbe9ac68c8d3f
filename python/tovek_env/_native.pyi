# The interface of the extension module _native (src/native/module.cpp), which the game's build
# makes: for the type checker, which cannot read a compiled module.
from typing import Any, Optional, Sequence

import numpy as np


class GameError(RuntimeError):
    env_index: int


class Vector:
    def __init__(self, opponent: str, cpu_level: int, frame_skip: int, ko_reward: Optional[float],
                 max_episode_steps: int, num_envs: int, num_threads: int, batch_size: int, seed: int,
                 data_dir: str, scene: str, mode: str = "", reaction_delay_ms: int = 0, opponent_policies: str = "",
                 modes: Sequence[str] = ()) -> None: ...

    def views(self) -> dict[str, dict[str, np.ndarray]]: ...

    def reset(self, seeds: Sequence[Optional[int]]) -> None: ...

    def step(self, moves: np.ndarray) -> None: ...

    def send(self, moves: np.ndarray, ids: np.ndarray) -> None: ...

    def recv(self) -> int: ...

    def pending(self, id: int) -> bool: ...

    def pending_count(self) -> int: ...

    def set_opponents(self, games: Sequence[int], opponents: Sequence[tuple[int, int]]) -> None: ...

    def set_league(self, choices: Optional[Sequence[tuple[int, int]]], cumulative: Sequence[float]) -> None: ...

    def opponent_of(self, g: int) -> tuple[int, int]: ...

    def collect(self, policy: str, seed: Optional[int], obs: np.ndarray, actions: np.ndarray, logp: np.ndarray,
                rewards: np.ndarray, terminated: np.ndarray, truncated: np.ndarray, final_obs: np.ndarray,
                last_obs: np.ndarray) -> list[tuple[Any, ...]]: ...
