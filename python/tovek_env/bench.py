"""Environment speed: decisions per second over 1 and many game processes, beside a raw loopback
ping-pong of the same message sizes measured in the same run.

    /usr/bin/python3 -m tovek_env.bench --envs 1,12 --frame-skip 3 --seconds 10

One decision is one lockstep step of every env (a decision per game process). The ping-pong runs
one echo process per game process that sends the game's bytes of a decision and reads the
trainer's answers, with no parsing and no game, driven by this process in the same lockstep: the
ratio says how much of the loop the protocol's turn-taking itself costs.
"""
import argparse
import json
import multiprocessing
import socket
import sys
import time

from ._deps import require
from .env import VectorTovekEnv

np = require("numpy")


def _exact(sock, n, buf):
    while len(buf) < n:
        data = sock.recv(1 << 16)
        if not data:
            raise EOFError
        buf += data
    rest = buf[n:]
    del buf[:]
    buf += rest


def _game_side(port, exchanges):
    """Plays the game's part of a decision: each of its messages, then the trainer's answer."""
    sock = socket.create_connection(("127.0.0.1", port), timeout=30)
    sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    buf = bytearray()
    try:
        while True:
            for sent, answer in exchanges:
                if sent:
                    sock.sendall(b"g" * sent)
                if answer:
                    _exact(sock, answer, buf)
    except (EOFError, OSError):
        pass
    finally:
        sock.close()


def ping_pong(num, exchanges, seconds):
    """Lockstep decisions per second over `num` echo processes for one decision's `exchanges`:
    [bytes the game sends, bytes the trainer answers] in order."""
    srv = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    srv.bind(("127.0.0.1", 0))
    srv.listen(num)
    srv.settimeout(30)
    port = srv.getsockname()[1]
    ctx = multiprocessing.get_context("fork")
    procs = [ctx.Process(target=_game_side, args=(port, exchanges), daemon=True) for _ in range(num)]
    for p in procs:
        p.start()
    conns = []
    try:
        for _ in range(num):
            c, _ = srv.accept()
            c.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            c.settimeout(30)
            conns.append(c)
        bufs = [bytearray() for _ in conns]
        answers = [b"t" * a for _, a in exchanges]
        count = 0
        start = time.perf_counter()
        while time.perf_counter() - start < seconds:
            # The trainer's side of one lockstep decision: each game's messages in turn, as the env reads them.
            for k, (sent, _) in enumerate(exchanges):
                for c, b in zip(conns, bufs):
                    if sent:
                        _exact(c, sent, b)
                    if answers[k]:
                        c.sendall(answers[k])
            count += 1
        return count * num / (time.perf_counter() - start)
    finally:
        for c in conns:
            c.close()
        srv.close()
        for p in procs:
            p.join(timeout=5)
            if p.is_alive():
                p.kill()


class _Sizes:
    """Records the bytes of each message in one decision, both ways, on the first game's stream."""

    def __init__(self, stream):
        self.stream = stream
        self.log = []
        orig_send, orig_fill = stream.send, stream._fill

        def send(data, what="a message"):
            self.log.append(("t", len(data)))
            return orig_send(data, what)

        def fill(what):
            before = len(stream.buf)
            orig_fill(what)
            self.log.append(("g", len(stream.buf) - before))
        stream.send, stream._fill = send, fill

    def exchanges(self):
        # Turns: runs of game bytes then runs of trainer bytes, starting after the trainer's STEP.
        out, g, t = [], 0, 0
        for side, n in self.log:
            if side == "g":
                if t:
                    out.append([g, t])
                    g, t = 0, 0
                g += n
            else:
                t += n
        out.append([g, t])
        return out


def measure_env(num, seconds, kwargs):
    with VectorTovekEnv(num, **kwargs) as venv:
        rng = np.random.default_rng(0)
        space = venv.single_action_space
        def actions():
            if hasattr(space, "nvec"):
                return rng.integers(0, space.nvec, (num, len(space.nvec)))
            return rng.uniform(-1, 1, (num,) + space.shape)
        venv.reset()
        for _ in range(20):  # warm up
            venv.step(actions())
        # The sizes of one decision as seen by the first game.
        sizes = _Sizes(venv.envs[0].session.stream)
        venv.step(actions())
        exchanges = sizes.exchanges()
        del sizes.stream.send, sizes.stream._fill  # back to the class's own
        count = 0
        start = time.perf_counter()
        while time.perf_counter() - start < seconds:
            venv.step(actions())
            count += 1
        return count * num / (time.perf_counter() - start), exchanges


def main(argv=None):
    ap = argparse.ArgumentParser(prog="python -m tovek_env.bench", description=__doc__.split("\n\n")[0])
    ap.add_argument("--envs", default="1,12", help="comma-separated process counts (default 1,12)")
    ap.add_argument("--seconds", type=float, default=10.0)
    ap.add_argument("--frame-skip", type=int, default=3)
    ap.add_argument("--scene", default="Arena")
    ap.add_argument("--opponent", default="cpu")
    ap.add_argument("--cpu-level", type=int, default=1)
    ap.add_argument("--binary", default=None)
    args = ap.parse_args(argv)
    try:
        counts = [int(v) for v in args.envs.split(",")]
        assert all(c >= 1 for c in counts)
    except (ValueError, AssertionError):
        ap.error("--envs expects counts of 1 or more like 1,12, got %r" % args.envs)
    arena = args.scene == "Arena"
    kwargs = dict(binary=args.binary, scene=args.scene, frame_skip=args.frame_skip, max_episode_steps=None,
                  opponent=args.opponent if arena else None, cpu_level=args.cpu_level if arena else None)
    for num in counts:
        env_rate, exchanges = measure_env(num, args.seconds, kwargs)
        raw_rate = ping_pong(num, exchanges, args.seconds)
        print(json.dumps({"processes": num, "frameToSkip": args.frame_skip, "scene": args.scene,
                          "env_decisions_per_s": round(env_rate, 1), "ping_pong_decisions_per_s": round(raw_rate, 1),
                          "ratio": round(env_rate / raw_rate, 3), "exchanges_per_decision": exchanges}), flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
