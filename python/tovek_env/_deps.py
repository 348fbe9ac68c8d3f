"""The third-party modules the package needs, with a message that says how to get them."""
import sys

_PACKAGES = {"numpy": "python3-numpy", "torch": "python3-torch", "matplotlib": "python3-matplotlib",
             "distributed": "python3-distributed"}


def require(*names):
    """Imports `names` (default: numpy) and returns the modules; a clear error when one is missing."""
    import importlib
    mods = []
    for name in names or ("numpy",):
        try:
            mods.append(importlib.import_module(name))
        except ImportError:
            raise ImportError(
                "tovek_env needs %s, which the interpreter %s cannot import. Run it with /usr/bin/python3 after "
                "installing Debian's packages (sudo apt-get install %s), or run scripts/train, which installs them."
                % (name, sys.executable, " ".join(_PACKAGES.values()))) from None
    return mods[0] if len(mods) == 1 else mods
