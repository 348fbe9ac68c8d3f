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
    (["--backend", "udp"], "argument --backend: invalid choice: 'udp'"),
    (["--collect", "lockstep"], "--collect lockstep steps game processes from here: it needs --backend tcp"),
    (["--threads", "0"], "argument --threads: expected a positive number, got '0'"),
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


@pytest.mark.parametrize("backend, says", [("native", "training 2 envs (native, 2 threads)"),
                                           ("tcp", "training 2 envs (tcp, workers)")])
def test_a_short_run_ends_with_an_evaluation_csv_and_png_and_the_policy_evaluates(
        binary, has_arena, tmp_path, backend, says):
    if not has_arena:
        pytest.skip("the Arena scene is not in this build yet")
    out = tmp_path / "run"
    r = run_module(["-m", "tovek_env.train", "--envs", "2", "--minutes", "0.05", "--rollout", "16",
                    "--episode-steps", "20", "--eval-episodes", "1", "--eval-sets", "2", "--out", str(out),
                    "--binary", binary, "--backend", backend], env={"OMP_NUM_THREADS": "1"})
    assert r.returncode == 0, r.stderr + r.stdout
    rows = list(csv.DictReader(open(out / "evaluations.csv")))
    # Five rounds however short the run; the curriculum moves on by a third of it at the latest, and
    # every row names what the policy trained against and whom it was evaluated against.
    stages = [row["stage"] for row in rows]
    assert len(rows) >= 5 and "idle" in stages and stages == sorted(stages, key=["idle", "cpu"].index), stages
    assert [row["opponent"] for row in rows[:-1]] == [{"idle": "idle", "cpu": "cpu1"}[s] for s in stages[:-1]]
    assert rows[-1]["opponent"] == "cpu1" and rows[-1]["episodes"] == "1"
    assert rows[-1]["sets"] == "2" and 0 <= int(rows[-1]["sets_won"]) <= 2
    assert len({row["decisions"] for row in rows}) == len(rows)  # training went on between the rounds
    assert (out / "curves.png").read_bytes()[:4] == b"\x89PNG"
    final = json.loads(r.stdout.strip().splitlines()[-1])
    assert final["decisions"] >= 32 and says in r.stdout
    assert json.load(open(out / "policy.json"))["trainedWith"]["backend"] == backend
    r = run_module(["-m", "tovek_env.evaluate", "--policy", str(out / "policy.json"), "--sets", "2", "--binary", binary])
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
        assert ("set with seed 777: the game said %d times that the policy %s took port 1's seat in CpuVsCpu, but "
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
    assert r.returncode == 1 and "evaluate: set with seed 777 failed" in r.stderr and "--cpu-policy" in r.stderr, r.stderr
