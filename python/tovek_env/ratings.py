"""Win rates with their uncertainty, and Elo-style ratings fitted to match results.

A rating difference d means the higher-rated side wins a set with probability 1 / (1 + 10^(-d / 400)).
The ratings are the maximum of the likelihood of every result recorded, with CPU level 1 held at
ANCHOR_RATING so that the scale means the same in every run: a policy rated 1400 beats a side rated
1000 about nine sets in ten, whoever else it played. Every pairing counts half a win to each side on
top of what was played (so that 10 of 10 gives a finite rating), and a very wide prior around the
anchor keeps a player whom no result ties to the anchor at a finite value.
"""
from __future__ import annotations

import csv
import math
from typing import Any, Iterable, Mapping, Optional, Sequence

import numpy as np

ANCHOR = "cpu1"
ANCHOR_RATING = 1000.0
ELO_SCALE = 400.0
PSEUDO_WINS = 0.5
PRIOR_SPREAD = 1500.0


def wilson(wins: int, n: int, z: float = 1.96) -> tuple[float, float]:
    """The Wilson score interval (95 % by default) of a win rate of `wins` in `n`; (0, 1) for n = 0."""
    if n < 0 or wins < 0 or wins > n:
        raise ValueError("a win count of %r in %r sets is no result" % (wins, n))
    if n == 0:
        return 0.0, 1.0
    p = wins / n
    denom = 1 + z * z / n
    centre = (p + z * z / (2 * n)) / denom
    half = z * math.sqrt(p * (1 - p) / n + z * z / (4 * n * n)) / denom
    return max(0.0, centre - half), min(1.0, centre + half)


def expected(ra: float, rb: float) -> float:
    """The chance that a side rated `ra` wins a set against one rated `rb`."""
    return 1.0 / (1.0 + 10.0 ** ((rb - ra) / ELO_SCALE))


class Results:
    """Sets won and played between named players, in either order."""

    def __init__(self) -> None:
        self.pairs: dict[tuple[str, str], list[int]] = {}  # (a, b) with a < b -> [wins of a, sets]

    def add(self, a: str, b: str, wins_a: int, sets: int) -> None:
        """Records that `a` won `wins_a` of `sets` sets against `b`."""
        if a == b:
            raise ValueError("a player cannot be rated against itself (%r)" % a)
        if sets < 0 or wins_a < 0 or wins_a > sets:
            raise ValueError("%r won %r of %r sets against %r: no result" % (a, wins_a, sets, b))
        if a > b:
            a, b, wins_a = b, a, sets - wins_a
        cell = self.pairs.setdefault((a, b), [0, 0])
        cell[0] += wins_a
        cell[1] += sets

    def players(self) -> list[str]:
        """Every player with a result, and ANCHOR, sorted."""
        names = {ANCHOR}
        for a, b in self.pairs:
            names.update((a, b))
        return sorted(names)

    def state(self) -> list[list[Any]]:
        """The results as rows [a, b, wins of a, sets]."""
        return [[a, b, w, n] for (a, b), (w, n) in sorted(self.pairs.items())]

    @classmethod
    def from_state(cls, rows: Iterable[Sequence[Any]]) -> Results:
        """The results of `state`'s rows."""
        r = cls()
        for a, b, w, n in rows:
            r.add(a, b, int(w), int(n))
        return r


def fit(results: Results, iterations: int = 100) -> dict[str, float]:
    """The ratings of every player of `results`, ANCHOR at ANCHOR_RATING (Newton's method on the
    log-likelihood of the results with the pseudo-wins and the prior)."""
    names = results.players()
    index = {n: i for i, n in enumerate(names)}
    k = math.log(10.0) / ELO_SCALE
    r = np.full(len(names), ANCHOR_RATING)
    free = np.array([n != ANCHOR for n in names])
    pairs = [(index[a], index[b], w + PSEUDO_WINS, n + 2 * PSEUDO_WINS) for (a, b), (w, n) in results.pairs.items()]
    for _ in range(iterations):
        grad = -(r - ANCHOR_RATING) / PRIOR_SPREAD ** 2
        hess = np.diag(np.full(len(names), -1.0 / PRIOR_SPREAD ** 2))
        for i, j, w, n in pairs:
            p = expected(r[i], r[j])
            g = k * (w - n * p)
            grad[i] += g
            grad[j] -= g
            h = k * k * n * p * (1 - p)
            hess[i, i] -= h
            hess[j, j] -= h
            hess[i, j] += h
            hess[j, i] += h
        if not free.any():
            break
        step = np.linalg.solve(hess[np.ix_(free, free)], grad[free])
        r[free] -= np.clip(step, -400.0, 400.0)
        if np.max(np.abs(step)) < 1e-6:
            break
    return {n: float(r[index[n]]) for n in names}


RATINGS_FIELDS = ["round", "decisions", "player", "rating", "sets", "sets_won_by_learner"]


def write_csv(path: str, rows: Iterable[Mapping[str, Any]]) -> None:
    """Writes the ratings' rows to the CSV file `path`."""
    with open(path, "w", newline="") as f:
        w = csv.DictWriter(f, RATINGS_FIELDS)
        w.writeheader()
        w.writerows(rows)


def table(ratings: Mapping[str, float], against: Optional[Mapping[str, tuple[int, int]]] = None) -> str:

    """The ratings as a text table, best first; `against` maps a player to (learner's wins, sets)."""
    lines = ["%-24s %8s%s" % ("player", "rating", "" if against is None else "    learner won")]
    for name, value in sorted(ratings.items(), key=lambda kv: -kv[1]):
        won = ""
        if against is not None and name in against:
            w, n = against[name]
            won = "%15s" % ("%d/%d" % (w, n))
        lines.append("%-24s %8.0f%s" % (name, value, won))
    return "\n".join(lines)
