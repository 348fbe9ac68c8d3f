import json

import numpy as np
import pytest

from tovek_env.league import FLOOR, League, Ratings, make_draw


def episode(name, dealt, taken):
    return {"opponent": name, "kos_dealt": dealt, "kos_taken": taken}


def test_the_pool_holds_the_cpu_levels_idle_and_the_newest_snapshots(tmp_path):
    league = League(str(tmp_path / "opponents"), snapshot_every=2, max_snapshots=2)
    assert [o["name"] for o in league.pool()] == ["cpu1", "cpu2", "cpu3", "cpu4", "cpu5", "idle"]
    assert league.pool()[5]["parameters"] == {"opponentLevel": 0, "opponentPolicy": -1}
    assert not league.snapshot_due(1) and league.snapshot_due(2)
    for updates in (2, 4, 6):
        league.add_snapshot({"format": "tovek-policy", "at": updates}, updates)
    # The oldest retired: snap0 is gone from the pool, its file stays for nobody.
    assert [o["name"] for o in league.pool()][6:] == ["snap1", "snap2"]
    assert league.pool()[7]["parameters"] == {"opponentLevel": 1, "opponentPolicy": 2}
    assert json.load(open(tmp_path / "opponents" / "2.json"))["at"] == 6
    assert not league.snapshot_due(7) and league.snapshot_due(8)


def test_the_opponents_beaten_least_weigh_most_and_none_drops_below_the_floor(tmp_path):
    league = League(str(tmp_path))
    for _ in range(60):
        league.record(episode("cpu1", 3, 0))   # always won
        league.record(episode("cpu5", 0, 2))   # always lost
        league.record(episode("cpu3", 1, 1))   # even
    league.record({"kos_dealt": 1, "kos_taken": 0})  # the scene's own opponent: not the league's
    names = [o["name"] for o in league.pool()]
    w = dict(zip(names, league.weights()))
    assert league.win_rate("cpu1") > 0.95 and league.win_rate("cpu5") < 0.05
    # An opponent not played yet counts as even, like cpu3.
    assert w["cpu5"] > w["cpu3"] > w["cpu1"] and w["idle"] == pytest.approx(w["cpu3"])
    raw = {n: max((1 - league.win_rate(n)) ** 2, FLOOR) for n in names}
    assert w["cpu5"] / w["cpu1"] == pytest.approx(raw["cpu5"] / FLOOR)
    assert sum(league.weights()) == pytest.approx(1.0)


def test_a_draw_follows_the_weights_and_its_random_stream(tmp_path):
    table = {"choices": [{"name": "a"}, {"name": "b"}], "weights": [0.8, 0.2]}
    draws = [make_draw(table, np.random.default_rng(5))()["name"] for _ in range(1)]
    many = make_draw(table, np.random.default_rng(5))
    names = [many()["name"] for _ in range(2000)]
    assert 0.76 < names.count("a") / 2000 < 0.84 and draws[0] == names[0]
    for bad in ({"choices": [], "weights": []}, {"choices": [{"name": "a"}], "weights": [0.5, 0.5]},
                {"choices": [{"name": "a"}], "weights": [-1]}):
        with pytest.raises(ValueError, match="an opponent table needs"):
            make_draw(bad, np.random.default_rng(0))


def test_the_league_and_ratings_come_back_from_their_state_into_a_new_folder(tmp_path):
    league = League(str(tmp_path / "a"), snapshot_every=1, max_snapshots=3)
    league.add_snapshot({"format": "tovek-policy", "n": 1}, 1)
    league.record(episode("snap0", 2, 1))
    ratings = Ratings()
    ratings.add_round(0, 100, {"cpu1": (3, 4), "snap0": (1, 2)})
    again = League(str(tmp_path / "b"), snapshot_every=1, max_snapshots=3)
    again.load(json.loads(json.dumps(league.state())))
    assert again.pool() == league.pool() and again.weights() == league.weights()
    assert json.load(open(tmp_path / "b" / "0.json")) == {"format": "tovek-policy", "n": 1}
    r2 = Ratings()
    r2.load(json.loads(json.dumps(ratings.state())))
    assert r2.rows == ratings.rows and r2.results.state() == ratings.results.state()
    assert "learner (round0)" in ratings.table() and "cpu1 held at 1000" in ratings.table()
