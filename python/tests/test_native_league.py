"""The native games' opponents from episode to episode: set for a game's next episode or drawn from a
league's table in a rollout, playing exactly as games started against them, with checked specs."""
import json
import os
import shutil

import numpy as np
import pytest

from tovek_env import NativeVectorEnv, TovekEnv
from tovek_env.export import to_json
from tovek_env.ppo import PPO

GAME = dict(frame_skip=3, ko_reward=1.0, max_episode_steps=150)
POLICIES = os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))), "tests",
                        "data", "policies")


def answers(env, rng, steps):
    """Every answer of `steps` decisions with seeded random moves, copied."""
    out = []
    for _ in range(steps):
        obs, rewards, terms, truncs, info = env.step(rng.integers(0, 18, (env.num_envs, 2)))
        out += [np.copy(obs), np.copy(rewards), np.copy(terms), np.copy(truncs), np.copy(info["damage_dealt"]),
                np.copy(info["kos_taken"])]
    return out


def lockstep(tcp, native, rng, steps):
    """`steps` decisions of the same random moves in a socket game and a native one, compared as they
    go (the socket's game is reset where the native one starts its next episode by itself); the
    number of episodes that ended."""
    ends = 0
    ended = False
    for t in range(steps):
        a = rng.integers(0, 18, 2)
        if ended:
            want, info = tcp.reset()
            reward, terminated, truncated = 0.0, False, False
        else:
            want, reward, terminated, truncated, info = tcp.step(a)
        got, rewards, terms, truncs, infos = native.step(a[None])
        assert np.array_equal(want, got[0]), "observation of decision %d" % t
        assert np.float32(reward) == rewards[0], "reward of decision %d" % t
        assert (terminated, truncated) == (terms[0], truncs[0]), "done flags of decision %d" % t
        assert info["kos_taken"] == infos["kos_taken"][0] and info["damage_dealt"] == infos["damage_dealt"][0]
        ended = terminated or truncated
        ends += ended
    return ends


@pytest.mark.parametrize("level", [3, 5, 0])
def test_a_game_set_to_a_level_for_its_next_episode_plays_as_a_game_reset_with_that_level(binary, level):
    opponent = {"opponentLevel": level, "opponentPolicy": -1}
    with TovekEnv(binary=binary, seed=13, cpu_level=1, **GAME) as tcp, \
            NativeVectorEnv(1, num_threads=1, seed=13, cpu_level=1, **GAME) as native:
        tcp.reset()
        native.reset()
        # An episode against level 1 first: the opponent changes in a running game.
        assert lockstep(tcp, native, np.random.default_rng(1), 40) == 0
        native.set_opponents(opponent)
        assert native.opponent_of(0) is None  # the episode under way keeps its opponent
        tcp.reset_parameters.update(opponent)  # the socket's game is told at every reset
        want, _ = tcp.reset(seed=77)
        got, _ = native.reset(seed=77)
        assert np.array_equal(want, got[0])
        assert native.opponent_of(0) == ("idle" if level == 0 else "cpu%d" % level)
        # 150-decision episodes: the opponent holds across the resets that follow ends.
        assert lockstep(tcp, native, np.random.default_rng(2), 500) >= 3
        assert native.opponent_of(0) == ("idle" if level == 0 else "cpu%d" % level)


@pytest.mark.parametrize("level", [3, 5])
def test_a_game_whose_first_episode_is_set_to_a_level_plays_as_a_game_started_at_it(level):
    runs = []
    for start, chosen in ((1, level), (level, None)):
        with NativeVectorEnv(2, num_threads=2, seed=13, cpu_level=start, **GAME) as env:
            if chosen is not None:
                env.set_opponents({"opponentLevel": chosen})
            out = [np.copy(env.reset()[0])]
            runs.append(out + answers(env, np.random.default_rng(2), 400))
    for k, (x, y) in enumerate(zip(*runs)):
        assert np.array_equal(x, y), "answer %d" % k


