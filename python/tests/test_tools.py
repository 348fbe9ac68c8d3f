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
    assert len(rows) >= 1 and rows[-1]["opponent"] == "cpu1" and rows[-1]["episodes"] == "1"
    assert rows[-1]["sets"] == "2" and 0 <= int(rows[-1]["sets_won"]) <= 2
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
