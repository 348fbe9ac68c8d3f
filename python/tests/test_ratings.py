import math

import pytest

from tovek_env.ratings import ANCHOR_RATING, Results, expected, fit, wilson
from tovek_env import seeds


@pytest.mark.parametrize("wins,n,low,high", [
    (0, 0, 0.0, 1.0),
    (0, 10, 0.0, 0.2775),
    (10, 10, 0.7225, 1.0),
    (163, 200, 0.7554, 0.8627),
    (50, 100, 0.4038, 0.5962),
])
def test_the_wilson_interval_of_a_win_rate(wins, n, low, high):
    lo, hi = wilson(wins, n)
    assert lo == pytest.approx(low, abs=1e-4) and hi == pytest.approx(high, abs=1e-4)


@pytest.mark.parametrize("wins,n", [(3, 2), (-1, 4), (0, -1)])
def test_a_win_count_that_is_no_result_is_refused(wins, n):
    with pytest.raises(ValueError, match="no result"):
        wilson(wins, n)
    with pytest.raises(ValueError, match="no result"):
        Results().add("a", "b", wins, n)


def test_ratings_hold_level_one_at_the_anchor_and_follow_the_win_rates():
    r = Results()
    # cpu2 wins 3 sets in 4 against cpu1: about 190 points above it; the learner wins 9 in 10 against
    # cpu2 (about 380 above cpu2).
    r.add("cpu1", "cpu2", 2500, 10000)
    r.add("learner", "cpu2", 9000, 10000)
    got = fit(r)
    assert got["cpu1"] == ANCHOR_RATING
    assert got["cpu2"] - ANCHOR_RATING == pytest.approx(400 * math.log10(3), abs=3)
    assert got["learner"] - got["cpu2"] == pytest.approx(400 * math.log10(9), abs=3)
    assert expected(got["learner"], got["cpu2"]) == pytest.approx(0.9, abs=0.002)


def test_a_clean_sweep_and_a_player_tied_to_nobody_still_get_finite_ratings():
    r = Results()
    r.add("learner", "cpu1", 10, 10)
    r.add("snap1", "snap2", 4, 5)
    got = fit(r)
    assert ANCHOR_RATING + 200 < got["learner"] < ANCHOR_RATING + 800
    assert all(math.isfinite(v) for v in got.values()) and got["snap1"] > got["snap2"]
    assert Results.from_state(r.state()).state() == r.state()


def test_training_seeds_never_reach_the_held_out_range():
    top = max(max(seeds.arena_eval(r, 99), seeds.rating_sets(r, 19, 100) + 99, seeds.select_sets(r, 1000) + 999)
              for r in range(5000))
    top = max(top, seeds.TRAIN_SEED_MAX * 1000 + 500 + 999, seeds.cpu_ladder(3, 1000) + 999)
    assert top < seeds.HELD_OUT_FIRST
    seeds.check_held_out(seeds.HELD_OUT_FIRST, 200)
    with pytest.raises(ValueError, match="not all held out"):
        seeds.check_held_out(seeds.HELD_OUT_FIRST - 1, 1)