def test_the_level_set_differs_from_the_level_it_replaces():
    # The check above cannot pass by accident: level 1 and level 5 play differently from one seed.
    runs = []
    for level in (1, 5):
        with NativeVectorEnv(1, num_threads=1, seed=13, cpu_level=1, **GAME) as env:
            env.set_opponents({"opponentLevel": level})
            env.reset(seed=77)
            runs.append(answers(env, np.random.default_rng(2), 200))
    assert not all(np.array_equal(x, y) for x, y in zip(*runs))


def test_a_snapshot_opponent_plays_its_policy_as_the_game_processes_play_it(binary, tmp_path):
    folder = tmp_path / "opponents"
    folder.mkdir()
    shutil.copy(os.path.join(POLICIES, "run_right.json"), folder / "4.json")
    opponent = {"opponentLevel": 1, "opponentPolicy": 4}
    with TovekEnv(binary=binary, seed=13, cpu_level=1, extra_args=["--opponent-policies", str(folder)],
                  **GAME) as tcp, \
            NativeVectorEnv(1, num_threads=1, seed=13, cpu_level=1, opponent_policies=str(folder), **GAME) as native:
        tcp.reset()
        native.reset()
        lockstep(tcp, native, np.random.default_rng(1), 30)
        native.set_opponents(opponent)
        tcp.reset_parameters.update(opponent)
        want, _ = tcp.reset(seed=91)
        got, _ = native.reset(seed=91)
        assert np.array_equal(want, got[0]) and native.opponent_of(0) == "policy4"
        assert lockstep(tcp, native, np.random.default_rng(3), 400) >= 2


def test_a_snapshot_opponent_is_driven_by_its_policy(tmp_path):
    # The policy runs its fighters off the stage: a learner that stays where it is scores without
    # trying, which neither the idle opponent nor the CPU gives it.
    shutil.copy(os.path.join(POLICIES, "run_right.json"), tmp_path / "0.json")
    kos = {}
    for name, opponent in (("policy", {"opponentPolicy": 0}), ("idle", {"opponentLevel": 0}),
                           ("cpu", {"opponentLevel": 1})):
        with NativeVectorEnv(1, num_threads=1, seed=5, opponent_policies=str(tmp_path), **GAME) as env:
            env.set_opponents(opponent)
            env.reset()
            kos[name] = 0
            for _ in range(300):
                _, _, term, trunc, info = env.step(np.zeros((1, 2), int))
                if term[0] or trunc[0]:
                    kos[name] += int(info["kos_dealt"][0])
    assert kos["policy"] >= 1 and kos["idle"] == 0 and kos["cpu"] == 0, kos


def test_a_rollout_draws_each_episodes_opponent_from_the_league_and_repeats_with_its_seed():
    policy = to_json(PPO(102, [18, 18], 4, seed=0))
    table = {"choices": [{"name": "cpu2", "parameters": {"opponentLevel": 2, "opponentPolicy": -1}},
                         {"name": "idle", "parameters": {"opponentLevel": 0, "opponentPolicy": -1}}],
             "weights": [0.5, 0.5]}
    rollouts = []
    for threads in (1, 4):
        with NativeVectorEnv(4, num_threads=threads, seed=9, cpu_level=1, **GAME) as env:
            env.reset()
            first = env.collect(policy, 300, seed=6, league=table)
            second = env.collect(policy, 300, league=table)
            rollouts.append((first, second, [env.opponent_of(g) for g in range(4)]))
    (a1, a2, names_a), (b1, b2, names_b) = rollouts
    for x, y in ((a1, b1), (a2, b2)):
        for name in ("obs", "actions", "logp", "rewards", "terminated", "final_obs", "last_obs"):
            assert np.array_equal(getattr(x, name), getattr(y, name)), name
        assert [(t, g, i.get("opponent")) for t, g, i in x.episodes] == \
               [(t, g, i.get("opponent")) for t, g, i in y.episodes]
    assert names_a == names_b and set(names_a) <= {"cpu2", "idle"}
    # The first episodes began before the league's draws: they name no opponent; the rest name theirs.
    by_game = {}
    for t, g, info in a1.episodes + a2.episodes:
        by_game.setdefault(g, []).append(info.get("opponent"))
    assert all(names[0] is None for names in by_game.values())
    later = [n for names in by_game.values() for n in names[1:]]
    assert len(later) >= 6 and set(later) == {"cpu2", "idle"}


