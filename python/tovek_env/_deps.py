"""The third-party modules the package needs, with a message that says how to get them."""
import importlib
import sys
from types import ModuleType
from typing import Any

_PACKAGES = {"numpy": "python3-numpy", "torch": "python3-torch", "matplotlib": "python3-matplotlib",
             "distributed": "python3-distributed"}


def missing(name: str) -> ImportError:
    """The error for a module `name` that the interpreter cannot import, saying how to get it."""
    return ImportError(
        "tovek_env needs %s, which the interpreter %s cannot import. Run it with /usr/bin/python3 after "
        "installing Debian's packages (sudo apt-get install %s), or run scripts/train, which installs them."
        % (name, sys.executable, " ".join(_PACKAGES.values())))


def require(*names: str) -> Any:
    """Imports `names` (default: numpy) and returns the module, or a list of them for several; a
    clear error when one is missing."""
    mods: list[ModuleType] = []
    for name in names or ("numpy",):
        try:
            mods.append(importlib.import_module(name))
        except ImportError:
            raise missing(name) from None
    return mods[0] if len(mods) == 1 else mods
