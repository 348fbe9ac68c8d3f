import os
import sys

import pytest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))
REPO = os.path.dirname(os.path.dirname(HERE))


@pytest.fixture(scope="session")
def binary():
    path = os.environ.get("TOVEK_BINARY") or os.path.join(REPO, "build", "tovek")
    if not os.access(path, os.X_OK):
        pytest.fail("the game executable %s is missing: build it first (scripts/test does)" % path)
    return path


@pytest.fixture(scope="session")
def has_arena(binary):
    import json
    with open(os.path.join(REPO, "assets", "scenes", "scenes.json")) as f:
        return "Arena" in json.load(f)["scenes"]
