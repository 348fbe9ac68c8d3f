"""The native environment: the socket's games bit for bit, whatever the threads, with checked input."""
import os
import shutil
import subprocess
import sys
import time

import numpy as np
import pytest

from tovek_env import NativeGameError, NativeVectorEnv, SelfPlayTovekEnv, TovekEnv
from tovek_env.export import to_json
from tovek_env.ppo import PPO

# Short episodes and a knock-out reward, so that a thousand decisions cross resets and knock-outs.
GAME = dict(cpu_level=1, frame_skip=3, ko_reward=1.0, max_episode_steps=150)


def moves(rng, shape):
    return rng.integers(0, 18, shape)


@pytest.mark.parametrize("opponent", ["cpu", "idle"])
def test_the_native_games_are_the_socket_games_bit_for_bit(binary, opponent):
    rng = np.random.default_rng(5)
    episodes = kos = 0
    with TovekEnv(binary=binary, seed=13, opponent=opponent, **GAME) as tcp, \
            NativeVectorEnv(1, num_threads=1, seed=13, opponent=opponent, **GAME) as native:
        want, _ = tcp.reset()
        got, _ = native.reset()
        assert np.array_equal(want, got[0])
        ended = False
        for t in range(1000):
            a = moves(rng, 2)
            if ended:  # the native vector starts the next episode at the step after an end
                want, info = tcp.reset()
                reward, terminated, truncated = 0.0, False, False
            else:
                want, reward, terminated, truncated, info = tcp.step(a)
            got, rewards, terms, truncs, infos = native.step(a[None])
            assert np.array_equal(want, got[0]), "observation of decision %d" % t
            assert np.float32(reward) == rewards[0] and rewards.dtype == np.float32, "reward of decision %d" % t
            assert (terminated, truncated) == (terms[0], truncs[0]), "done flags of decision %d" % t
            for key in ("agent_id", "step", "damage_dealt", "damage_taken", "hits", "kos_dealt", "kos_taken"):
                assert info[key] == infos[key][0], "%s of decision %d" % (key, t)
            ended = terminated or truncated
            assert infos["_episode"][0] == ended
            if ended:
                episodes += 1
                kos += info["kos_dealt"] + info["kos_taken"]
                assert info["episode"]["r"] == infos["episode"]["r"][0]
                assert info["episode"]["l"] == infos["episode"]["l"][0]
                assert info["won"] == infos["won"][0]
    assert episodes >= 5 and kos >= 3, "the run crossed %d resets and %d knock-outs" % (episodes, kos)


def test_self_play_gives_both_sides_as_the_socket_does(binary):
    rng = np.random.default_rng(8)
    ends = 0
    with NativeVectorEnv(1, num_threads=1, seed=21, opponent="self", **GAME) as native:
        tcp = SelfPlayTovekEnv(binary=binary, seed=21, **GAME)
        try:
            want, _ = tcp.reset()
            got, _ = native.reset()
            assert got.shape == (1, 2, 102)
            assert np.array_equal(want["port_0"], got[0, 0]) and np.array_equal(want["port_1"], got[0, 1])
            ended = False
            for t in range(1000):
                a = moves(rng, (2, 2))
                if ended:
                    want, _ = tcp.reset()
                    rewards = {"port_0": 0.0, "port_1": 0.0}
                    terms = truncs = {"port_0": False, "port_1": False}
                else:
                    want, rewards, terms, truncs, _ = tcp.step({"port_0": a[0], "port_1": a[1]})
                got, r, te, tr, info = native.step(a[None])
                for side, port in enumerate(("port_0", "port_1")):
                    assert np.array_equal(want[port], got[0, side]), "%s's observation of decision %d" % (port, t)
                    assert np.float32(rewards[port]) == r[0, side]
                    assert (terms[port], truncs[port]) == (te[0, side], tr[0, side])
                ended = bool(te[0, 0] or tr[0, 0])
                ends += ended
        finally:
            tcp.close()
    assert ends >= 5


def play(env, steps, seed):
    """Every answer of `steps` lockstep decisions with seeded random moves, copied."""
    rng = np.random.default_rng(seed)
    shape = (env.num_envs, 2) if env.sides == 1 else (env.num_envs, 2, 2)
    out = [np.copy(env.reset()[0])]
    for _ in range(steps):
        obs, rewards, terms, truncs, info = env.step(moves(rng, shape))
        out += [np.copy(obs), np.copy(rewards), np.copy(terms), np.copy(truncs), np.copy(info["damage_dealt"])]
    return out


@pytest.mark.parametrize("opponent", ["cpu", "self"])
def test_the_number_of_threads_never_changes_a_result(opponent):
    runs = []
    for threads in (1, 12):
        with NativeVectorEnv(12, num_threads=threads, seed=3, opponent=opponent, **GAME) as env:
            runs.append(play(env, 200, seed=1))
    assert all(np.array_equal(a, b) for a, b in zip(*runs))
    # The games differ from each other: equal runs are not equal by accident.
    assert not np.array_equal(runs[0][-5][0], runs[0][-5][1])


