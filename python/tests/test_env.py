import os
import subprocess
import sys
import time

import numpy as np
import pytest

from tovek_env.fighter import Side
from tovek_env import ProtocolError, SelfPlayTovekEnv, TovekEnv, VectorTovekEnv, find_binary
from tovek_env.spaces import Box, MultiDiscrete

AGENT_TEST = dict(scene="AgentTest", opponent=None, cpu_level=None, frame_skip=None, timeout=10)
FIGHTER = dict(scene="Arena", frame_skip=3, timeout=20)


def test_the_binary_is_found_by_argument_then_environment(binary, monkeypatch, tmp_path):
    assert find_binary(binary) == os.path.abspath(binary)
    monkeypatch.setenv("TOVEK_BINARY", binary)
    assert find_binary() == os.path.abspath(binary)
    monkeypatch.setenv("TOVEK_BINARY", str(tmp_path / "nothing"))
    with pytest.raises(FileNotFoundError, match=r"nothing \(from TOVEK_BINARY\) does not exist"):
        find_binary()


def test_agent_test_steps_with_the_scene_brain_shapes(binary):
    with TovekEnv(binary=binary, max_episode_steps=3, **AGENT_TEST) as env:
        assert env.brain == "TestBrain"
        assert env.observation_space == Box(-np.inf, np.inf, (3,), np.float32)
        assert env.action_space.shape == (2,)
        obs, info = env.reset(seed=4)
        assert obs.dtype == np.float32 and obs.shape == (3,)
        assert obs[2] == 0  # the agent's step counter after a reset
        assert len(info["pngs"]) == 2 and info["pngs"][0][:4] == b"\x89PNG"
        with pytest.raises(ValueError, match="takes 2 finite numbers per agent"):
            env.step([1.0, float("nan")])
        seen = []
        for _ in range(3):
            obs, reward, terminated, truncated, info = env.step(np.array([0.5, -0.5], np.float32))
            seen.append((obs[2], reward, terminated, truncated))
        assert seen == [(1, pytest.approx(0.1), False, False), (2, pytest.approx(0.1), False, False),
                        (3, pytest.approx(0.1), False, True)]
        with pytest.raises(RuntimeError, match="call reset"):
            env.step([0, 0])
        assert env.reset()[0][2] == 0
        pid = env._game.process.proc.pid
    assert env._game.process.proc.returncode is not None
    with pytest.raises(ProcessLookupError):
        os.kill(pid, 0)


def test_another_brain_and_a_missing_one(binary):
    with TovekEnv(binary=binary, brain="TestBrainDiscrete", **AGENT_TEST) as env:
        assert env.action_space.shape == (1,)
        env.reset()
        obs, *_ = env.step([3])
        assert obs.shape == (3,)
    with pytest.raises(ValueError, match=r"'NoBrain' is not among the scene's External brains \['TestBrain', "):
        TovekEnv(binary=binary, brain="NoBrain", **AGENT_TEST)


def test_a_game_that_cannot_start_is_reported_with_its_output(binary):
    with pytest.raises(ProtocolError,
                       match=r'(?s)exited with status 1 before it connected.*Unknown scene "NoSuchScene"'):
        TovekEnv(binary=binary, scene="NoSuchScene", opponent=None, cpu_level=None, frame_skip=None, timeout=10)


def test_the_vector_runs_in_lockstep_and_resets_what_ends(binary):
    with VectorTovekEnv(2, binary=binary, max_episode_steps=2, **AGENT_TEST) as venv:
        obs, infos = venv.reset()
        assert obs.shape == (2, 3)
        for expect_end in (False, True, False):
            obs, rewards, terminated, truncated, infos = venv.step(np.zeros((2, 2), np.float32))
            assert list(truncated) == [expect_end] * 2
        # The second step ended both episodes: each came back reset, and the third is the first step of the next.
        assert list(obs[:, 2]) == [1, 1]
        with pytest.raises(ValueError, match="one action per env"):
            venv.step(np.zeros((3, 2)))


@pytest.mark.parametrize("scene", ["AgentTest", "Arena"])
def test_the_same_seed_gives_the_same_first_episode_on_the_wire(binary, has_arena, scene):
    if scene == "Arena" and not has_arena:
        pytest.skip("the Arena scene is not in this build yet")
    kwargs = AGENT_TEST if scene == "AgentTest" else dict(FIGHTER, opponent="cpu")
    wires = []
    for seed in (9, 9, 10):
        record = []
        with TovekEnv(binary=binary, record=record, max_episode_steps=40, **kwargs) as env:
            env.reset(seed=seed)
            for i in range(40):
                env.step([0.25 * i, -1.0] if scene == "AgentTest" else [i % 18, (3 * i) % 18])
        wires.append(b"".join(record))
    assert len(wires[0]) > 1000
    assert wires[0] == wires[1]
    if scene == "Arena":  # the seed reaches the game: another one starts elsewhere
        assert wires[0] != wires[2]