def test_the_opponents_drawn_play_the_games_a_table_of_one_sets():
    policy = to_json(PPO(102, [18, 18], 2, seed=0))
    one = {"choices": [{"name": "five", "parameters": {"opponentLevel": 5}}], "weights": [1.0]}
    two = {"choices": [{"name": "a", "parameters": {"opponentLevel": 5}},
                       {"name": "b", "parameters": {"opponentLevel": 5}}], "weights": [0.5, 0.5]}
    idle = {"choices": [{"name": "idle", "parameters": {"opponentLevel": 0}}], "weights": [1.0]}
    runs = []
    for table in (one, two, idle):
        with NativeVectorEnv(2, num_threads=2, seed=4, cpu_level=1, **GAME) as env:
            env.reset()
            runs.append(env.collect(policy, 500, seed=1, league=table))
    # Each episode draws once whatever the table; the same opponent plays the same games.
    assert np.array_equal(runs[0].obs, runs[1].obs) and np.array_equal(runs[0].rewards, runs[1].rewards)
    drawn = [i["opponent"] for _, _, i in runs[1].episodes if "opponent" in i]
    assert drawn and set(drawn) <= {"a", "b"}
    assert not np.array_equal(runs[0].obs, runs[2].obs)


@pytest.mark.parametrize("spec,error", [
    ({"opponentLevel": 6}, r'"opponentLevel" must be a whole number from 0 to 5, got 6'),
    ({"opponentLevel": 1.5}, r'"opponentLevel" must be a whole number from 0 to 5, got 1.5'),
    ({"opponentLevel": True}, r'"opponentLevel" must be a whole number'),
    ({"opponentPolicy": -2}, r'"opponentPolicy" must be a whole number from -1 to 1000000, got -2'),
    ({"opponentPolicy": 0}, "the policy opponent 0 needs opponent_policies"),
    ({"level": 3}, r'an opponent is a dict of "opponentLevel"'),
    ({}, r'an opponent is a dict of "opponentLevel"'),
    ("cpu3", r'an opponent is a dict of "opponentLevel"'),
])
def test_a_bad_opponent_is_refused_with_what_is_wrong_and_the_games_go_on(spec, error):
    with NativeVectorEnv(2, num_threads=1, seed=1, **GAME) as env:
        env.reset()
        with pytest.raises(ValueError, match=error):
            env.set_opponents(spec)
        with pytest.raises(ValueError, match=error):
            env.collect(to_json(PPO(102, [18, 18], 2, seed=0)), 5,
                        league={"choices": [{"name": "x", "parameters": spec}], "weights": [1.0]})
        assert env.opponent_of(0) is None
        assert env.step(np.zeros((2, 2), int))[4]["step"].tolist() == [1, 1]


