"""The game seeds of training and of evaluation, from ranges that never meet.

Everything a training run plays (its Arena games, their greedy evaluation episodes, the match sets
of its evaluation rounds and of the choice of best_policy.json) uses seeds below HELD_OUT_FIRST;
`evaluate` plays seeds from HELD_OUT_FIRST on only, so its figures come from sets no part of training
has seen.
"""
HELD_OUT_FIRST = 1_000_000
SEED_LIMIT = 2 ** 31  # the game's --seed is an unsigned 32-bit number; keep clear of its sign
TRAIN_SEED_MAX = 99  # --seed of train: its Arena games play seed * 1000 + game (+ 500 after the curriculum)

ARENA_EVAL_BASE = 200_000
RATING_SET_BASE = 300_000
SELECT_SET_BASE = 600_000
CPU_LADDER_BASE = 5_000


def cpu_ladder(pairing: int, sets: int) -> int:
    """The first seed of the sets between two CPU levels that tie the levels' ratings together."""
    if sets > 1000:
        raise ValueError("at most 1000 sets per pair of CPU levels, got %d" % sets)
    return CPU_LADDER_BASE + 1000 * pairing


def arena_eval(round_: int, k: int) -> int:
    """The seed of a round's k-th greedy Arena episode (up to 100 a round)."""
    if k >= 100:
        raise ValueError("at most 100 evaluation episodes a round, got episode %d" % k)
    return ARENA_EVAL_BASE + 100 * (round_ % 1000) + k


def rating_sets(round_: int, opponent: int, sets: int) -> int:
    """The first seed of a round's sets against its `opponent`-th opponent (up to 100 sets each)."""
    if sets > 100:
        raise ValueError("at most 100 rating sets per opponent and round, got %d" % sets)
    return RATING_SET_BASE + 2000 * (round_ % 150) + 100 * opponent


def select_sets(round_: int, sets: int) -> int:
    """The first seed of the sets that decide whether a round's policy becomes best_policy.json."""
    if sets > 1000:
        raise ValueError("at most 1000 selection sets, got %d" % sets)
    return SELECT_SET_BASE + 1000 * (round_ % 390)


def check_held_out(first: int, sets: int) -> None:

    """Raises ValueError unless seeds first .. first + sets - 1 all lie in the held-out range."""
    if first < HELD_OUT_FIRST or first + sets > SEED_LIMIT:
        raise ValueError("seeds %d to %d are not all held out: evaluation seeds lie from %d to %d, training "
                         "uses the seeds below %d" % (first, first + sets - 1, HELD_OUT_FIRST, SEED_LIMIT - 1,
                                                      HELD_OUT_FIRST))
