"""The trainer's side of the game's protocol: a listening socket on loopback, the game process it
launches, and the framing of the stream.

The game's messages carry no length and no delimiter, so each kind is framed by what it is: a JSON
message is read until it is one complete value, a word until it is one of the words expected, a PNG
chunk by chunk up to its end chunk. Bytes that arrive early stay in the buffer for the next read.
"""
from __future__ import annotations

import json
import os
import socket
import subprocess
import tempfile
import time
from typing import IO, Any, Callable, Iterable, Mapping, Optional, Sequence, Union

PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"
# The game refuses longer trainer messages; refusing them here names the culprit sooner.
MAX_MESSAGE_BYTES = 16 << 20
_DECODER = json.JSONDecoder()
_WHITESPACE = b" \t\r\n"
_SPACE_BYTES = (b" ", b"\t", b"\r", b"\n")
_DONE_WORDS = ("True", "False")
_DONE_WHAT = 'the academy\'s done flag ("True" or "False")'
# The encoded forms of the word lists that Stream.word was asked for.
_ENCODED: dict[tuple[str, ...], list[tuple[str, bytes]]] = {}


class ProtocolError(RuntimeError):
    """The game sent something other than what the exchange expects, or went away."""


def _show(data: Union[bytes, bytearray], limit: int = 60) -> str:
    text = bytes(data[:limit]).decode("ascii", "backslashreplace")
    return repr(text) + ("..." if len(data) > limit else "")


class Stream:
    """A buffered, framed view of the connection to one game process."""

    def __init__(self, sock: socket.socket, timeout: Optional[float] = None,
                 record: Optional[list[bytes]] = None) -> None:
        self.sock = sock
        self.buf = bytearray()
        self.timeout = timeout
        self.record = record  # a list that receives every byte string read, when given
        self.last: Optional[dict[str, Any]] = None  # the object of the last JSON message
        # A callable that says how the game fares, for error messages.
        self.peer_state: Optional[Callable[[], str]] = None

    def _fill(self, what: str) -> None:
        try:
            data = self.sock.recv(1 << 16)
        except socket.timeout:
            raise ProtocolError("timed out after %gs waiting for %s; received so far: %s"
                                % (self.timeout or 0, what, _show(self.buf))) from None
        except OSError as e:
            raise ProtocolError("the connection failed while the trainer waited for %s: %s%s"
                                % (what, e, self.peer_state() if self.peer_state else "")) from None
        if not data:
            raise ProtocolError("the game closed the connection while the trainer waited for %s%s%s"
                                % (what, "; unread: " + _show(self.buf) if self.buf else "",
                                   self.peer_state() if self.peer_state else ""))
        if self.record is not None:
            self.record.append(data)
        self.buf += data

    def send(self, data: Union[str, bytes], what: str = "a message") -> None:
        """Sends `data` (a str is sent as ASCII) whole; `what` names it in the errors."""
        if isinstance(data, str):
            data = data.encode("ascii")
        if len(data) > MAX_MESSAGE_BYTES:
            raise ProtocolError("%s is %d bytes, more than the game accepts (%d)"
                                % (what, len(data), MAX_MESSAGE_BYTES))
        try:
            self.sock.sendall(data)
        except OSError as e:
            raise ProtocolError("sending %s failed: %s%s" % (what, e, self.peer_state() if self.peer_state else "")) \
                from None

    def json(self, what: str) -> dict[str, Any]:
        """One complete JSON object; returns the decoded object."""
        tried = 0
        while True:
            buf = self.buf
            start = len(buf) - len(buf.lstrip(_WHITESPACE)) if buf[:1] in _SPACE_BYTES else 0
            if start < len(buf):
                if buf[start] != 123:  # "{"
                    raise ProtocolError("expected %s (a JSON object), got %s" % (what, _show(buf[start:])))
                # A complete object ends in "}": a parse is worth trying only when one has come
                # since the last try.
                if buf.find(b"}", max(start, tried)) >= 0:
                    tried = len(buf)
                    # Latin-1 maps bytes one to one, so a PNG right behind the message cannot upset it.
                    try:
                        obj, used = _DECODER.raw_decode(buf[start:].decode("latin-1"))
                    except ValueError:
                        obj = None
                    if obj is not None:
                        if not buf[start:start + used].isascii():
                            raise ProtocolError("expected %s in ASCII, got %s" % (what, _show(buf[start:])))
                        if not isinstance(obj, dict):
                            raise ProtocolError("expected %s (a JSON object), got %s" % (what, _show(buf[start:])))
                        del buf[:start + used]
                        self.last = obj
                        return obj
            self._fill(what)

    def word(self, choices: Sequence[str], what: Optional[str] = None) -> str:
        """One of the words in `choices` (a tuple), which must not be prefixes of each other."""
        key = choices if type(choices) is tuple else tuple(choices)
        encoded = _ENCODED.get(key)
        if encoded is None:
            encoded = _ENCODED[key] = [(c, c.encode("ascii")) for c in key]
        while True:
            buf = self.buf
            for w, raw in encoded:
                if buf.startswith(raw):
                    del buf[:len(raw)]
                    return w
            if not any(raw.startswith(buf) for _, raw in encoded):
                raise ProtocolError("expected %s, got %s"
                                    % (what or " or ".join('"%s"' % c for c in choices), _show(buf)))
            self._fill(what or " or ".join('"%s"' % c for c in choices))

    def _exact(self, n: int, what: str) -> bytes:
        while len(self.buf) < n:
            self._fill(what)
        data = bytes(self.buf[:n])
        del self.buf[:n]
        return data

    def png(self, what: str = "a camera image") -> bytes:
        """The bytes of one PNG file, read chunk by chunk."""
        sig = self._exact(8, what)
        if sig != PNG_SIGNATURE:
            raise ProtocolError("expected %s (a PNG file), got %s" % (what, _show(sig + bytes(self.buf))))
        parts = [sig]
        while True:
            head = self._exact(8, what)
            length = int.from_bytes(head[:4], "big")
            if length > MAX_MESSAGE_BYTES:
                raise ProtocolError("%s has a chunk of %d bytes; the stream is out of step" % (what, length))
            parts.append(head)
            parts.append(self._exact(length + 4, what))
            if head[4:8] == b"IEND":
                return b"".join(parts)