def test_the_pool_answers_alike_whether_its_threads_sleep_between_calls_or_not():
    # Pauses longer than the threads spin send them to sleep: each call then wakes them.
    rng = np.random.default_rng(5)
    actions = [moves(rng, (24, 2)) for _ in range(40)]
    runs = []
    for threads, pause in ((1, 0), (12, 0), (12, 0.002)):
        with NativeVectorEnv(24, num_threads=threads, batch_size=5, seed=8, **GAME) as env:
            env.reset()
            got = []
            for k, a in enumerate(actions[:20]):
                got.append(np.copy(env.step(a)[0]))
                if pause and k % 3 == 0:
                    time.sleep(pause)
            # Then asynchronously: every game one decision a turn, answers in the order they come.
            for a in actions[20:]:
                env.send(a)
                obs = np.zeros((24, 102), np.float32)
                while env._vec.pending_count():
                    o, _, _, _, _, ids = env.recv()
                    obs[ids] = o
                    if pause:
                        time.sleep(pause)
                got.append(obs)
        runs.append(got)
    for other in runs[1:]:
        assert all(np.array_equal(a, b) for a, b in zip(runs[0], other))


def test_send_and_recv_return_the_first_games_to_finish_with_the_answers_of_step():
    rng = np.random.default_rng(2)
    actions = [moves(rng, (8, 2)) for _ in range(60)]
    with NativeVectorEnv(8, num_threads=1, seed=30, **GAME) as lockstep:
        lockstep.reset()
        want = [np.copy(lockstep.step(a)[0]) for a in actions]
    with NativeVectorEnv(8, num_threads=4, batch_size=3, seed=30, **GAME) as env:
        env.reset()
        turn = np.zeros(8, int)  # the decision each game is at
        got = [np.zeros((8, 102), np.float32) for _ in actions]
        env.send(np.stack([actions[0][g] for g in range(8)]), list(range(8)))
        while (turn < len(actions)).any():
            obs, rewards, terms, truncs, info, ids = env.recv()
            assert len(ids) in (1, 2, 3) and len(obs) == len(ids) and len(info["step"]) == len(ids)
            for row, g in enumerate(ids):
                got[turn[g]][g] = obs[row]
                turn[g] += 1
            again = [g for g in ids if turn[g] < len(actions)]
            if again:
                env.send(np.stack([actions[turn[g]][g] for g in again]), again)
    assert all(np.array_equal(w, g) for w, g in zip(want, got))


def test_autoreset_comes_at_the_next_step_as_the_metadata_says():
    assert NativeVectorEnv.metadata["autoreset_mode"] == "next_step"
    with NativeVectorEnv(1, num_threads=1, seed=4, cpu_level=1, max_episode_steps=5) as env:
        env.reset()
        for t in range(5):
            obs, rewards, terms, truncs, info = env.step([[0, 0]])
        assert truncs[0] and info["_episode"][0] and info["episode"]["l"][0] == 5
        last = np.copy(obs[0])
        obs, rewards, terms, truncs, info = env.step([[17, 17]])  # ignored: the next episode starts
        assert (rewards[0], terms[0], truncs[0], info["step"][0], info["_episode"][0]) == (0, False, False, 0, False)
        assert not np.array_equal(obs[0], last)
        env.step([[0, 0]])
        assert env.step([[0, 0]])[4]["step"][0] == 2


@pytest.mark.parametrize("actions, error", [
    (np.zeros((3, 2), int), r"step\(\): the actions must have the shape \(2, 2\)"),
    ([[0, 1]], r"must have the shape \(2, 2\)"),
    (np.array([["a", "b"], ["c", "d"]]), r"move indices \(integers\), got an array of <U1"),
    (np.zeros((2, 2), bool), "got an array of bool"),
    ([[0, 18], [0, 0]], r"move indices lie in 0..17, got 18 at \(0, 1\)"),
    ([[0, -1], [0, 0]], "got -1"),
    ([[0.0, float("nan")], [0.0, 0.0]], "not finite"),
    ([[0.5, 1.0], [0.0, 0.0]], "whole numbers"),
])
def test_bad_actions_name_what_is_wrong_and_the_vector_goes_on(actions, error):
    with NativeVectorEnv(2, num_threads=1, seed=1) as env:
        with pytest.raises(RuntimeError, match=r"step\(\) before reset\(\)"):
            env.step(np.zeros((2, 2), int))
        env.reset()
        with pytest.raises((ValueError, TypeError), match=error):
            env.step(actions)
        assert env.step(np.ones((2, 2), int))[4]["step"].tolist() == [1, 1]