def test_bad_targets_and_tables_are_refused_too(tmp_path):
    with NativeVectorEnv(2, num_threads=1, seed=1, opponent_policies=str(tmp_path), **GAME) as env:
        env.reset()
        with pytest.raises(ValueError, match=r"the policy opponent 3 has no file .*3\.json"):
            env.set_opponents({"opponentPolicy": 3})
        with pytest.raises(ValueError, match=r"unknown env ids \[2\]"):
            env.set_opponents({"opponentLevel": 2}, env_ids=[2])
        with pytest.raises(ValueError, match="3 opponents for 2 games"):
            env.set_opponents([{"opponentLevel": 2}] * 3)
        policy = to_json(PPO(102, [18, 18], 2, seed=0))
        one = [{"parameters": {"opponentLevel": 1}}]
        for table in ({"choices": [], "weights": []}, {"choices": one, "weights": [-1]},
                      {"choices": one, "weights": [0.5, 0.5]}, ["cpu1"]):
            with pytest.raises(ValueError, match="an opponent table needs"):
                env.collect(policy, 5, league=table)
    with NativeVectorEnv(1, num_threads=1, opponent="self", **GAME) as env:
        with pytest.raises(ValueError, match="the opponent of a self-play vector is the other side"):
            env.set_opponents({"opponentLevel": 2})
    with pytest.raises(ValueError, match="opponent_policies must be a folder"):
        NativeVectorEnv(1, opponent_policies=str(tmp_path / "nowhere"))
    with pytest.raises(ValueError, match="mode must be one of doubles, singles or None, got 'triples'"):
        NativeVectorEnv(1, mode="triples")
    with pytest.raises(ValueError, match="reaction_delay must be 0 to 2000 milliseconds, got 2500"):
        NativeVectorEnv(1, reaction_delay=2500)


def test_a_broken_policy_file_names_the_game_and_the_file(tmp_path):
    (tmp_path / "0.json").write_text(json.dumps({"format": "other"}))
    from tovek_env import NativeGameError
    with NativeVectorEnv(1, num_threads=1, seed=1, opponent_policies=str(tmp_path), **GAME) as env:
        env.reset()
        env.set_opponents({"opponentPolicy": 0})
        with pytest.raises(NativeGameError, match=r"game 0: .*0\.json cannot be played"):
            env.reset()


@pytest.mark.parametrize("settings,started", [
    (dict(mode="singles"), ["--mode", "singles"]),
    (dict(reaction_delay=100), ["--reaction-delay", "100"]),
])
def test_singles_and_the_reaction_delay_play_as_the_game_processes_do(binary, settings, started):
    rng = np.random.default_rng(4)
    with TovekEnv(binary=binary, seed=17, cpu_level=2, extra_args=started, **GAME) as tcp, \
            NativeVectorEnv(1, num_threads=1, seed=17, cpu_level=2, **settings, **GAME) as native, \
            NativeVectorEnv(1, num_threads=1, seed=17, cpu_level=2, **GAME) as plain:
        want, _ = tcp.reset()
        got, _ = native.reset()
        plain.reset()
        assert np.array_equal(want, got[0])
        differs = False
        for t in range(200):
            a = rng.integers(0, 18, 2)
            want, reward, terminated, truncated, _ = tcp.step(a)
            got, rewards, terms, truncs, _ = native.step(a[None])
            other = plain.step(a[None])[0]
            assert np.array_equal(want, got[0]), "observation of decision %d" % t
            differs = differs or not np.array_equal(got, other)
            if terminated or truncated:
                break
        assert differs  # the setting changes the game


def test_a_list_of_modes_gives_each_game_its_own():
    runs = {}
    for name, mode in (("mixed", ["doubles", "singles"]), ("doubles", "doubles"), ("singles", "singles")):
        with NativeVectorEnv(2, num_threads=2, seed=3, mode=mode, **GAME) as env:
            env.reset()
            runs[name] = answers(env, np.random.default_rng(6), 100)
    for k, x in enumerate(runs["mixed"]):
        assert np.array_equal(x[0], runs["doubles"][k][0]) and np.array_equal(x[1], runs["singles"][k][1]), k
    assert not all(np.array_equal(x, y) for x, y in zip(runs["doubles"], runs["singles"]))
    with pytest.raises(ValueError, match="mode as a list names one of doubles, singles for each of the 2 games"):
        NativeVectorEnv(2, mode=["singles"])
