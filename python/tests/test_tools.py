import argparse
import csv
import json
import os
import subprocess
import sys

import pytest

PYTHON_DIR = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def run_module(args, env=None, timeout=120):
    return subprocess.run([sys.executable] + args, cwd=PYTHON_DIR, capture_output=True, text=True, timeout=timeout,
                          env=dict(os.environ, **(env or {})))


def test_an_interpreter_without_numpy_is_told_what_to_install():
    # numpy hidden: the import fails the way it would in an interpreter without Debian's packages.
    r = run_module(["-c", "import sys; sys.modules['numpy'] = None; import tovek_env"])
    assert r.returncode != 0
    assert "tovek_env needs numpy" in r.stderr and "/usr/bin/python3" in r.stderr and "python3-torch" in r.stderr


@pytest.mark.parametrize("args,message", [
    (["--envs", "0"], "argument --envs: expected a positive number, got '0'"),
    (["--cpu-level", "6"], "argument --cpu-level: invalid choice: 6"),
    (["--hidden", "64,x"], "--hidden expects layer sizes like 64,64, got '64,x'"),
    (["--opponent", "human"], "argument --opponent: invalid choice: 'human'"),
    (["--collect", "both"], "argument --collect: invalid choice: 'both'"),
    (["--eval-sets", "10"], "--eval-sets expects 0 or at least 50 (best_policy.json is chosen on that many sets), "
                            "got 10"),
    (["--seed", "100"], "--seed expects 0 to 99 (a run's seeds stay below the held-out ones), got 100"),
    (["--opponent", "league", "--collect", "lockstep"], "--opponent league draws each episode's opponent in the "
                                                        "rollout workers: it needs --collect workers"),
    (["--reaction-delay", "-20"], "--reaction-delay expects 0 to 2000 milliseconds, got -20"),
    (["--backend", "udp"], "argument --backend: invalid choice: 'udp'"),
    (["--collect", "lockstep"], "--collect lockstep steps game processes from here: it needs --backend tcp"),
    (["--threads", "0"], "argument --threads: expected a positive number, got '0'"),
    (["--opponent", "league", "--overlap"], "--overlap does not go with --opponent league"),
    (["--backend", "tcp", "--overlap"], "--overlap plays the next rollout in this process's games while the update "
                                        "runs: it needs --backend native without --cluster"),
    (["--opponent", "league", "--cluster"], "--opponent league needs the games of this process: it does not go "
                                            "with --cluster"),
    (["--mode", "singles", "--cluster"], "--mode singles needs the games of this process"),
    (["--mode", "mixed", "--backend", "tcp"], "--mode mixed gives each game of the native back-end its own mode: it "
                                              "needs --backend native"),
])
def test_the_trainer_refuses_a_bad_command_line(args, message):
    r = run_module(["-m", "tovek_env.train"] + args)
    assert r.returncode == 2 and message in r.stderr, r.stderr


def test_evaluate_names_a_policy_it_cannot_read(tmp_path):
    bad = tmp_path / "p.json"
    bad.write_text('{"format": "other"}')
    r = run_module(["-m", "tovek_env.evaluate", "--policy", str(bad)])
    assert r.returncode == 1 and "cannot load the policy %s: not a policy of format tovek-policy" % bad in r.stderr


@pytest.mark.parametrize("module", ["tovek_env.train", "tovek_env.evaluate"])
def test_every_option_with_a_default_says_it_in_the_help(module):
    import importlib
    ap = importlib.import_module(module).parser()
    silent = [a.option_strings[-1] for a in ap._actions
              if a.option_strings and a.help != argparse.SUPPRESS and not a.required
              and a.dest != "help" and "default" not in a.help]
    assert silent == []


@pytest.mark.parametrize("minutes,eval_minutes,seconds", [
    (30, 3, 180),  # the usual run: every 3 minutes, ten rounds
    (30, 10, 360),  # rounds asked for more rarely than five a run come at fifths
    (2, 3, 24),  # a short run still gets five
    (0.05, 3, 0.6),
])
def test_evaluation_rounds_come_every_fifth_of_a_run_or_sooner(minutes, eval_minutes, seconds):
    from tovek_env.train import parse_args, round_interval
    args = parse_args(["--minutes", str(minutes), "--eval-minutes", str(eval_minutes)])
    assert round_interval(args) == pytest.approx(seconds)


@pytest.mark.parametrize("stages,changes", [
    (["idle", "idle", "cpu", "cpu"], [1]),  # promoted after the second round: the line at that round
    (["idle", "cpu"], [0]),
    (["cpu", "cpu", "cpu"], []),
    (["idle"] * 5, []),
])
def test_the_curves_mark_the_round_after_which_the_opponent_changed(stages, changes):
    from tovek_env.train import stage_changes
    assert stage_changes([{"stage": s} for s in stages]) == changes


