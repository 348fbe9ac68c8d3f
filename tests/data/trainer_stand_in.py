#!/usr/bin/python3
"""A small trainer for the game's learning agents, standard library only.

It listens on 127.0.0.1 (port 0: the system picks one), prints the port on the first line of
stdout, waits for the game to connect, and plays a plan of commands, answering every question of
the game the way a trainer does. At the end it prints one JSON line with everything it saw.

    trainer_stand_in.py [--plan STEP,STEP,RESET,QUIT] [--fault NAME] [--inference] [--timeout S]
    trainer_stand_in.py --plan RESET --forever   (then STEP until the game closes, for timing)
    trainer_stand_in.py --ping-pong 8:300,900:3,5:4   (a raw exchange of fixed sizes, for timing)
    trainer_stand_in.py --plan RESET,STEP*40,QUIT --actions '[[3,0]]' --reset-params '{"seed": 7}'
      (STEP*40 is forty STEPs; turn t acts with entry t-1 of --actions, the last one repeating, for
      the first brain; --reset-params replaces the parameters every RESET sends; --texts keeps each
      step message's exact text in the report)

Faults (each breaks one rule of the exchange, to test the game's answer):
  split          every message goes out a few bytes at a time
  merged-ack     the parameters' acknowledgement and the first command in one write
  spaced         a line break after every JSON message and before every command (not a fault)
  blank-acks     every acknowledgement is a line break alone (not a fault)
  spaced-blank   spaced and blank-acks together (not a fault)
  ack-ends-in-command  the parameters' acknowledgement ends in the first command's word, and the
                 command follows on its own (not a fault)
  long-actions   the actions message padded beyond 12000 bytes
  missing-brain  the actions message leaves out the first brain
  short-actions  one number too few in the first brain's actions
  not-a-number   a string among the first brain's actions
  long-string    a string of 1 MiB among the first brain's actions
  deep-actions   the first brain's actions nested 75000 levels (about 150 KB)
  deep-reset     a reset parameter nested 75000 levels
  long-name      a reset parameter named with 1 MiB, whose value is a string
  unknown-cmd    the second command is "STEP\\n"
  close-at-cmd   the connection closes where the next command would go
  close-at-actions  the connection closes after STEPPING, before the actions
  silent         reads the parameters and never answers
"""
import argparse
import json
import socket
import sys
import time

PNG_END = b"IEND\xaeB`\x82"
DECODER = json.JSONDecoder()


class Stream:
    def __init__(self, conn, split=False):
        self.conn = conn
        self.buf = b""
        self.split = split
        self.last = None  # the object of the last JSON message read

    def fill(self):
        data = self.conn.recv(1 << 16)
        if not data:
            raise EOFError("the game closed the connection")
        self.buf += data

    def send(self, data):
        if isinstance(data, str):
            data = data.encode("ascii")
        if self.split:
            for i in range(0, len(data), 3):
                self.conn.sendall(data[i:i + 3])
                time.sleep(0.0002)
        else:
            self.conn.sendall(data)

    def json(self):
        # One complete JSON object; the decoder says whether what has come so far is one.
        while True:
            text = self.buf.lstrip()
            if text and not text.startswith(b"{"):
                raise ValueError("expected JSON, got %r" % text[:40])
            if text:
                try:
                    self.last, end = DECODER.raw_decode(text.decode("ascii"))
                except ValueError:
                    end = None
                if end is not None:
                    self.buf = text[end:]
                    return text[:end].decode("ascii")
            self.fill()

    def png(self):
        while PNG_END not in self.buf:
            self.fill()
        end = self.buf.index(PNG_END) + len(PNG_END)
        data, self.buf = self.buf[:end], self.buf[end:]
        return data

    def word(self, choices):
        while True:
            for w in choices:
                if self.buf.startswith(w.encode()):
                    self.buf = self.buf[len(w):]
                    return w
            if not any(w.encode().startswith(self.buf) for w in choices):
                raise ValueError("expected one of %s, got %r" % (choices, self.buf[:40]))
            self.fill()

    def exact(self, n):
        while len(self.buf) < n:
            self.fill()
        data, self.buf = self.buf[:n], self.buf[n:]
        return data


