"""The league of opponents a learner trains against, and the ratings of every evaluation round.

The pool holds the CPU's levels 1 to 5, the idle opponent and frozen snapshots of the learner (one
every `snapshot_every` updates, at most `max_snapshots` of them, the oldest retired first). Each
game draws its opponent afresh at every episode, with weights (1 - p)^2 floored at FLOOR, where p is
the learner's recent score against that opponent (a won episode 1, as many knock-outs dealt as taken
0.5, a lost one 0; an exponentially decayed mean with a prior of one half episode at 0.5): the
opponents it beats least are played most, and none is dropped altogether. A snapshot plays in the
game itself, through the policy back-end on the opponent's side: the Arena reads it from
`<run>/opponents/<k>.json`, named by the reset parameter "opponentPolicy".
"""
from __future__ import annotations

import json
import os
from typing import Any, Callable, Mapping

import numpy as np

from .ratings import ANCHOR, Results, fit, table

FLOOR = 0.05
DECAY = 0.98
LEVELS = (1, 2, 3, 4, 5)


def cpu_name(level: int) -> str:
    """The player name of the CPU at `level`."""
    return "cpu%d" % level


class League:
    """The pool of opponents (CPU levels, idle, the learner's snapshots) and the learner's recent
    score against each, which weights their draws; snapshots are written to `folder`."""

    def __init__(self, folder: str, snapshot_every: int = 20, max_snapshots: int = 5) -> None:
        if snapshot_every < 1 or max_snapshots < 1:
            raise ValueError("a league needs snapshot_every and max_snapshots of 1 or more, got %r and %r"
                             % (snapshot_every, max_snapshots))
        self.folder = folder
        self.snapshot_every = snapshot_every
        self.max_snapshots = max_snapshots
        self.opponents = [{"name": cpu_name(level), "parameters": {"opponentLevel": level, "opponentPolicy": -1}}
                          for level in LEVELS]
        self.opponents.append({"name": "idle", "parameters": {"opponentLevel": 0, "opponentPolicy": -1}})
        self.snapshots: list[dict[str, Any]] = []  # [{"name", "index", "updates", "policy"}], oldest first
        self.next_index = 0
        self.score: dict[str, list[float]] = {}  # name -> [decayed score sum, decayed episode count]
        self.played: dict[str, int] = {}  # name -> episodes, never decayed
        self.last_snapshot_update = 0
        os.makedirs(folder, exist_ok=True)

    # -- the pool --
    def pool(self) -> list[dict[str, Any]]:
        """Every opponent: {"name", "parameters" (the reset parameters that seat it)}."""
        return self.opponents + [{"name": s["name"], "parameters": {"opponentLevel": 1, "opponentPolicy": s["index"]}}
                                 for s in self.snapshots]

    def win_rate(self, name: str) -> float:
        """The learner's recent score against `name`, with the prior."""
        total, count = self.score.get(name, (0.0, 0.0))
        return (total + 0.25) / (count + 0.5)

    def weights(self) -> list[float]:
        """The pool's draw probabilities, in its order."""
        w = [max((1.0 - self.win_rate(o["name"])) ** 2, FLOOR) for o in self.pool()]
        s = sum(w)
        return [v / s for v in w]

    def draw_table(self) -> dict[str, Any]:
        """What a game needs to draw its next opponents: the pool's names and reset parameters with
        their weights."""
        return {"choices": self.pool(), "weights": self.weights()}

    def record(self, info: Mapping[str, Any]) -> None:
        """Takes in an ended episode's info (the "opponent" it was played against, its knock-outs)."""
        name = info.get("opponent")
        if name is None:
            return
        score = 1.0 if info["kos_dealt"] > info["kos_taken"] else 0.5 if info["kos_dealt"] == info["kos_taken"] else 0.0
        total, count = self.score.get(name, (0.0, 0.0))
        self.score[name] = [total * DECAY + score, count * DECAY + 1.0]
        self.played[name] = self.played.get(name, 0) + 1

    def snapshot_due(self, updates: int) -> bool:
        """Whether a snapshot is due after `updates` updates."""
        return updates - self.last_snapshot_update >= self.snapshot_every

    def add_snapshot(self, policy: dict[str, Any], updates: int) -> str:
        """Freezes `policy` (the exported JSON as a dict) as the pool's newest snapshot; returns its name."""
        index = self.next_index
        self.next_index += 1
        entry: dict[str, Any] = {"name": "snap%d" % index, "index": index, "updates": int(updates), "policy": policy}
        self._write(entry)
        self.snapshots.append(entry)
        while len(self.snapshots) > self.max_snapshots:
            retired = self.snapshots.pop(0)
            self.score.pop(retired["name"], None)
        self.last_snapshot_update = updates
        return entry["name"]

    def path(self, index: int) -> str:
        """The file of snapshot `index`."""
        return os.path.join(self.folder, "%d.json" % index)

    def _write(self, entry: Mapping[str, Any]) -> None:
        # Whole or not at all: a game that reads it mid-write would stop the run.
        tmp = self.path(entry["index"]) + ".tmp"
        with open(tmp, "w") as f:
            json.dump(entry["policy"], f)
        os.replace(tmp, self.path(entry["index"]))

    # -- saved with the checkpoint --
    def state(self) -> dict[str, Any]:
        """What a checkpoint keeps of the league."""
        return {"snapshot_every": self.snapshot_every, "max_snapshots": self.max_snapshots,
                "snapshots": self.snapshots, "next_index": self.next_index, "score": self.score,
                "played": self.played, "last_snapshot_update": self.last_snapshot_update}

    def load(self, state: Mapping[str, Any]) -> None:
        """Takes back `state`, writing the snapshots' files again."""
        self.snapshots = [dict(s) for s in state["snapshots"]]
        self.next_index = int(state["next_index"])
        self.score = {k: list(v) for k, v in state["score"].items()}
        self.played = dict(state["played"])
        self.last_snapshot_update = int(state["last_snapshot_update"])
        for s in self.snapshots:  # the run folder may be a new one
            self._write(s)

    def summary(self) -> str:
        """The pool with weights, scores and episodes played, for the log."""
        pool, weights = self.pool(), self.weights()
        return ", ".join("%s %.2f (p %.2f, %d)"
                         % (o["name"], w, self.win_rate(o["name"]), self.played.get(o["name"], 0))
                         for o, w in zip(pool, weights))


