import csv
import json
import logging
import os
import pickle
import re
import shutil
import signal
import subprocess
import sys
import time

import numpy as np
import pytest

from tovek_env.cluster import (Cluster, ClusterError, ClusterVector, LocalVector, build_differences, build_hash,
                               draw_seed, game_seed, split)

PYTHON_DIR = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
FIGHTER = dict(scene="Arena", frame_skip=3, fps=50)
ROLLOUT_FIELDS = ("obs", "actions", "logp", "rewards", "terminated", "truncated", "final_obs", "last_obs")


def _policy():
    from tovek_env.export import policy_state
    from tovek_env.ppo import PPO
    ppo = PPO(102, [18, 18], 1, seed=4, hidden=(16, 8))
    ppo.obs_norm.rms.update(np.random.default_rng(1).normal(0, 0.5, (50, 102)))
    return policy_state(ppo)


def _children(pid):
    out = []
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open("/proc/%s/stat" % entry) as f:
                    stat = f.read()
            except OSError:
                continue
            if int(stat.rsplit(")", 1)[1].split()[1]) == pid:
                out.append(int(entry))
    return out


def _cpu_ticks(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return int(fields[11]) + int(fields[12])


def _train(args, **kwargs):
    return subprocess.Popen([sys.executable, "-m", "tovek_env.train"] + args, cwd=PYTHON_DIR, text=True,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, **kwargs)


@pytest.mark.parametrize("args,message", [
    (["--cluster-workers", "2"], "--cluster-workers needs --cluster"),
    (["--cluster", "bogus"], "--cluster expects 'local' or a scheduler's address such as tcp://HOST:8786, got 'bogus'"),
    (["--cluster", "--envs", "2", "--cluster-actors", "3"], "--cluster-actors 3 is more than the 2 games of --envs"),
    (["--cluster", "tcp://127.0.0.1:8786", "--cluster-workers", "2"], "--cluster-workers sizes a local cluster"),
    (["--cluster", "--collect", "lockstep"], "--collect lockstep picks every action in this process"),
    (["--cluster", "--backend", "gpu"], "argument --backend: invalid choice: 'gpu'"),
    (["--cluster", "--cluster-timeout", "0"], "argument --cluster-timeout: expected a positive number, got '0'"),
    (["--updates", "0"], "argument --updates: expected a positive number, got '0'"),
])
def test_the_trainer_refuses_a_bad_cluster_command_line(args, message):
    r = subprocess.run([sys.executable, "-m", "tovek_env.train"] + args, cwd=PYTHON_DIR, capture_output=True, text=True,
                       timeout=60)
    assert r.returncode == 2 and message in r.stderr, r.stderr


@pytest.mark.parametrize("num_envs,actors,expect", [
    (4, 2, [(0, 2), (2, 2)]),
    (5, 3, [(0, 2), (2, 2), (4, 1)]),
    (3, 3, [(0, 1), (1, 1), (2, 1)]),
    (1, 1, [(0, 1)]),
])
def test_games_are_split_among_actors_in_contiguous_runs(num_envs, actors, expect):
    assert split(num_envs, actors) == expect


@pytest.mark.parametrize("num_envs,actors", [(2, 3), (2, 0)])
def test_an_actor_without_a_game_is_refused(num_envs, actors):
    with pytest.raises(ValueError, match="actors must be between 1 and the number of games"):
        split(num_envs, actors)


def test_seeds_follow_the_actor_and_game_and_each_remaking():
    # The first making of an actor seeds its games as one vector of all the games would.
    assert [game_seed(100, first, 6, 0) for first in (0, 2, 4)] == [100, 102, 104]
    assert game_seed(100, 2, 6, 1) == 108
    seeds = {draw_seed(7, actor, again) for actor in range(4) for again in range(3)}
    assert len(seeds) == 12 and all(0 <= s < 1 << 63 for s in seeds)
    assert draw_seed(7, 1, 0) == draw_seed(7, 1, 0) != draw_seed(8, 1, 0)


@pytest.mark.parametrize("address,warned", [
    ("tcp://127.0.0.1:8786", False), ("tcp://localhost:8786", False), ("tcp://[::1]:8786", False),
    ("tcp://10.1.2.3:8786", True), ("tls://10.1.2.3:8786", False),
])
def test_plain_tcp_beyond_this_machine_is_warned_of(address, warned):
    from tovek_env.cluster import _plain_and_open
    assert _plain_and_open(address) == warned


@pytest.mark.parametrize("part", ["game", "assets", "tovek_env"])
def test_a_build_that_differs_is_named_by_its_part(part):
    mine = {p: ("/here/" + p, "a" * 64) for p in ("game", "assets", "tovek_env")}
    theirs = dict(mine)
    assert build_differences(mine, theirs) == []
    theirs[part] = ("/there/" + part, "b" * 64)
    (text,) = build_differences(mine, theirs)
    assert text.startswith("its %s /there/%s (build hash bbbbbbbbbbbb) differs" % (part, part))


def test_the_build_hash_changes_with_one_byte_of_the_assets(binary, tmp_path, monkeypatch):
    here = build_hash("tcp", binary)
    assets = tmp_path / "assets"
    shutil.copytree(here["assets"][0], assets)
    monkeypatch.setenv("TOVEK_ASSETS", str(assets))
    assert build_hash("tcp", binary) == dict(here, assets=(str(assets), here["assets"][1]))
    with open(assets / "scenes" / "scenes.json", "a") as f:
        f.write(" ")
    assert build_differences(here, build_hash("tcp", binary))[0].startswith("its assets %s" % assets)


def test_a_local_cluster_plays_the_rollouts_of_the_same_actors_in_this_process(binary, has_arena):
    if not has_arena:
        pytest.skip("the Arena scene is not in this build yet")
    policy = _policy()
    kwargs = dict(binary=binary, opponent="cpu", max_episode_steps=6, **FIGHTER)
    runs = []
    local = LocalVector(3, seed=20, actors=2, **kwargs)
    try:
        local.reset(seed=20)
        runs.append((local.collect(policy, 10, seed=5), local.collect(policy, 4)))
    finally:
        local.close()
    cluster = Cluster("local", workers=2, timeout=60, binary=binary, dashboard=None)
    try:
        venv = ClusterVector(cluster, 3, seed=20, actors=2, **kwargs)
        try:
            # One actor on each worker.
            assert len({p.worker for p in venv.placed}) == 2
            venv.reset(seed=20)
            runs.append((venv.collect(policy, 10, seed=5), venv.collect(policy, 4)))
            # The weights went once to each worker in each update; the arrays came back.
            assert venv.version == 2 and venv.bytes_out == 2 * 2 * len(pickle.dumps(policy, pickle.HIGHEST_PROTOCOL))
            assert venv.bytes_back > sum(getattr(runs[-1][0], name).nbytes for name in ("obs", "actions"))
        finally:
            venv.close()
    finally:
        cluster.close()
    for here, there in zip(*runs):
        assert list(there.games) == [0, 1, 2] and there.lost == []
        for name in ROLLOUT_FIELDS:
            a, b = getattr(here, name), getattr(there, name)
            assert a.dtype == b.dtype and np.array_equal(a, b), name
        assert [(t, g, i["episode"], i["step"]) for t, g, i in here.episodes] == \
               [(t, g, i["episode"], i["step"]) for t, g, i in there.episodes]
    first = runs[1][0]
    # Six-decision episodes: every game ended at step 5 and was reset at once; each game drew its own moves.
    assert sorted((t, g) for t, g, _ in first.episodes) == [(5, 0), (5, 1), (5, 2)]
    assert first.final_obs[5].any() and not first.final_obs[4].any()
    assert not np.array_equal(first.actions[:, 0], first.actions[:, 1])
    assert np.array_equal(runs[1][1].obs[0], first.last_obs)


def test_a_game_that_dies_costs_its_actors_rollout_and_the_actor_is_made_again(binary, has_arena):
    if not has_arena:
        pytest.skip("the Arena scene is not in this build yet")
    policy = _policy()
    cluster = Cluster("local", workers=1, timeout=60, binary=binary, dashboard=None, log=lambda line: None)
    try:
        venv = ClusterVector(cluster, 3, seed=20, actors=2, binary=binary, opponent="cpu", **FIGHTER)
        try:
            venv.reset(seed=20)
            with pytest.raises(ValueError, match="the policy takes 101 numbers"):
                venv.collect(dict(policy, stateSize=101), 4)
            (worker,) = [w["pid"] for w in cluster.accepted.values()]
            exe = os.path.realpath(binary)
            games = sorted(pid for pid in _children(worker) if os.path.realpath("/proc/%d/exe" % pid) == exe)
            assert len(games) == 3
            os.kill(games[-1], signal.SIGKILL)  # the last game, of actor 1 (games 2 and up)
            r = venv.collect(policy, 20, seed=1)
            assert list(r.games) == [0, 1] and r.lost == [1] and venv.lost_rollouts == 1
            assert venv.lost_decisions == 20 and r.obs.shape == (20, 2, 102)
            r = venv.collect(policy, 20)
            # The actor made again plays new games, seeded apart from the first ones.
            assert list(r.games) == [0, 1, 2] and r.lost == [] and r.restarted == [2]
            assert [p.incarnation for p in venv.placed] == [0, 1]
        finally:
            venv.close()
    finally:
        cluster.close()


def test_an_actor_whose_games_cannot_start_ends_the_run_naming_it(binary):
    cluster = Cluster("local", workers=1, timeout=60, binary=binary, dashboard=None, log=lambda line: None)
    try:
        with pytest.raises(ClusterError, match=r"(?s)rollout actor 0 could not start on tls://127\.0\.0\.1:\d+: "
                                               r"ProtocolError: .*Unknown scene \"NoSuchScene\""
                                               r".*\(rollout actor 0, host .*, pid \d+\)"):
            ClusterVector(cluster, 1, binary=binary, scene="NoSuchScene")
    finally:
        cluster.close()


def test_native_games_on_a_cluster_play_the_rollouts_they_play_in_this_process(binary):
    try:
        from tovek_env.native import load_extension
        load_extension()
    except ImportError as e:
        pytest.skip("the native back-end is not in this build: %s" % e)
    policy = _policy()
    kwargs = dict(opponent="cpu", max_episode_steps=6, scene="Arena", frame_skip=3)
    local = LocalVector(3, seed=20, actors=2, backend="native", **kwargs)
    try:
        local.reset(seed=20)
        here = local.collect(policy, 10, seed=5)
    finally:
        local.close()
    cluster = Cluster("local", workers=2, timeout=60, backend="native", dashboard=None)
    try:
        venv = ClusterVector(cluster, 3, seed=20, actors=2, **kwargs)
        try:
            venv.reset(seed=20)
            there = venv.collect(policy, 10, seed=5)
        finally:
            venv.close()
    finally:
        cluster.close()
    for name in ROLLOUT_FIELDS:
        assert np.array_equal(getattr(here, name), getattr(there, name)), name
    assert sorted((t, g) for t, g, _ in there.episodes) == [(5, 0), (5, 1), (5, 2)]


def test_training_goes_on_when_a_worker_is_killed_during_a_rollout(binary, has_arena, tmp_path):
    if not has_arena:
        pytest.skip("the Arena scene is not in this build yet")
    out = tmp_path / "run"
    p = _train(["--backend", "tcp",
                "--envs", "2", "--cluster", "--cluster-workers", "2", "--updates", "2", "--rollout", "2000",
                "--episode-steps", "100", "--eval-episodes", "1", "--eval-sets", "0", "--out", str(out),
                "--binary", binary])
    lines = []
    try:
        for line in p.stdout:
            lines.append(line)
            if line.startswith("cluster "):
                break
        workers = [int(pid) for pid in re.findall(r"pid (\d+)", lines[-1])]
        assert len(workers) == 2 and "2 rollout actors" in lines[-1], lines
        victim = workers[1]
        exe = os.path.realpath(binary)
        (game,) = [pid for pid in _children(victim) if os.path.realpath("/proc/%d/exe" % pid) == exe]
        # Killed while its game plays (its processor time grows), so in the middle of a rollout.
        start = _cpu_ticks(game)
        while _cpu_ticks(game) < start + 5:
            time.sleep(0.01)
        os.kill(victim, signal.SIGKILL)
        rest, err = p.communicate(timeout=120)
    finally:
        if p.poll() is None:
            p.kill()
    lines += rest.splitlines(True)
    assert p.returncode == 0, err + "".join(lines)
    final = json.loads(lines[-1])
    # Two updates of two games' rollouts, one of which was lost.
    assert (final["updates"], final["decisions"], final["lost_rollouts"]) == (2, 3 * 2000, 1)
    assert any(re.match(r"cluster: the rollout of actor \d \(games \d to \d\) was lost: its worker tls://127\.0\.0\.1:"
                        r"\d+ went away.*the actor is made again", line) for line in lines), lines
    rows = list(csv.DictReader(open(out / "evaluations.csv")))
    assert rows[-1]["lost_rollouts"] == "1" and rows[-1]["decisions"] == "6000"
    # The killed worker's game ended with its connection.
    for _ in range(100):
        if not os.path.exists("/proc/%d" % game):
            break
        time.sleep(0.05)
    assert not os.path.exists("/proc/%d" % game)

    # The checkpoint goes on training on another cluster, of one worker.
    r = subprocess.run([sys.executable, "-m", "tovek_env.train", "--envs", "2", "--cluster", "--cluster-workers", "1",
                        "--updates", "1", "--rollout", "50", "--episode-steps", "100", "--eval-episodes", "1",
                        "--eval-sets", "0", "--resume", str(out / "checkpoint.pt"), "--out", str(tmp_path / "more"),
                        "--binary", binary], cwd=PYTHON_DIR, capture_output=True, text=True, timeout=120)
    assert r.returncode == 0, r.stderr + r.stdout
    final = json.loads(r.stdout.strip().splitlines()[-1])
    assert (final["updates"], final["decisions"], final["lost_rollouts"]) == (3, 6000 + 100, 0)
    assert re.search(r"cluster tls://127\.0\.0\.1:\d+: 1 workers: .*; 1 rollout actors", r.stdout)


@pytest.fixture
def scheduler():
    """A scheduler of our own with no workers yet, for workers started apart as on other machines."""
    from distributed import LocalCluster
    cluster = LocalCluster(n_workers=0, host="127.0.0.1", dashboard_address=None, silence_logs=logging.ERROR)
    try:
        yield cluster
    finally:
        cluster.close()


def _worker_joins(scheduler, seconds=120):
    """Waits until a worker started apart has joined `scheduler`: starting one takes seconds, more on a
    busy machine, and a run's own --cluster-timeout is not what the tests measure."""
    from distributed import Client
    with Client(scheduler.scheduler_address, timeout=seconds) as client:
        client.wait_for_workers(1, timeout=seconds)


def test_a_cluster_without_workers_ends_the_run_with_a_message(binary, scheduler, tmp_path):
    p = _train(["--backend", "tcp",
                "--envs", "1", "--cluster", scheduler.scheduler_address, "--cluster-timeout", "2", "--binary", binary,
                "--out", str(tmp_path)])
    out, err = p.communicate(timeout=60)
    assert p.returncode == 1, err
    assert "train: no live worker of the cluster at %s for 2 s (--cluster-timeout)" % scheduler.scheduler_address \
        in err


def test_a_scheduler_that_is_not_there_ends_the_run_with_a_message(binary, tmp_path):
    r = subprocess.run([sys.executable, "-m", "tovek_env.train", "--cluster", "tcp://127.0.0.1:9",
                        "--cluster-timeout", "2", "--binary", binary, "--out", str(tmp_path)], cwd=PYTHON_DIR,
                       capture_output=True, text=True, timeout=60)
    assert r.returncode == 1 and "train: cannot reach the scheduler at tcp://127.0.0.1:9 within 2 s" in r.stderr, \
        r.stderr


def test_a_worker_with_other_assets_is_refused_and_named(binary, scheduler, tmp_path):
    assets = tmp_path / "assets"
    shutil.copytree(build_hash("tcp", binary)["assets"][0], assets)
    with open(assets / "scenes" / "scenes.json", "a") as f:
        f.write("\n")
    env = dict(os.environ, TOVEK_ASSETS=str(assets), PYTHONPATH=PYTHON_DIR)
    worker = subprocess.Popen(["dask", "worker", scheduler.scheduler_address, "--nworkers", "1", "--nthreads", "1",
                               "--no-dashboard", "--host", "127.0.0.1"], env=env, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL)
    logged = []
    try:
        _worker_joins(scheduler)
        with pytest.raises(ClusterError) as e:
            Cluster(scheduler.scheduler_address, timeout=8, binary=binary, log=logged.append)
    finally:
        worker.send_signal(signal.SIGINT)
        try:
            worker.wait(timeout=30)
        except subprocess.TimeoutExpired:
            worker.kill()
            worker.wait()
    assert len(logged) == 1 and re.match(r"cluster: worker tcp://127\.0\.0\.1:\d+ \(host .*, pid \d+\) refused: "
                                         r"its assets %s \(build hash \w{12}\) differs from the driver's"
                                         % assets, logged[0])
    assert "no live worker of the cluster" in str(e.value) and "refused: tcp://127.0.0.1:" in str(e.value)


def test_a_run_whose_every_worker_leaves_ends_with_a_message_after_the_timeout(binary, has_arena, scheduler, tmp_path):
    if not has_arena:
        pytest.skip("the Arena scene is not in this build yet")
    # A worker machine of its own, as on another host: its nanny and worker go at once.
    worker = subprocess.Popen(["dask", "worker", scheduler.scheduler_address, "--nworkers", "1", "--nthreads", "1",
                               "--no-dashboard", "--host", "127.0.0.1"], env=dict(os.environ, PYTHONPATH=PYTHON_DIR),
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
    try:
        _worker_joins(scheduler)
        out = tmp_path / "run"
        p = _train(["--backend", "tcp",
                    "--envs", "1", "--cluster", scheduler.scheduler_address, "--cluster-timeout", "3", "--rollout",
                    "2000", "--minutes", "5", "--eval-episodes", "1", "--eval-sets", "0", "--out", str(out),
                    "--binary", binary])
        try:
            for line in p.stdout:
                if line.startswith("[00:"):  # the first update is done
                    break
            os.killpg(worker.pid, signal.SIGKILL)
            rest, err = p.communicate(timeout=120)
        finally:
            if p.poll() is None:
                p.kill()
    finally:
        if worker.poll() is None:
            os.killpg(worker.pid, signal.SIGKILL)
        worker.wait()
    assert p.returncode == 1, err
    assert "train: no live worker of the cluster at %s for 3 s (--cluster-timeout)" % scheduler.scheduler_address \
        in err, err
    # What was learnt is still evaluated and saved, with the lost rollout counted.
    rows = list(csv.DictReader(open(out / "evaluations.csv")))
    assert rows[-1]["lost_rollouts"] == "1" and int(rows[-1]["updates"]) >= 1 and (out / "checkpoint.pt").exists()


def test_a_cluster_run_without_dask_is_told_what_to_install(tmp_path):
    # distributed hidden: the import fails the way it would on a machine without Debian's package.
    code = ("import sys; sys.modules['distributed'] = None; from tovek_env.train import main; "
            "sys.exit(main(['--cluster', '--out', %r]))" % str(tmp_path))
    r = subprocess.run([sys.executable, "-c", code], cwd=PYTHON_DIR, capture_output=True, text=True, timeout=60)
    assert r.returncode == 1 and "train: tovek_env needs distributed" in r.stderr and "python3-distributed" in r.stderr