def test_the_arena_fighter(binary, has_arena):
    if not has_arena:
        pytest.skip("the Arena scene is not in this build yet")
    with TovekEnv(binary=binary, opponent="idle", max_episode_steps=5, **FIGHTER) as env:
        assert env.brain == "FighterBrain"
        assert env.observation_space.shape == (102,)
        assert env.action_space == MultiDiscrete([18, 18])
        obs, info = env.reset(seed=1)
        assert np.all(np.isfinite(obs)) and obs[2] == 1 and obs[44] == 1
        assert info["damage_dealt"] == 0 and info["damage_taken"] == 0
        with pytest.raises(ValueError, match="move indices lie in 0..17"):
            env.step([18, 0])
        for _ in range(5):
            obs, reward, terminated, truncated, info = env.step(env.action_space.sample())
        assert truncated and set(info) >= {"damage_dealt", "damage_taken", "kos_dealt", "kos_taken", "won"}


def test_self_play_has_two_agents_on_one_brain(binary, has_arena):
    if not has_arena:
        pytest.skip("the Arena scene is not in this build yet")
    env = SelfPlayTovekEnv(binary=binary, max_episode_steps=3, **FIGHTER)
    try:
        obs, infos = env.reset(seed=2)
        assert set(obs) == {"port_0", "port_1"} and obs["port_0"].shape == (102,)
        assert infos["port_0"]["agent_id"] != infos["port_1"]["agent_id"]
        for _ in range(3):
            obs, rewards, terms, truncs, infos = env.step({"port_0": [3, 0], "port_1": [11, 0]})
        assert truncs == {"port_0": True, "port_1": True} and env.agents == []
        with pytest.raises(KeyError, match="unknown agent 'port_2'"):
            env.action_space("port_2")
    finally:
        env.close()


def test_a_game_that_dies_mid_episode_is_reported_with_its_status(binary):
    env = TovekEnv(binary=binary, **AGENT_TEST)
    try:
        env.reset()
        env._game.process.proc.kill()
        with pytest.raises(ProtocolError, match=r"(?s)(while the trainer waited for|sending the command STEP failed)"
                                                r".*the game exited with status -9"):
            env.step([0, 0])
    finally:
        env.close()


def fighter_obs(mine=(1, 1), theirs=(1, 1), my_damage=(0, 0), their_damage=(0, 0)):
    obs = np.zeros(102, np.float32)
    for (active, damage), up, d in zip(((2, 8), (44, 50)), mine, my_damage):
        obs[active], obs[damage] = (1 if up else -1), d / 200
    for (active, damage), up, d in zip(((23, 29), (73, 79)), theirs, their_damage):
        obs[active], obs[damage] = (1 if up else -1), d / 200
    return obs


@pytest.mark.parametrize("frames,done,expect", [
    # (their fighters up, their damage) per decision -> hits, damage dealt, KOs dealt, wiped out
    ([((1, 1), (0, 0)), ((1, 1), (12, 0)), ((1, 1), (12, 7))], False, (2, 19, 0, False)),
    ([((1, 1), (30, 0)), ((0, 1), (0, 5))], False, (1, 5, 1, False)),
    # The last one out, and the side straight back on stage within one decision.
    ([((0, 1), (0, 40)), ((1, 1), (0, 0))], False, (0, 0, 1, True)),
    # Both out between two decisions: back at once, both damages cleared.
    ([((1, 1), (50, 60)), ((1, 1), (0, 0))], False, (0, 0, 2, True)),
])
def test_the_fighter_side_counts_hits_and_knock_outs(frames, done, expect):
    side = Side()
    for up, damage in frames:
        side.update(fighter_obs(theirs=up, their_damage=damage), done)
    info = side.info()
    assert (info["hits"], info["damage_dealt"], info["kos_dealt"], side.wiped_out) == pytest.approx(expect)


def test_our_side_put_back_by_the_game_counts_the_knock_outs():
    side = Side()
    side.update(fighter_obs(mine=(0, 1), my_damage=(0, 20)), False)
    side.update(fighter_obs(), True)  # done: the reset state in the same message
    assert side.info()["kos_taken"] == 1