def make_draw(table_: Mapping[str, Any], rng: np.random.Generator) -> Callable[[], Any]:
    """A function that draws one opponent of `table_` (League.draw_table) with `rng` at each call."""
    choices, weights = table_["choices"], np.asarray(table_["weights"], dtype=float)
    if not choices or len(choices) != len(weights) or weights.min() < 0 or not weights.sum() > 0:
        raise ValueError("an opponent table needs as many non-negative weights as choices, got %r" % (table_,))
    weights = weights / weights.sum()

    def draw() -> Any:
        return choices[int(rng.choice(len(choices), p=weights))]
    return draw


class Ratings:
    """Every evaluation round's match sets, and the Elo-style ratings fitted to all of them so far."""

    def __init__(self) -> None:
        self.results = Results()
        self.rows: list[dict[str, Any]] = []
        # Per round: (decisions, {player: rating}, learner's name).
        self.history: list[tuple[int, dict[str, float], str]] = []
        self.last_round: dict[str, tuple[int, int]] = {}

    def learner(self, round_: int) -> str:
        """The learner's player name in round `round_`."""
        return "round%d" % round_

    def add_round(self, round_: int, decisions: int, sets_against: Mapping[str, tuple[int, int]]) -> dict[str, float]:
        """`sets_against` maps each opponent's player name to (sets won by the learner, sets played)."""
        me = self.learner(round_)
        for name, (won, played) in sets_against.items():
            if played:
                self.results.add(me, name, won, played)
        ratings = fit(self.results)
        self.history.append((decisions, ratings, me))
        self.last_round = dict(sets_against)
        for name in sorted(ratings):
            # A player the learner did not meet this round has empty cells.
            cell: tuple[int, int] | tuple[str, str] = sets_against.get(name, ("", ""))
            self.rows.append({"round": round_, "decisions": decisions, "player": name,
                              "rating": round(ratings[name], 1), "sets": cell[1], "sets_won_by_learner": cell[0]})
        return ratings

    def state(self) -> dict[str, Any]:
        """What a checkpoint keeps of the ratings."""
        return {"results": self.results.state(), "rows": self.rows,
                "history": [[d, r, me] for d, r, me in self.history]}

    def load(self, state: Mapping[str, Any]) -> None:
        """Takes back `state`."""
        self.results = Results.from_state(state["results"])
        self.rows = list(state["rows"])
        self.history = [(d, r, me) for d, r, me in state["history"]]

    def table(self) -> str:
        """The last round's ratings as a text table."""
        if not self.history:
            return "no ratings yet"
        ratings = self.history[-1][1]
        me = self.history[-1][2]
        shown = {k: v for k, v in ratings.items() if k.startswith("cpu") or k.startswith("snap") or k == me}
        shown["learner (" + me + ")"] = shown.pop(me)
        against = {k: v for k, v in self.last_round.items()}
        return "ratings (%s held at %d):\n%s" % (ANCHOR, ratings[ANCHOR], table(shown, against))

    def draw(self, path: str) -> None:
        """The ratings over the rounds, drawn into the picture `path`."""

        import matplotlib
        matplotlib.use("Agg")
        import matplotlib.pyplot as plt
        fig, ax = plt.subplots(figsize=(8, 5))
        x = [d for d, _, _ in self.history]
        for level in LEVELS:
            name = cpu_name(level)
            ax.plot(x, [r.get(name, float("nan")) for _, r, _ in self.history], ls="--", label=name)
        ax.plot(x, [r[me] for _, r, me in self.history], marker="o", color="black", lw=2, label="learner")
        ax.set_xlabel("decisions trained")
        ax.set_ylabel("rating (%s = %d)" % (ANCHOR, self.history[0][1][ANCHOR] if self.history else 1000))
        ax.grid(alpha=0.3)
        ax.legend(fontsize=8)
        ax.set_title("Ratings from match sets against the CPU's levels and the learner's snapshots")
        fig.tight_layout()
        fig.savefig(path, dpi=80)
        plt.close(fig)