def test_bad_sends_and_settings_are_refused_before_anything_is_played():
    with pytest.raises(ValueError, match="num_envs must be at least 1, got 0"):
        NativeVectorEnv(0)
    with pytest.raises(ValueError, match="batch_size must be at most num_envs"):
        NativeVectorEnv(2, batch_size=3)
    with pytest.raises(ValueError, match="opponent must be one of cpu, idle, self"):
        NativeVectorEnv(1, opponent="nobody")
    with NativeVectorEnv(3, num_threads=2, seed=1) as env:
        env.reset()
        for ids, error in (([5], r"unknown env ids \[5\]"), ([-1], r"unknown env ids \[-1\]"),
                           ([1, 1], r"env ids \[1\] are given more than once"), ([0.5], "env_ids must be")):
            with pytest.raises((ValueError, TypeError), match=error):
                env.send(np.zeros((len(ids), 2), int), ids)
        env.send(np.zeros((2, 2), int), [0, 2])
        with pytest.raises(ValueError, match=r"games \[2\] are already pending"):
            env.send(np.zeros((2, 2), int), [1, 2])
        with pytest.raises(RuntimeError, match="recv"):
            env.step(np.zeros((3, 2), int))
        ids = sorted(env.recv()[5].tolist() + ([] if env._vec.pending_count() == 0 else env.recv()[5].tolist()))
        assert ids == [0, 2]
        with pytest.raises(RuntimeError, match=r"recv\(\) with no game sent"):
            env.recv()
        assert env.step(np.zeros((3, 2), int))[4]["step"].tolist() == [2, 1, 2]


def test_an_error_inside_a_game_names_the_game():
    # A scene without the Arena's preferences refuses the CPU level the games are started with.
    with NativeVectorEnv(2, num_threads=2, scene="AgentTest") as env:
        with pytest.raises(NativeGameError, match=r"game 0: the game could not start; --mode, --cpu-level and "
                                                  r"--score need a scene with GamePrefs") as caught:
            env.reset()
        assert caught.value.env_index == 0
        with pytest.raises(NativeGameError, match="game 0"):  # a failed game starts afresh at the next reset
            env.reset()


def test_collect_plays_the_policy_in_the_games_and_repeats_with_its_seed():
    ppo = PPO(102, [18, 18], 4, seed=0)
    policy = to_json(ppo)
    rollouts = []
    for threads in (1, 4):
        with NativeVectorEnv(4, num_threads=threads, seed=9, **GAME) as env:
            env.reset()
            rollouts.append(env.collect(policy, 200, seed=6))
    a, b = rollouts
    assert a.obs.shape == (200, 4, 102) and a.actions.shape == (200, 4, 2) and a.logp.shape == (200, 4)
    for name in ("obs", "actions", "logp", "rewards", "terminated", "truncated", "final_obs", "last_obs"):
        assert np.array_equal(getattr(a, name), getattr(b, name)), name
    assert a.terminated.any() or a.truncated.any()
    assert [e[:2] for e in a.episodes] == [e[:2] for e in b.episodes] and a.episodes
    assert np.all(a.logp < 0) and len(np.unique(a.actions)) > 10  # drawn, not the greedy pick
    t, g, info = a.episodes[0]
    assert np.array_equal(a.final_obs[t, g], a.final_obs[t, g]) and info["episode"]["l"] >= 1
    # The weights as arrays (what the trainer sends each rollout) play as the same numbers in lists.
    from tovek_env.export import policy_state
    with NativeVectorEnv(4, num_threads=4, seed=9, **GAME) as env:
        env.reset()
        c = env.collect(policy_state(ppo), 200, seed=6)
        assert all(np.array_equal(getattr(a, name), getattr(c, name)) for name in ("obs", "actions", "logp"))
    bad = dict(policy, stateSize=7)
    with NativeVectorEnv(1, num_threads=1) as env:
        env.reset()
        with pytest.raises(ValueError, match="the policy takes"):
            env.collect(bad, 5)


def test_the_package_works_without_the_extension_and_says_how_to_get_it(tmp_path):
    shutil.copytree(os.path.join(os.path.dirname(os.path.dirname(__file__)), "tovek_env"), tmp_path / "tovek_env",
                    ignore=shutil.ignore_patterns("_native*", "__pycache__"))
    script = ("import tovek_env\n"
              "assert tovek_env.TovekEnv\n"
              "try:\n    tovek_env.NativeVectorEnv(1)\n"
              "except ImportError as e:\n    print(e)\n")
    env = dict(os.environ, TOVEK_BUILD_DIR=str(tmp_path / "nothing"))
    out = subprocess.run([sys.executable, "-c", script], cwd=tmp_path, env=env, capture_output=True, text=True)
    assert out.returncode == 0, out.stderr
    assert "needs the extension tovek_env._native" in out.stdout