def _gone(pid):
    """Whether the process has ended (a zombie not yet reaped by its parent counts as ended)."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0] == "Z"
    except OSError:
        return True


def _wait_gone(pids, seconds=5.0):
    import time
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline and not all(_gone(p) for p in pids):
        time.sleep(0.05)
    return [p for p in pids if not _gone(p)]


@pytest.mark.parametrize("scene", ["AgentTest", "Arena"])
def test_workers_give_the_same_episodes_as_one_process(binary, has_arena, scene):
    if scene == "Arena" and not has_arena:
        pytest.skip("the Arena scene is not in this build yet")
    kwargs = dict(AGENT_TEST, max_episode_steps=4) if scene == "AgentTest" else \
        dict(FIGHTER, opponent="cpu", max_episode_steps=6)
    rng = np.random.default_rng(3)
    actions = [rng.integers(0, 18, (3, 2)) if scene == "Arena" else rng.uniform(-1, 1, (3, 2)) for _ in range(14)]
    runs = []
    for workers in (0, 2):  # in this process; and two workers, one of them with two games
        with VectorTovekEnv(3, seed=20, binary=binary, workers=workers, **kwargs) as venv:
            assert venv.workers == workers
            obs, infos = venv.reset()
            steps = [(obs, infos)]
            for k, a in enumerate(actions):
                if k % 5 == 4:
                    time.sleep(0.02)  # long enough for the workers to stop watching and sleep
                steps.append(venv.step(a))
            runs.append(steps)
    for here, there in zip(*runs):
        for x, y in zip(here, there):
            if isinstance(x, np.ndarray):
                assert x.dtype == y.dtype and np.array_equal(x, y)
            else:  # the infos, episode ends and their final observations included
                assert len(x) == len(y)
                for a, b in zip(x, y):
                    assert a.keys() == b.keys()
                    for k in a:
                        if isinstance(a[k], np.ndarray):
                            assert np.array_equal(a[k], b[k]), k
                        elif k != "reset_info":
                            assert a[k] == pytest.approx(b[k]) and isinstance(a[k], type(b[k])) \
                                and isinstance(b[k], type(a[k])), k
    ended = [i for _, _, te, tr, infos in runs[1][1:] for i in infos if "final_observation" in i]
    assert ended and all("episode" in i and "reset_info" in i for i in ended)


@pytest.mark.parametrize("byte_after,timeout_ms,ready", [
    (None, 0, True),  # already there
    (0.0001, 50, True),  # comes while it watches
    (0.03, None, True),  # comes after it has gone to sleep
    (-1, 20, False),  # never comes
])
def test_a_watch_sees_its_pipe_become_readable_awake_or_asleep(byte_after, timeout_ms, ready):
    import threading
    from tovek_env.workers import Watch
    r, w = os.pipe()
    try:
        if byte_after is None:
            os.write(w, b"S")
        elif byte_after >= 0:
            threading.Timer(byte_after, os.write, (w, b"S")).start()
        assert Watch(r, 0.001).wait(timeout_ms) is ready
    finally:
        time.sleep(0.05)
        os.close(r)
        os.close(w)


def test_worker_errors_surface_with_their_message_and_close_ends_every_process(binary):
    with pytest.raises(ProtocolError, match=r'(?s)exited with status 1 before it connected.*Unknown scene "NoSuch".*'
                                            r'\(envs 0 to 1, in worker process \d+\)'):
        VectorTovekEnv(4, binary=binary, workers=2, scene="NoSuch", opponent=None, cpu_level=None, frame_skip=None)
    venv = VectorTovekEnv(3, binary=binary, workers=3, **AGENT_TEST)
    games, workers = list(venv.game_pids), list(venv._pool.worker_pids)
    try:
        venv.reset()
        with pytest.raises(ValueError, match="takes 2 finite numbers per agent"):
            venv.step([[0, 0], [0, float("inf")], [0, 0]])
        os.kill(games[1], 9)
        with pytest.raises(ProtocolError, match=r"(?s)the game exited with status -9.*\(env 1, in worker process %d\)"
                                                % workers[1]):
            venv.step(np.zeros((3, 2)))
        # A worker killed outright: the next step names it, and closing ends the games it left.
        os.kill(workers[2], 9)
        with pytest.raises(ProtocolError, match=r"the worker process %d for env 2 went away" % workers[2]):
            venv.step(np.zeros((3, 2)))
        with pytest.raises(ProtocolError, match="an earlier step or reset of this vector was broken off"):
            venv.step(np.zeros((3, 2)))
    finally:
        venv.close()
    assert _wait_gone(games + workers) == []


def test_a_vector_whose_main_process_dies_leaves_no_game_behind(binary, tmp_path):
    script = tmp_path / "vector.py"
    script.write_text("import os, sys\n"
                      "from tovek_env import VectorTovekEnv\n"
                      "v = VectorTovekEnv(2, binary=%r, workers=2, scene='AgentTest', opponent=None, cpu_level=None,"
                      " frame_skip=None)\n"
                      "v.reset()\n"
                      "print(' '.join(map(str, v.game_pids + v._pool.worker_pids)), flush=True)\n"
                      "os.kill(os.getpid(), 9)\n" % binary)
    here = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    r = subprocess.run([sys.executable, str(script)], capture_output=True, text=True, timeout=60,
                       env=dict(os.environ, PYTHONPATH=here))
    pids = [int(p) for p in r.stdout.split()]
    assert len(pids) == 4, r.stderr
    assert _wait_gone(pids, 10) == []


def _rollout_policy():
    from tovek_env.export import policy_state
    from tovek_env.ppo import PPO
    ppo = PPO(102, [18, 18], 1, seed=4, hidden=(16, 8))
    ppo.obs_norm.rms.update(np.random.default_rng(1).normal(0, 0.5, (50, 102)))
    return policy_state(ppo)


def test_rollouts_are_the_same_from_workers_and_in_process_for_the_same_seed(binary, has_arena):
    if not has_arena:
        pytest.skip("the Arena scene is not in this build yet")
    policy = _rollout_policy()
    runs = []
    for workers in (0, 2):
        with VectorTovekEnv(3, seed=20, binary=binary, workers=workers, opponent="cpu", max_episode_steps=6,
                            **FIGHTER) as venv:
            with pytest.raises(RuntimeError, match=r"collect\(\) before reset\(\)"):
                venv.collect(policy, 4)
            venv.reset()
            first = venv.collect(policy, 10, seed=5)
            again = venv.collect(policy, 4)  # the games and the draws go on where they were
            venv.step(np.zeros((3, 2), np.int64))  # and lockstep steps still work in between
            other = venv.collect(policy, 4, seed=6)
            runs.append((first, again, other))
    for here, there in zip(*runs):
        for name in ("obs", "actions", "logp", "rewards", "terminated", "truncated", "final_obs", "last_obs"):
            a, b = getattr(here, name), getattr(there, name)
            assert a.dtype == b.dtype and np.array_equal(a, b), name
        assert [(t, g, i["episode"], i["step"]) for t, g, i in here.episodes] == \
               [(t, g, i["episode"], i["step"]) for t, g, i in there.episodes]
    first = runs[1][0]
    # Six-decision episodes: every game ended and was reset at once, its last observation kept.
    assert sorted((t, g) for t, g, _ in first.episodes) == [(t, g) for t in (5,) for g in range(3)]
    assert np.all(first.truncated[5]) and not first.truncated[:5].any() and not first.final_obs[4].any()
    assert first.final_obs[5].any() and not np.array_equal(first.final_obs[5], first.obs[6])
    assert np.array_equal(runs[1][1].obs[0], first.last_obs) and not np.array_equal(first.obs[6], first.obs[7])
    assert first.actions.min() >= 0 and first.actions.max() < 18 and np.all(first.logp < 0)
    assert len(np.unique(first.actions)) > 5 and not np.array_equal(runs[1][2].actions, runs[1][1].actions)


def test_rollout_errors_surface_and_close_ends_every_process(binary, has_arena):
    if not has_arena:
        pytest.skip("the Arena scene is not in this build yet")
    policy = _rollout_policy()
    venv = VectorTovekEnv(3, binary=binary, workers=3, opponent="cpu", **FIGHTER)
    games, workers = list(venv.game_pids), list(venv._pool.worker_pids)
    try:
        venv.reset()
        with pytest.raises(ValueError, match="the policy takes 101 numbers"):
            venv.collect(dict(policy, stateSize=101), 4)
        with pytest.raises(ValueError, match="not a policy of format"):
            venv.collect({"format": "other"}, 4)
        os.kill(games[1], 9)
        with pytest.raises(ProtocolError, match=r"(?s)the game exited with status -9.*\(env 1, in worker process %d\)"
                                                % workers[1]):
            venv.collect(policy, 50)
        os.kill(workers[2], 9)
        with pytest.raises(ProtocolError, match=r"the worker process %d for env 2 went away" % workers[2]):
            venv.collect(policy, 4)
    finally:
        venv.close()
    assert _wait_gone(games + workers) == []