class Forever:
    """A plan that goes on with STEP after its listed commands."""

    def __init__(self, head):
        self.head = head

    def __getitem__(self, i):
        return self.head[i] if i < len(self.head) else "STEP"

    def __len__(self):
        return 1 << 62


def png_info(data):
    # IHDR: width, height, bit depth, colour type.
    return [int.from_bytes(data[16:20], "big"), int.from_bytes(data[20:24], "big"), data[24], data[25]]


# Stands for a value nested too deeply for the json module to write: deepen() puts it in the text.
DEEP = "@deep@"


def deepen(text, levels=75000):
    return text.replace(json.dumps(DEEP), "[" * levels + "]" * levels)


def actions_for(brains, last, fault, turn, scripted=None):
    msg = {"action": {}, "memory": {}, "value": {}}
    for i, (name, p) in enumerate(brains):
        agents = last.get(name, [])
        per = p["actionSize"] if p["actionSpaceType"] == 1 else 1
        # Agent k of the list gets the numbers 10 * k + j + turn / 10, so each agent's share is known.
        acts = [10 * k + j + turn / 10 for k in range(len(agents)) for j in range(per)]
        if p["actionSpaceType"] == 0:
            acts = [float((k + turn) % 5) for k in range(len(agents))]
        mem = [0.5 + k for k in range(len(agents)) for _ in range(p["memorySize"])]
        val = [0.25 * (k + 1) for k in range(len(agents))]
        if i == 0 and scripted:
            acts = scripted[min(turn, len(scripted)) - 1]
        if i == 0 and fault == "short-actions":
            acts = acts[:-1]
        if i == 0 and fault == "not-a-number":
            acts[0] = "x"
        if i == 0 and fault == "long-string":
            acts[0] = "N" * (1 << 20)
        if i == 0 and fault == "deep-actions":
            acts = DEEP
        if i == 0 and fault == "missing-brain":
            continue
        msg["action"][name] = acts
        msg["memory"][name] = mem
        msg["value"][name] = val
    text = deepen(json.dumps(msg, indent=2))
    if fault == "long-actions":
        text = text[:-1] + " " * 20000 + "}"
    return text


def session(s, plan, fault, report, inference=False, keep=0, scripted=None, reset_params=None, texts=False):
    spaced = fault in ("spaced", "spaced-blank")
    blank = fault in ("blank-acks", "spaced-blank")

    def command(word):
        return "\n " + word if spaced else word

    def message(text):
        return text + "\r\n" if spaced else text

    def ack(text):
        return "\n" if blank else text

    params_text = s.json()
    report["params"] = params_text
    params = json.loads(params_text)
    brains = list(zip(params["brainNames"], params["brainParameters"]))
    if fault == "merged-ack":
        s.send("." + plan[0])
    else:
        s.send("got it, now waiting for " + plan[0] if fault == "ack-ends-in-command" else ack("."))
        time.sleep(0.05)  # so that the acknowledgement and the command arrive apart
        s.send(command(plan[0]))
    have_states = False
    last = {}
    turn = 0
    for n, cmd in enumerate(plan):
        if len(report["commands"]) < 100:
            report["commands"].append(cmd)
        if cmd == "QUIT":
            return
        if cmd == "RESET":
            s.word(["CONFIG_REQUEST"])
            params = reset_params if reset_params is not None else {"speed": 2.5, "added": 7}
            if fault == "deep-reset":
                params = {"speed": DEEP}
            if fault == "long-name":
                params = {"N" * (1 << 20): "x"}
            s.send(message(deepen(json.dumps({"parameters": params, "train_model": not inference}, indent=2))))
        exchanges = []  # [bytes the game sent, bytes of the answer], for the timing peer
        if cmd == "RESET":
            pass
        elif have_states:
            s.word(["STEPPING"])
            if fault == "close-at-actions":
                report["closed"] = "actions"
                return
            turn += 1
            text = actions_for(brains, last, fault, turn, scripted)
            s.send(message(text))
            exchanges.append([len("STEPPING"), len(text)])
        # The states of the decision.
        decision = {"messages": [], "pngs": []}
        if texts:
            decision["texts"] = []
        for name, p in brains:
            text = s.json()
            m = s.last
            decision["messages"].append(m)
            if texts:
                decision["texts"].append(text)
            last[m["brain_name"]] = m["agents"]
            s.send(ack("ack"))
            exchanges.append([len(text), 3])
            for _ in range(len(p["cameraResolutions"]) * len(m["agents"])):
                data = s.png()
                decision["pngs"].append(png_info(data))
                s.send(ack("ok"))
                exchanges.append([len(data), 2])
        decision["done"] = s.word(["True", "False"])
        exchanges.append([len(decision["done"]), 4])
        report["exchanges"] = exchanges
        if keep == 0 or len(report["decisions"]) < keep:
            report["decisions"].append(decision)
        report["count"] = report.get("count", 0) + 1
        # When the decisions came (the system's monotonic clock, which every process shares), so a
        # timing run counts the exchange alone, without the game's start-up and end.
        report.setdefault("first", time.monotonic())
        report["last"] = time.monotonic()
        have_states = True
        if n + 1 < len(plan):
            nxt = plan[n + 1]
            if fault == "unknown-cmd" and n == 0:
                nxt = "STEP\n"
            if fault == "close-at-cmd" and n + 1 == len(plan) - 1:
                report["closed"] = "command"
                return
            s.send(command(nxt))


