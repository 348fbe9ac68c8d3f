import json
import socket
import struct
import threading
import time
import zlib

import pytest

from tovek_env.protocol import ProtocolError, Stream, dumps


def png_bytes(width=3, height=2):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    raw = b"".join(b"\x00" + bytes([7, 125, 0]) * width for _ in range(height))  # "}" inside the image data
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


STEP_MSG = json.dumps({"brain_name": "B", "agents": [3], "states": [0.5, -1e-3, 2], "rewards": [0.1],
                       "actions": None, "memories": [], "dones": [False]}, indent=2)


def feed(pieces, delay=0.0005):
    a, b = socket.socketpair()
    b.settimeout(5)

    def run():
        for p in pieces:
            a.sendall(p)
            time.sleep(delay)
    t = threading.Thread(target=run, daemon=True)
    t.start()
    return Stream(b, timeout=5), a, t


def read_all(s):
    return [s.json("the step message"), s.png(), s.word(["True", "False"]), s.word(["CONFIG_REQUEST"])]


WIRE = STEP_MSG.encode() + png_bytes() + b"False" + b"CONFIG_REQUEST"


@pytest.mark.parametrize("cut", ["merged", "bytes", "three", "at_boundaries"])
def test_messages_are_framed_however_the_writes_fall(cut):
    if cut == "merged":
        pieces = [WIRE]
    elif cut == "bytes":
        pieces = [WIRE[i:i + 1] for i in range(len(WIRE))]
    elif cut == "three":
        pieces = [WIRE[i:i + 3] for i in range(0, len(WIRE), 3)]
    else:  # each message in its own write, but the first JSON cut right after a "}" inside it
        pieces = [WIRE[:10], WIRE[10:len(STEP_MSG)], png_bytes(), b"Fal", b"seCONFIG_", b"REQUEST"]
    s, peer, t = feed(pieces, 0 if cut == "bytes" else 0.0005)
    msg, png, word, cfg = read_all(s)
    assert msg == json.loads(STEP_MSG)
    assert png == png_bytes()
    assert (word, cfg) == ("False", "CONFIG_REQUEST")
    assert s.buf == b""
    t.join()
    peer.close()


def test_a_json_cut_short_waits_and_a_nested_brace_does_not_end_it():
    text = b'{"a": {"b": [1, 2]}, "c": "}"}'
    s, peer, t = feed([text[:20], text[20:]], delay=0.05)
    assert s.json("x") == {"a": {"b": [1, 2]}, "c": "}"}
    t.join()
    peer.close()


@pytest.mark.parametrize("wire,read,message", [
    (b"STEPPIN!", lambda s: s.word(["STEPPING"]), 'expected "STEPPING", got \'STEPPIN!\''),
    (b"True", lambda s: s.json("the actions"), "expected the actions (a JSON object), got 'True'"),
    (b"[1, 2]", lambda s: s.json("the step message"), "expected the step message (a JSON object), got '[1, 2]'"),
    (b"GIF89a..", lambda s: s.png("a camera image of brain B"), "expected a camera image of brain B (a PNG file)"),
    (b"Tr", lambda s: s.word(["True", "False"]), "closed the connection while the trainer waited for \"True\" or"),
])
def test_errors_name_what_was_expected_and_what_came(wire, read, message):
    s, peer, t = feed([wire])
    t.join()
    peer.close()
    with pytest.raises(ProtocolError) as e:
        read(s)
    assert message in str(e.value)


def test_a_silent_game_times_out_naming_the_wait():
    a, b = socket.socketpair()
    b.settimeout(0.2)
    a.sendall(b'{"brain_name": ')
    with pytest.raises(ProtocolError, match=r"timed out after 0.2s waiting for the step message.*brain_name"):
        Stream(b, timeout=0.2).json("the step message")
    a.close()
    b.close()


def test_trainer_messages_refuse_numbers_that_are_not_finite():
    assert dumps({"a": [1.5, 2]}) == '{"a":[1.5,2]}'
    for bad in (float("nan"), float("inf")):
        with pytest.raises(ValueError, match="not finite"):
            dumps({"action": {"B": [bad]}})