@pytest.mark.parametrize("backend, extra, says", [
    ("native", [], "training 2 envs (native, 2 threads)"),
    # The next rollout plays while the update runs, across the rounds and the curriculum's new vector.
    ("native", ["--overlap", "--threads", "1"], "training 2 envs (native, 1 threads)"),
    ("tcp", [], "training 2 envs (tcp, workers)")])
def test_a_short_run_ends_with_an_evaluation_csv_and_png_and_the_policy_evaluates(
        binary, has_arena, tmp_path, backend, extra, says):
    if not has_arena:
        pytest.skip("the Arena scene is not in this build yet")
    out = tmp_path / "run"
    r = run_module(["-m", "tovek_env.train", "--envs", "2", "--minutes", "0.05", "--rollout", "16",
                    "--episode-steps", "20", "--eval-episodes", "1", "--eval-sets", "0",
                    "--rating-sets", "2" if backend == "tcp" else "0", "--out", str(out),
                    "--binary", binary, "--backend", backend] + extra, env={"OMP_NUM_THREADS": "1"})
    assert r.returncode == 0, r.stderr + r.stdout
    rows = list(csv.DictReader(open(out / "evaluations.csv")))
    # Five rounds however short the run; the curriculum moves on by a third of it at the latest, and
    # every row names what the policy trained against and whom it was evaluated against.
    stages = [row["stage"] for row in rows]
    assert len(rows) >= 5 and "idle" in stages and stages == sorted(stages, key=["idle", "cpu"].index), stages
    assert [row["opponent"] for row in rows[:-1]] == [{"idle": "idle", "cpu": "cpu1"}[s] for s in stages[:-1]]
    assert rows[-1]["opponent"] == "cpu1" and rows[-1]["episodes"] == "1"
    assert len({row["decisions"] for row in rows}) == len(rows)  # training went on between the rounds
    if backend == "tcp":
        # The ratings: every CPU level and the learner, level 1 at 1000, and the table at the end.
        ratings = list(csv.DictReader(open(out / "ratings.csv")))
        last = {row["player"]: float(row["rating"]) for row in ratings if row["round"] == "0"}  # the first round
        assert {"cpu1", "cpu2", "cpu3", "cpu4", "cpu5", "round0"} <= set(last) and last["cpu1"] == 1000.0
        assert last["cpu5"] > last["cpu1"], "the CPU's levels are tied together by their own sets"
        assert (out / "ratings.png").read_bytes()[:4] == b"\x89PNG"
        assert "ratings (cpu1 held at 1000):" in r.stdout and "learner (round" in r.stdout
    assert (out / "curves.png").read_bytes()[:4] == b"\x89PNG"
    final = json.loads(r.stdout.strip().splitlines()[-1])
    assert final["decisions"] >= 32 and says in r.stdout
    assert json.load(open(out / "policy.json"))["trainedWith"]["backend"] == backend
    r = run_module(["-m", "tovek_env.evaluate", "--policy", str(out / "policy.json"), "--sets", "2",
                    "--binary", binary])
    assert r.returncode == 0, r.stderr
    result = json.loads(r.stdout)
    assert result["scene"] == "CpuVsCpu" and result["sets_played"] == 2 and 0 <= result["sets_won"] <= 2
    # Every set is decided (an untrained policy loses within the time limit) and scored from its side.
    assert result["undecided"] == 0
    assert result["games_won"] + result["games_lost"] >= 4
    assert result["kos_taken"] >= 3 * result["games_lost"] and result["damage_dealt"] > 0


FAKE_GAME = """#!%s
import sys
policy = sys.argv[sys.argv.index("--cpu-policy") + 1]
policy = policy.split(":", 1)[1] if policy[:2] in ("0:", "1:") else policy
for _ in range(%d):
    print('cpu policy: {"policy": "%%s", "port": 1, "scene": "CpuVsCpu"}' %% policy)
print('set result: {"decided": true, "winnerPort": 0, "gamesWon": [2, 0], "knockedOut": [1, 6], '
      '"damageTaken": [1.0, 2.0]}')
"""


