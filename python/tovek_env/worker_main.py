"""The program of a vector's worker process: `python -m tovek_env.worker_main CMD OUT DONE NUMBER`,
the worker's pipe ends and its number (see `workers`).

A module of its own, which nothing imports: the package imports `workers` as it starts, and a
module run with -m that is already imported would run as a second copy of itself beside the first.
"""
import sys

from .workers import serve

if __name__ == "__main__":
    serve(*(int(v) for v in sys.argv[1:5]))
