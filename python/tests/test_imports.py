"""The package's modules read alone: none imports another that imports it back (at the top or
inside a function), and each can be imported by itself in a fresh interpreter."""
import ast
import os
import subprocess
import sys

import pytest

PACKAGE = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "tovek_env")
MODULES = sorted(name[:-3] for name in os.listdir(PACKAGE) if name.endswith(".py") and name != "__init__.py")


def _is_type_checking(test):
    return (isinstance(test, ast.Name) and test.id == "TYPE_CHECKING") or \
        (isinstance(test, ast.Attribute) and test.attr == "TYPE_CHECKING")


def _nodes(tree):
    """Every node that runs, at any depth: blocks under `if TYPE_CHECKING:` never do."""
    stack = [tree]
    while stack:
        node = stack.pop()
        yield node
        if isinstance(node, ast.If) and _is_type_checking(node.test):
            stack.extend(node.orelse)
            continue
        stack.extend(ast.iter_child_nodes(node))


def imports_of(source, module):
    """The modules of the package that `source` (of tovek_env.`module`) imports, at any depth."""
    found = set()
    for node in _nodes(ast.parse(source)):
        if isinstance(node, ast.ImportFrom):
            if node.level == 0:
                base = node.module or ""
                if base != "tovek_env" and not base.startswith("tovek_env."):
                    continue
                base = base[len("tovek_env."):] if base != "tovek_env" else ""
            elif node.level == 1:
                base = node.module or ""
            else:
                continue
            if base:
                found.add(base.split(".")[0])
            else:  # from . import x: x may be a module of the package
                found.update(a.name for a in node.names)
        elif isinstance(node, ast.Import):
            for a in node.names:
                if a.name.startswith("tovek_env."):
                    found.add(a.name.split(".")[1])
    return {m for m in found if m != module}


def graph(sources):
    """{module: the package's modules it imports} for {module: source}."""
    return {m: imports_of(s, m) & set(sources) for m, s in sources.items()}


def cycle(edges):
    """One import cycle of `edges` as a list of modules (the first again at the end), or None."""
    state = {}

    def visit(m, path):
        state[m] = "open"
        path.append(m)
        for n in sorted(edges.get(m, ())):
            if state.get(n) == "open":
                return path[path.index(n):] + [n]
            if n not in state:
                found = visit(n, path)
                if found:
                    return found
        path.pop()
        state[m] = "done"
        return None

    for m in sorted(edges):
        if m not in state:
            found = visit(m, [])
            if found:
                return found
    return None


def package_sources():
    out = {}
    for m in MODULES:
        with open(os.path.join(PACKAGE, m + ".py")) as f:
            out[m] = f.read()
    return out


@pytest.mark.parametrize("sources, expected", [
    ({"a": "from .b import x\n", "b": "def f():\n    from .a import y\n"}, ["a", "b", "a"]),
    ({"a": "import tovek_env.b\n", "b": "from tovek_env.c import z\n", "c": "from . import a\n"},
     ["a", "b", "c", "a"]),
    ({"a": "from .b import x\n", "b": "from typing import TYPE_CHECKING\nif TYPE_CHECKING:\n    from .a import y\n"},
     None),
    ({"a": "from .b import x\n", "b": "import json\nfrom .c import z\n", "c": "import numpy\n"}, None),
])
def test_the_cycle_finder_sees_cycles_at_any_depth_and_only_real_ones(sources, expected):
    assert cycle(graph(sources)) == expected


def test_no_module_of_the_package_imports_itself_back():
    edges = graph(package_sources())
    assert edges["workers"] and edges["vector"]  # the parse sees the imports
    found = cycle(edges)
    assert found is None, "an import cycle in tovek_env: " + " -> ".join(found)


# The package without its __init__, which imports the environments and so would bring in half the
# package before the module under test: here a module gets only what it imports itself.
ALONE = """
import importlib, sys, types
package = types.ModuleType("tovek_env")
package.__path__ = [sys.argv[1]]
sys.modules["tovek_env"] = package
importlib.import_module("tovek_env." + sys.argv[2])
"""


@pytest.mark.parametrize("module", MODULES)
def test_each_module_imports_alone_in_a_fresh_interpreter(module):
    run = subprocess.run([sys.executable, "-c", ALONE, PACKAGE, module], capture_output=True, text=True,
                         timeout=120)
    assert run.returncode == 0, run.stderr


def test_a_module_that_needs_its_importer_fails_to_import_alone(tmp_path):
    # A check that cannot fail proves nothing: two modules that need each other's names fail here.
    (tmp_path / "a.py").write_text("from .b import B\nA = 1\n")
    (tmp_path / "b.py").write_text("from .a import A\nB = 2\n")
    run = subprocess.run([sys.executable, "-c", ALONE, str(tmp_path), "a"], capture_output=True, text=True,
                         timeout=120)
    assert run.returncode != 0 and "ImportError" in run.stderr


