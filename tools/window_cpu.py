#!/usr/bin/python3
"""CPU time of the game's own threads in windowed play under a virtual X server.

Starts Xvfb on a free display, runs the game windowed in a scene, lets it settle, then reads every
thread's CPU time (utime + stime of /proc/PID/task/*/stat) at the start and the end of a window of
wall time. The X server is a process of its own and is not counted; neither is anything outside the
game's process. Prints, per run, the share of one core the game's threads used over the window
(in total and per thread name), the resident memory at the end, and the machine's load.

    tools/window_cpu.py [--game build/tovek] [--scene Launcher] [--seconds 20] [--warmup 5] [--runs 3]
                        [--size 1280x720] [--fps 60] [--game-args "--gpu"]

Standard library only.
"""
import argparse
import os
import shlex
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
TICKS = os.sysconf("SC_CLK_TCK")


def load():
    with open("/proc/loadavg") as f:
        return " ".join(f.read().split()[:3])


def thread_times(pid):
    """{tid: (name, ticks of utime + stime)} of every thread of `pid`."""
    out = {}
    base = f"/proc/{pid}/task"
    for tid in os.listdir(base):
        try:
            with open(f"{base}/{tid}/stat") as f:
                stat = f.read()
        except OSError:
            continue  # the thread ended between the listing and the read
        # The name is in parentheses and may hold blanks; the fields after it are fixed.
        name = stat[stat.index("(") + 1 : stat.rindex(")")]
        fields = stat[stat.rindex(")") + 2 :].split()
        out[tid] = (name, int(fields[11]) + int(fields[12]))
    return out


def resident_mb(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) / 1024.0
    return 0.0


def start_xvfb(size):
    read_fd, write_fd = os.pipe()
    xvfb = subprocess.Popen(
        ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", f"{size}x24", "-nolisten", "tcp"],
        pass_fds=(write_fd,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_fd)
    number = b""
    deadline = time.time() + 15
    while not number.endswith(b"\n") and time.time() < deadline:
        chunk = os.read(read_fd, 16)
        if not chunk:
            break
        number += chunk
    os.close(read_fd)
    if not number.strip():
        xvfb.kill()
        sys.exit("window_cpu: Xvfb did not report a display")
    return xvfb, ":" + number.decode().strip()


def one_run(args, display, data_dir):
    w, h = args.size.split("x")
    cmd = [args.game, "--scene", args.scene, "--fps", str(args.fps), "--width", w, "--height", h,
           "--data-dir", data_dir, "--no-analytics"] + shlex.split(args.game_args)
    env = dict(os.environ, DISPLAY=display)
    game = subprocess.Popen(cmd, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    try:
        time.sleep(args.warmup)
        if game.poll() is not None:
            sys.exit(f"window_cpu: the game ended early ({game.returncode}): {game.stderr.read().decode()}")
        before = thread_times(game.pid)
        t0 = time.monotonic()
        load_before = load()
        time.sleep(args.seconds)
        after = thread_times(game.pid)
        wall = time.monotonic() - t0
        rss = resident_mb(game.pid)
    finally:
        game.terminate()
        try:
            game.wait(timeout=10)
        except subprocess.TimeoutExpired:
            game.kill()
            game.wait()
    per_name = {}
    for tid, (name, ticks) in after.items():
        spent = ticks - before.get(tid, (name, 0))[1]
        per_name[name] = per_name.get(name, 0) + spent
    total = sum(per_name.values())
    share = lambda ticks: 100.0 * ticks / TICKS / wall
    return share(total), {n: share(t) for n, t in per_name.items()}, rss, load_before, load()


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--game", default=os.path.join(ROOT, "build", "tovek"))
    p.add_argument("--scene", default="Launcher")
    p.add_argument("--seconds", type=float, default=20.0)
    p.add_argument("--warmup", type=float, default=5.0)
    p.add_argument("--runs", type=int, default=3)
    p.add_argument("--size", default="1280x720")
    p.add_argument("--fps", type=int, default=60)
    p.add_argument("--game-args", default="")
    args = p.parse_args()
    xvfb, display = start_xvfb(args.size)
    totals = []
    try:
        with tempfile.TemporaryDirectory() as data_dir:
            for i in range(args.runs):
                total, per_name, rss, load0, load1 = one_run(args, display, data_dir)
                totals.append(total)
                threads = ", ".join(f"{n} {s:.1f}" for n, s in sorted(per_name.items(), key=lambda kv: -kv[1]) if s > 0.05)
                print(f"run {i + 1}: {args.scene} {total:.1f} % of a core ({threads}); {rss:.0f} MB resident; "
                      f"load {load0} -> {load1}", flush=True)
    finally:
        xvfb.terminate()
        xvfb.wait()
    print(f"{args.scene}: median {statistics.median(totals):.1f} % of a core over {len(totals)} runs "
          f"(min {min(totals):.1f}, max {max(totals):.1f})")


if __name__ == "__main__":
    main()