def ping_pong(conn, pairs):
    # One decision's exchanges at their sizes: read what the game's side sends, answer with as many
    # bytes as the trainer would, no parsing; until the other side closes.
    s = Stream(conn)
    replies = [(n, b"a" * m) for n, m in pairs]
    try:
        while True:
            for n, reply in replies:
                s.exact(n)
                conn.sendall(reply)
    except (EOFError, ConnectionResetError):
        pass


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--plan", default="STEP,STEP,QUIT")
    ap.add_argument("--fault", default="")
    ap.add_argument("--inference", action="store_true", help="reset with train_model false")
    ap.add_argument("--timeout", type=float, default=20.0)
    ap.add_argument("--forever", action="store_true", help="after the plan, STEP until the game closes")
    ap.add_argument("--ping-pong", default="", help="sent:answer byte counts, comma separated")
    ap.add_argument("--actions", default="", help="JSON list of the first brain's actions, one list per turn")
    ap.add_argument("--reset-params", default="", help="JSON object of the parameters each RESET sends")
    ap.add_argument("--texts", action="store_true", help="keep each step message's exact text")
    args = ap.parse_args()
    srv = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    srv.bind(("127.0.0.1", 0))
    srv.listen(1)
    srv.settimeout(args.timeout)
    print(srv.getsockname()[1], flush=True)
    report = {"commands": [], "decisions": [], "error": None, "eof": False}
    try:
        conn, _ = srv.accept()
        conn.settimeout(args.timeout)
        conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        if args.ping_pong:
            ping_pong(conn, [[int(v) for v in p.split(":")] for p in args.ping_pong.split(",")])
            return 0
        s = Stream(conn, split=args.fault == "split")
        if args.fault == "silent":
            report["params"] = s.json()
            try:
                conn.recv(1)  # until the game gives up and closes
            except (socket.timeout, ConnectionResetError):
                pass
            return 0
        plan = []
        for item in args.plan.split(","):
            cmd, _, count = item.partition("*")
            plan += [cmd] * (int(count) if count else 1)
        scripted = json.loads(args.actions) if args.actions else None
        reset_params = json.loads(args.reset_params) if args.reset_params else None
        if args.forever:
            try:
                session(s, Forever(plan), args.fault, report, args.inference, 3)
            except EOFError:
                report["eof"] = True
            print(json.dumps(report), flush=True)
            return 0
        session(s, plan, args.fault, report, args.inference, 0, scripted, reset_params, args.texts)
        if report.get("closed"):
            conn.close()
            raise SystemExit(print(json.dumps(report), flush=True))
        # After the last command the game should close the connection without sending more.
        try:
            extra = conn.recv(1 << 16)
            report["eof"] = extra == b""
            report["after"] = extra.decode("ascii", "replace")[:200]
        except (socket.timeout, ConnectionResetError):
            pass
        conn.close()
    except Exception as e:  # the report says what went wrong; the test judges it
        report["error"] = "%s: %s" % (type(e).__name__, e)
    print(json.dumps(report), flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