def runs_as_main(source):
    """Whether a module's source has a top-level `if __name__ == "__main__":` block."""
    for node in ast.parse(source).body:
        if isinstance(node, ast.If) and isinstance(node.test, ast.Compare) and \
                isinstance(node.test.left, ast.Name) and node.test.left.id == "__name__":
            return True
    return False


def imported_at_start(sources, init_source):
    """The modules that importing the package brings in: its __init__'s imports and theirs."""
    edges = graph(sources)
    todo = sorted(imports_of(init_source, "__init__") & set(sources))
    seen = set()
    while todo:
        m = todo.pop()
        if m not in seen:
            seen.add(m)
            todo.extend(edges[m])
    return seen


@pytest.mark.parametrize("sources, init, expected", [
    ({"a": "from .b import x\n", "b": "if __name__ == '__main__':\n    pass\n"}, "from .a import y\n", {"b"}),
    ({"a": "import sys\n", "b": "from .a import y\nif __name__ == '__main__':\n    pass\n"}, "from .a import y\n",
     set()),
])
def test_the_start_finder_sees_programs_that_the_package_imports(sources, init, expected):
    assert {m for m in imported_at_start(sources, init) if runs_as_main(sources[m])} == expected


def test_no_program_of_the_package_is_imported_when_the_package_starts():
    # `python -m tovek_env.X` imports the package first: an X it has imported already runs as a
    # second copy of itself (and Python warns of it on every run).
    sources = package_sources()
    with open(os.path.join(PACKAGE, "__init__.py")) as f:
        init = f.read()
    started = imported_at_start(sources, init)
    assert "vector" in started and "workers" in started  # what the package's environments need
    programs = {m for m in sources if runs_as_main(sources[m])}
    assert {"worker_main", "train", "evaluate", "export", "bench"} <= programs
    assert not started & programs, "run with -m but imported by the package: %s" % sorted(started & programs)


def test_a_worker_process_starts_without_a_warning():
    # The worker's program with no pipes to serve: it stops at its arguments, after the imports.
    run = subprocess.run([sys.executable, "-m", "tovek_env.worker_main"], capture_output=True, text=True,
                         timeout=120, cwd=os.path.dirname(PACKAGE))
    assert run.returncode != 0 and "TypeError" in run.stderr and "Warning" not in run.stderr, run.stderr


# Where callers, the README and the other modules have always found these names.
OLD_HOMES = [
    ("tovek_env", ["TovekEnv", "VectorTovekEnv", "SelfPlayTovekEnv", "NativeVectorEnv", "NativeGameError",
                   "ProtocolError", "Stream", "find_binary", "FIGHTER_MOVES"]),
    ("tovek_env.env", ["FIGHTER_MOVES", "FIGHTER_STATE_SIZE", "MY_FIGHTERS", "THEIR_FIGHTERS", "DAMAGE_SCALE",
                       "TovekEnv", "VectorTovekEnv", "SelfPlayTovekEnv", "Rollout", "Group", "collect_into",
                       "default_workers", "launch_args", "is_fighter_brain", "check_fighter_action",
                       "check_box_action"]),
    ("tovek_env.workers", ["INFO_NUMBERS", "RolloutBlock", "sampler", "Watch", "Block", "WorkerPool", "pin"]),
    ("tovek_env.export", ["JsonPolicy", "load_into", "policy_state", "random_policy", "save", "to_json"]),
    ("tovek_env.ppo", ["PPO", "Policy", "RunningMeanStd", "ObsNormalizer", "RewardScaler", "OBS_CLIP", "EPS"]),
]


@pytest.mark.parametrize("module, names", OLD_HOMES)
def test_names_stay_importable_from_where_callers_found_them(module, names):
    import importlib
    mod = importlib.import_module(module)
    missing = [n for n in names if not hasattr(mod, n)]
    assert not missing, "%s lost %s" % (module, missing)


def test_a_moved_name_is_the_same_object_in_its_old_and_new_home():
    from tovek_env import env, export, fighter, game_env, rollout, selfplay, vector, weights, workers
    assert env.TovekEnv is game_env.TovekEnv and env.VectorTovekEnv is vector.VectorTovekEnv
    assert env.SelfPlayTovekEnv is selfplay.SelfPlayTovekEnv and env.Rollout is rollout.Rollout
    assert env.check_fighter_action is fighter.check_fighter_action
    assert workers.RolloutBlock is rollout.RolloutBlock and workers.INFO_NUMBERS is game_env.INFO_NUMBERS
    assert export.policy_state is weights.policy_state and export.to_json is weights.to_json