def find_binary(binary: Optional[str] = None) -> str:
    """The game executable: `binary`, else $TOVEK_BINARY, else the repository's build/tovek."""
    if binary:
        source = "binary="
    elif os.environ.get("TOVEK_BINARY"):
        binary, source = os.environ["TOVEK_BINARY"], "TOVEK_BINARY"
    else:
        here = os.path.dirname(os.path.abspath(__file__))
        binary, source = os.path.join(here, "..", "..", "build", "tovek"), "the repository's build/tovek"
    binary = os.path.abspath(binary)
    if not (os.path.isfile(binary) and os.access(binary, os.X_OK)):
        raise FileNotFoundError("the game executable %s (from %s) does not exist or is not executable; build it "
                                "with scripts/test or name it with binary= or TOVEK_BINARY" % (binary, source))
    return binary


class GameProcess:
    """One game process and the connection it makes to us.

    `start()` listens and launches; `connect()` waits for the game and greets it. The two are apart
    so that many processes can start up at the same time.
    """

    def __init__(self, binary: str, args: Iterable[str], timeout: Optional[float] = 30.0,
                 record: Optional[list[bytes]] = None) -> None:
        self.binary = binary
        self.args = list(args)
        self.timeout = timeout
        self.record = record
        self.proc: Optional[subprocess.Popen[bytes]] = None
        self.server: Optional[socket.socket] = None
        self.sock: Optional[socket.socket] = None
        self.stream: Optional[Stream] = None
        self.params: Optional[dict[str, Any]] = None
        self.log: Optional[IO[bytes]] = None
        self.command: list[str] = []

    def start(self) -> GameProcess:
        """Listens on a port of loopback and launches the game to connect to it; returns self."""
        server = self.server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        server.bind(("127.0.0.1", 0))
        server.listen(1)
        port = server.getsockname()[1]
        self.log = tempfile.TemporaryFile()
        cmd = [self.binary] + self.args + ["--port", str(port)]
        if self.timeout:
            cmd += ["--trainer-timeout", str(self.timeout)]
        self.proc = subprocess.Popen(cmd, stdin=subprocess.DEVNULL, stdout=self.log, stderr=subprocess.STDOUT)
        self.command = cmd
        return self

    @property
    def started(self) -> subprocess.Popen[bytes]:
        """The game's process; a RuntimeError before `start()`."""
        if self.proc is None:
            raise RuntimeError("the game process has not been started: call start() first")
        return self.proc

    @property
    def pid(self) -> int:
        """The game process's id."""
        return self.started.pid

    def output(self, limit: int = 2000) -> str:
        """What the game printed so far (its last `limit` bytes)."""
        if not self.log:
            return ""
        self.log.flush()
        self.log.seek(0, os.SEEK_END)
        size = self.log.tell()
        self.log.seek(max(0, size - limit))
        return self.log.read().decode("utf-8", "replace")

    def _exited(self, what: str) -> ProtocolError:
        code = self.started.wait()
        return ProtocolError("the game exited with status %d %s; command: %s\n%s"
                             % (code, what, " ".join(self.command), self.output()))

    def _peer_state(self) -> str:
        try:
            code = self.started.wait(timeout=1)
        except subprocess.TimeoutExpired:
            return "; the game (pid %d) is still running" % self.started.pid
        return "; the game exited with status %d:\n%s" % (code, self.output())

    def connect(self) -> dict[str, Any]:
        """Waits for the game to connect (up to the timeout) and greets it; returns the academy
        parameters it sent."""
        proc = self.started
        server = self.server
        if server is None:
            raise RuntimeError("the game process has already connected or been closed")
        deadline = time.monotonic() + (self.timeout or 1e9)
        server.settimeout(0.1)
        sock = None
        while sock is None:
            try:
                sock, _ = server.accept()
            except socket.timeout:
                if proc.poll() is not None:
                    raise self._exited("before it connected") from None
                if time.monotonic() > deadline:
                    raise ProtocolError("the game did not connect within %gs; command: %s\n%s"
                                        % (self.timeout or 0, " ".join(self.command), self.output())) from None
        self.sock = sock
        server.close()
        self.server = None
        sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        sock.settimeout(self.timeout or None)
        stream = self.stream = Stream(sock, self.timeout, self.record)
        stream.peer_state = self._peer_state
        try:
            params = self.params = stream.json("the academy parameters")
        except ProtocolError as e:
            if proc.poll() is not None:
                raise self._exited("instead of sending the academy parameters") from None
            raise e
        for key in ("AcademyName", "resetParameters", "brainNames", "brainParameters"):
            if key not in params:
                raise ProtocolError("the academy parameters lack %r: %s" % (key, json.dumps(params)[:200]))
        stream.send(".", "the acknowledgement of the academy parameters")
        # The game must read the acknowledgement and the first command apart.
        time.sleep(0.02)
        return params

    def ask_to_quit(self) -> None:
        """Sends QUIT to a game that is connected and still running, without waiting for it."""
        if self.stream is not None and self.sock is not None and self.proc is not None and self.proc.poll() is None:
            try:
                self.sock.sendall(b"QUIT")
            except OSError:
                pass
            self.stream = None

    def close(self) -> None:
        """Asks the game to quit, then ends its process by its id if it does not go by itself."""
        self.ask_to_quit()
        if self.sock is not None:
            self.sock.close()
            self.sock = None
        if self.server is not None:
            self.server.close()
            self.server = None
        if self.proc is not None:
            try:
                self.proc.wait(timeout=3)
            except subprocess.TimeoutExpired:
                os.kill(self.proc.pid, 9)
                self.proc.wait()
        if self.log is not None:
            self.log.close()
            self.log = None
        self.stream = None