@pytest.mark.parametrize("seated,fails", [(0, True), (1, True), (2, False)])
def test_evaluate_counts_a_set_only_when_the_game_says_the_policy_played_every_game(tmp_path, seated, fails):
    game = tmp_path / "game"
    game.write_text(FAKE_GAME % (sys.executable, seated))
    game.chmod(0o755)
    policy = os.path.join(PYTHON_DIR, "..", "tests", "data", "policies", "run_right.json")
    r = run_module(["-m", "tovek_env.evaluate", "--policy", policy, "--sets", "1", "--binary", str(game)])
    if fails:
        assert r.returncode == 1, r.stdout
        assert ("set with seed 1000000: the game said %d times that the policy %s took port 1's seat in CpuVsCpu, but "
                "the set had 2 games" % (seated, os.path.abspath(policy))) in r.stderr, r.stderr
    else:
        assert r.returncode == 0, r.stderr
        assert json.loads(r.stdout)["sets_played"] == 1


def test_evaluate_scores_the_policys_side_of_real_sets(binary):
    # A hand-made policy whose Jony runs off the stage loses every set; the CPU's side is never scored
    # as the policy's.
    policy = os.path.join(PYTHON_DIR, "..", "tests", "data", "policies", "run_right.json")
    r = run_module(["-m", "tovek_env.evaluate", "--policy", policy, "--sets", "3", "--binary", binary])
    assert r.returncode == 0, r.stderr
    result = json.loads(r.stdout)
    assert (result["sets_won"], result["games_lost"], result["undecided"]) == (0, 6, 0), result
    assert result["kos_taken"] >= 18 and result["kos_taken"] > result["kos_dealt"]


def test_a_game_that_cannot_play_the_policy_fails_the_evaluation(tmp_path, binary):
    # The right format but the wrong shape for the fighters: the game refuses it, and so does evaluate.
    src = os.path.join(PYTHON_DIR, "..", "tests", "data", "policies", "run_right.json")
    p = json.load(open(src))
    p["heads"] = p["heads"][:1]
    bad = tmp_path / "one_head.json"
    bad.write_text(json.dumps(p))
    r = run_module(["-m", "tovek_env.evaluate", "--policy", str(bad), "--sets", "1", "--binary", binary])
    assert r.returncode == 1 and "evaluate: set with seed 1000000 failed" in r.stderr and "--cpu-policy" in r.stderr, \
        r.stderr


@pytest.mark.parametrize("args,message", [
    (["--seed", "777"], "--seed 777 with --sets 20: seeds 777 to 796 are not all held out: evaluation seeds lie "
                        "from 1000000 to 2147483647, training uses the seeds below 1000000"),
    (["--seed", "2147483640", "--sets", "20"], "seeds 2147483640 to 2147483659 are not all held out"),
    (["--policy-port", "2"], "argument --policy-port: invalid choice: 2"),
    (["--mode", "training"], "argument --mode: invalid choice: 'training'"),
    (["--teammate-level", "0"], "argument --teammate-level: invalid choice: 0"),
])
def test_evaluate_refuses_training_seeds_and_seats_that_do_not_exist(args, message):
    policy = os.path.join(PYTHON_DIR, "..", "tests", "data", "policies", "run_right.json")
    r = run_module(["-m", "tovek_env.evaluate", "--policy", policy] + args)
    assert r.returncode == 2 and message in r.stderr, r.stderr


@pytest.mark.parametrize("port,mode", [(0, "doubles"), (1, "singles"), (0, "singles")])
def test_evaluate_scores_the_policy_on_either_port_in_either_mode(binary, port, mode):
    # The policy whose Jony runs off the stage loses every set from any seat; in singles a side has
    # one character on the stage at a time, so a lost set still costs it all three of every game.
    policy = os.path.join(PYTHON_DIR, "..", "tests", "data", "policies", "run_right.json")
    r = run_module(["-m", "tovek_env.evaluate", "--policy", policy, "--sets", "2", "--policy-port", str(port),
                    "--mode", mode, "--binary", binary])
    assert r.returncode == 0, r.stderr
    result = json.loads(r.stdout)
    assert (result["policy_port"], result["mode"], result["teammate_level"]) == (port, mode, 1)
    assert (result["sets_won"], result["games_lost"], result["undecided"]) == (0, 4, 0), result
    assert result["kos_taken"] >= 12 and result["kos_taken"] > result["kos_dealt"]
    assert result["win_rate_low"] == 0.0 and 0.5 < result["win_rate_high"] < 0.9


def test_evaluate_seats_the_teammate_and_a_second_policy_as_asked(tmp_path):
    from tovek_env.evaluate import set_command
    cmd = set_command("tovek", "/p.json", 4, 1000003, 600.0, str(tmp_path), policy_port=0, mode="singles",
                      teammate_level=2, opponent_policy="/q.json")
    text = " ".join(cmd)
    assert "--cpu-policy 0:/p.json" in text and "--cpu-side-level 0:2" in text and "--cpu-policy 1:/q.json" in text
    assert "--mode singles" in text and "--cpu-level 4" in text and "--seed 1000003" in text