def dumps(obj: Any) -> str:
    """A trainer message: plain ASCII JSON that refuses NaN and infinity."""
    try:
        return json.dumps(obj, allow_nan=False, separators=(",", ":"))
    except ValueError as e:
        raise ValueError("a message to the game holds a number that is not finite (%s): %s"
                         % (e, json.dumps(obj)[:200])) from None


class Session:
    """The exchanges with one game: reset, step, the states of every External brain."""

    def __init__(self, process: GameProcess) -> None:
        if process.stream is None or process.params is None:
            raise RuntimeError("a session needs a game process that has connected: call connect() first")
        self.process = process
        self.stream: Stream = process.stream
        params = process.params
        self.brains: list[tuple[str, dict[str, Any]]] = list(zip(params["brainNames"], params["brainParameters"]))
        self.have_states = False
        self.agents: dict[str, list[int]] = {}
        # With one brain and no cameras the game's next read after the actions is the acknowledgement
        # of the states they lead to, so it can go with the actions and spare a turn of the exchange
        # (the bytes on the wire are the same). More messages than one would merge into one read.
        self.ack_ahead = len(self.brains) == 1 and not self.brains[0][1]["cameraResolutions"]
        self._acked = False  # the acknowledgement of the coming states went with the actions
        # brain name -> (its JSON string, action numbers per agent, memory size)
        self._keys: dict[str, tuple[str, int, int]] = {}
        self._zeros: dict[int, str] = {}  # count -> that many zeros as the message writes them

    def _action_length(self, p: Mapping[str, Any]) -> int:
        return int(p["actionSize"]) if p["actionSpaceType"] == 1 else 1

    def read_states(self) -> tuple[dict[str, dict[str, Any]], bool]:
        """The states of one decision: {brain: step message}, and the academy's done flag."""
        messages = {}
        for name, p in self.brains:
            m = self.stream.json("the step message of brain %s" % name)
            if m.get("brain_name") != name:
                raise ProtocolError("expected the step message of brain %s, got one of %r"
                                    % (name, m.get("brain_name")))
            agents: Any = m.get("agents")
            n = len(agents) if isinstance(agents, list) else -1
            for key, per in (("states", p["stateSize"]), ("rewards", 1), ("memories", p["memorySize"]), ("dones", 1)):
                if not isinstance(m.get(key), list) or len(m[key]) != n * per:
                    raise ProtocolError("the step message of brain %s has %s of length %s for %d agents (%d each)"
                                        % (name, key, len(m[key]) if isinstance(m.get(key), list) else m.get(key),
                                           n, per))
            if self._acked:
                self._acked = False
            else:
                self.stream.send("ack", "the acknowledgement of a step message")
            pngs = []
            for _ in range(len(p["cameraResolutions"]) * n):
                pngs.append(self.stream.png("a camera image of brain %s" % name))
                self.stream.send("ok", "the acknowledgement of a camera image")
            m["pngs"] = pngs
            messages[name] = m
            self.agents[name] = agents
        done = self.stream.word(_DONE_WORDS, _DONE_WHAT) == "True"
        self.have_states = True
        return messages, done

    def send_reset(self, parameters: Mapping[str, float], train_model: bool = True) -> None:
        """Starts an episode with the reset `parameters`."""
        self.stream.send("RESET", "the command RESET")
        self.stream.word(("CONFIG_REQUEST",))
        self.stream.send(dumps({"parameters": parameters, "train_model": bool(train_model)}), "the reset parameters")

    def send_step(self, actions: Mapping[str, Sequence[float]],
                  memories: Optional[Mapping[str, Sequence[float]]] = None,
                  values: Optional[Mapping[str, Sequence[float]]] = None) -> None:
        """`actions`: {brain: flat list for its agents in the last order}; memories and values default."""
        self.send_step_command()
        self.send_actions(actions, memories, values)

    def send_step_command(self) -> None:
        """The first half of a step: the command STEP."""
        self.stream.send("STEP", "the command STEP")

    def send_actions(self, actions: Mapping[str, Sequence[float]],
                     memories: Optional[Mapping[str, Sequence[float]]] = None,
                     values: Optional[Mapping[str, Sequence[float]]] = None) -> None:
        """The second half of a step: the actions, once the game asks for them."""
        if not self.have_states:
            return  # the very first STEP is answered with the states themselves
        self.stream.word(("STEPPING",))
        text = self.actions_text(actions, memories, values)
        if self.ack_ahead:
            self.stream.send(text + "ack", "the actions and the acknowledgement of the states they lead to")
            self._acked = True
        else:
            self.stream.send(text, "the actions")

    def actions_text(self, actions: Mapping[str, Sequence[float]],
                     memories: Optional[Mapping[str, Sequence[float]]] = None,
                     values: Optional[Mapping[str, Sequence[float]]] = None) -> str:
        """The actions message for the agents of the last states, as `dumps` would write it: the
        text is put together from pieces kept per brain, which saves building and encoding a dict
        at every decision."""
        sections: tuple[list[str], list[str], list[str]] = ([], [], [])
        for name, p in self.brains:
            n = len(self.agents.get(name, []))
            key, per, memory_size = self._keys.get(name) or self._key(name, p)
            acts = actions.get(name)
            if acts is None:
                acts = [0.0] * (n * per)
            if len(acts) != n * per:
                raise ValueError("brain %s needs %d action numbers for %d agents, got %d"
                                 % (name, n * per, n, len(acts)))
            mem = (memories or {}).get(name)
            val = (values or {}).get(name)
            for out, numbers, default in ((sections[0], acts, 0), (sections[1], mem, n * memory_size),
                                          (sections[2], val, n)):
                if numbers is None:
                    text = self._zeros.get(default)
                    if text is None:
                        text = self._zeros[default] = ",".join(["0.0"] * default)
                else:
                    text = ",".join([repr(float(v)) for v in numbers])
                    if "n" in text:  # inf or nan: dumps names the number it refuses
                        dumps({"action": {name: [float(v) for v in numbers]}})
                out.append(key + ":[" + text + "]")
        return '{"action":{%s},"memory":{%s},"value":{%s}}' % tuple(",".join(part) for part in sections)

    def _key(self, name: str, p: Mapping[str, Any]) -> tuple[str, int, int]:
        self._keys[name] = entry = (dumps(name), self._action_length(p), int(p["memorySize"]))
        return entry

    def quit(self) -> None:
        """Sends QUIT."""

        self.stream.send("QUIT", "the command QUIT")