@pytest.mark.parametrize("backend", ["native", "tcp"])
def test_a_league_run_draws_its_opponents_snapshots_itself_and_resumes_with_its_pool(binary, tmp_path, backend):
    out = tmp_path / "league"
    common = ["-m", "tovek_env.train", "--backend", backend,
              "--envs", "2", "--rollout", "16", "--episode-steps", "15", "--eval-episodes",
              "1", "--eval-sets", "0", "--rating-sets", "1", "--opponent", "league", "--snapshot-every", "2",
              "--league-size", "2", "--binary", binary]
    r = run_module(common + ["--minutes", "0.08", "--out", str(out)], env={"OMP_NUM_THREADS": "1"})
    assert r.returncode == 0, r.stderr + r.stdout
    import torch
    state = torch.load(out / "checkpoint.pt", map_location="cpu")
    league = state["league"]
    assert len(league["snapshots"]) == 2 and league["next_index"] >= 2, league["next_index"]
    # Episodes were played against opponents the league drew (a draw per episode), CPU levels among them.
    assert sum(league["played"].values()) >= 4 and any(k.startswith("cpu") for k in league["played"])
    newest = league["snapshots"][-1]
    assert (out / "opponents" / ("%d.json" % newest["index"])).exists()
    ratings = list(csv.DictReader(open(out / "ratings.csv")))
    assert any(row["player"] == newest["name"] or row["player"].startswith("snap") for row in ratings)
    again = tmp_path / "again"
    r = run_module(common + ["--minutes", "0.02", "--out", str(again), "--resume", str(out / "checkpoint.pt")],
                   env={"OMP_NUM_THREADS": "1"})
    assert r.returncode == 0, r.stderr + r.stdout
    resumed = torch.load(again / "checkpoint.pt", map_location="cpu")["league"]
    assert resumed["next_index"] >= league["next_index"] and sum(resumed["played"].values()) > sum(
        league["played"].values())
    # The pool's snapshots are written into the new run's folder, where its games read them.
    for s in resumed["snapshots"]:
        assert (again / "opponents" / ("%d.json" % s["index"])).exists()


def test_the_cpu_ladder_refuses_a_file_that_is_no_policy(tmp_path, binary):
    bad = tmp_path / "p.json"
    bad.write_text('{"format": "other"}')
    r = run_module([os.path.join(PYTHON_DIR, "..", "tools", "cpu_ladder"), "--binary", binary, "--policy", str(bad)])
    assert r.returncode == 1 and "cpu_ladder: cannot use the policy %s: not a policy of format tovek-policy" % bad \
        in r.stderr, r.stderr


def test_the_cpu_ladder_puts_a_policy_on_the_levels_ladder(binary):
    policy = os.path.join(PYTHON_DIR, "..", "tests", "data", "policies", "run_right.json")
    r = run_module([os.path.join(PYTHON_DIR, "..", "tools", "cpu_ladder"), "--binary", binary, "--sets", "1",
                    "--game-seconds", "20", "--jobs", "4", "--policy", policy], timeout=200)
    assert r.returncode == 0, r.stderr
    rows = [line.split() for line in r.stdout.splitlines()
            if line.startswith("policy:run_right.json") and len(line.split()) == 7]
    assert [row[1] for row in rows] == ["Lv1", "Lv2", "Lv3", "Lv4", "Lv5"]
    assert all(row[-1] == "0-1" for row in rows), rows  # its Jony runs off the stage: every set lost
    table = r.stdout.split("ratings from the decided sets (cpu1 held at 1000):")[1]
    ratings = {line.split()[0]: float(line.split()[1]) for line in table.strip().splitlines()[1:]}
    assert ratings["cpu1"] == 1000.0 and ratings["policy:run_right.json"] < ratings["cpu1"] < ratings["cpu5"]


@pytest.mark.parametrize("backend,mode", [("native", "singles"), ("tcp", "singles"), ("native", "mixed")])
def test_a_singles_run_trains_and_plays_its_sets_in_singles(binary, tmp_path, backend, mode):
    out = tmp_path / "singles"
    r = run_module(["-m", "tovek_env.train", "--backend", backend,
                    "--envs", "2", "--minutes", "0.03", "--rollout", "16", "--episode-steps",
                    "20", "--eval-episodes", "1", "--eval-sets", "0", "--rating-sets", "1", "--mode", mode,
                    "--out", str(out), "--binary", binary], env={"OMP_NUM_THREADS": "1"})
    assert r.returncode == 0, r.stderr + r.stdout
    assert json.load(open(out / "policy.json"))["trainedWith"]["mode"] == mode
