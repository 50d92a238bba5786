#!/usr/bin/python3
"""A simulated peer of the phone link, written independently of the C++ code with Python's
cryptography package, for tests.

It speaks the phone's side (connect) or, to check the C++ phone side, the Mac's side (listen) of
one connection. The test drives it with one JSON command per line on standard input and reads one
JSON event per line on standard output. Byte strings travel as standard Base64.

Commands:
  {"op": "connect", "host": "127.0.0.1", "port": P, "identity": "pair", "key": B64}
  {"op": "connect", ..., "code": C}            the pairing key derived here from the pairing code C
  {"op": "listen", "keys": {identity: B64}}     accept one connection as the Mac
  {"op": "send", "message": M}                  seal and send a message (M as in "message" events)
  {"op": "seal", "plaintext": B64}              seal and send any plaintext
  {"op": "frame", "body": B64}                  send one length frame as it is
  {"op": "bytes", "data": B64}                  send bytes as they are
  {"op": "replay"}                              send the last sealed frame again
  {"op": "close"}                               close the connection
Events:
  {"event": "listening", "port": P}
  {"event": "connected"}
  {"event": "frame", "body": B64}               every frame received, before it is handled
  {"event": "ready"}                            the peer's first sealed frame opened
  {"event": "message", "message": M}
  {"event": "undecodable", "plaintext": B64}
  {"event": "closed", "reason": R}              "ended", "bad frame", "bad hello", "unknown phone",
                                                "bad answer", "key exchange", "bad key", "closed"
Messages M: {"type": "hello", "name": N, "until": T}, {"type": "paired", "key": B64, "mac": ID,
  "name": N}, {"type": "start"}, {"type": "stop"}, {"type": "audio", "pcm": B64} (or, to send,
  "samples": [floats]), {"type": "end"}, {"type": "failed", "reason": R},
  {"type": "dictionary", "payload": B64}.
"""

import base64
import json
import math
import socket
import struct
import sys
import threading

from cryptography.exceptions import InvalidTag
from cryptography.hazmat.primitives import hashes
from cryptography.hazmat.primitives.asymmetric.x25519 import X25519PrivateKey, X25519PublicKey
from cryptography.hazmat.primitives.ciphers.aead import ChaCha20Poly1305
from cryptography.hazmat.primitives.kdf.hkdf import HKDF
from cryptography.hazmat.primitives.serialization import Encoding, PublicFormat

PAIRING_SALT = b"corvane.pairing.v1"
PHONE_TO_MAC = b"corvane.mic.phone-to-mac.1"
MAC_TO_PHONE = b"corvane.mic.mac-to-phone.1"
MAX_FRAME = 0xFFFFF
TYPES = {"hello": 1, "paired": 2, "start": 3, "stop": 4, "audio": 5, "end": 6, "failed": 7, "dictionary": 8}
NAMES = {value: name for name, value in TYPES.items()}

output_lock = threading.Lock()


def b64(data):
    return base64.b64encode(data).decode()


def emit(event, **fields):
    with output_lock:
        sys.stdout.write(json.dumps(dict(event=event, **fields)) + "\n")
        sys.stdout.flush()


def hkdf(secret, salt, info):
    return HKDF(algorithm=hashes.SHA256(), length=32, salt=salt, info=info).derive(secret)


def pairing_key(code):
    return hkdf(struct.pack(">I", code), PAIRING_SALT, b"")


def raw_public(private_key):
    return private_key.public_key().public_bytes(Encoding.Raw, PublicFormat.Raw)


def nonce(counter):
    return b"\0\0\0\0" + struct.pack(">Q", counter)


def pcm(samples):
    values = []
    for x in samples:
        value = 32767.0 if (x >= 1 or math.isnan(x)) else max(x, -1.0) * 32767.0
        values.append(int(value))  # truncated toward zero
    return struct.pack("<%dh" % len(values), *values)


def encode(message):
    kind = message["type"]
    if kind == "hello":
        body = json.dumps({"name": message.get("name", ""), "until": message.get("until", 0)},
                          separators=(",", ":")).encode()
    elif kind == "paired":
        body = json.dumps({"key": message["key"], "mac": message["mac"], "name": message.get("name", "Mac")},
                          separators=(",", ":")).encode()
    elif kind == "audio":
        body = pcm(message["samples"]) if "samples" in message else base64.b64decode(message["pcm"])
    elif kind == "failed":
        body = message["reason"].encode()
    elif kind == "dictionary":
        body = base64.b64decode(message["payload"])
    else:
        body = b""
    return bytes([TYPES[kind]]) + body


def decode(plaintext):
    if not plaintext or plaintext[0] not in NAMES:
        return None
    kind, body = NAMES[plaintext[0]], plaintext[1:]
    if kind in ("hello", "paired"):
        try:
            fields = json.loads(body.decode())
        except (ValueError, UnicodeDecodeError):
            fields = {}
        if not isinstance(fields, dict):
            fields = {}
        if kind == "hello":
            name = fields.get("name")
            until = fields.get("until")
            return {"type": "hello", "name": name if isinstance(name, str) else "iPhone",
                    "until": until if isinstance(until, (int, float)) and not isinstance(until, bool) else 0}
        if not isinstance(fields.get("key"), str) or not isinstance(fields.get("mac"), str):
            return None
        try:
            key = base64.b64decode(fields["key"], validate=True)
        except ValueError:
            return None
        name = fields.get("name")
        return {"type": "paired", "key": b64(key), "mac": fields["mac"], "name": name if isinstance(name, str) else "Mac"}
    if kind == "audio":
        return {"type": "audio", "pcm": b64(body)}
    if kind == "failed":
        return {"type": "failed", "reason": body.decode("utf-8", errors="replace")}
    if kind == "dictionary":
        return {"type": "dictionary", "payload": b64(body)}
    return {"type": kind}


class Peer:
    """One connection in the phone's role or the Mac's."""

    def __init__(self, sock, is_phone, psk=None, identity="", keys=None):
        self.sock = sock
        self.is_phone = is_phone
        self.psk = psk
        self.identity = identity
        self.keys = keys or {}
        self.ephemeral = X25519PrivateKey.generate()
        self.send_key = self.receive_key = None
        self.sent = self.opened = 0
        self.last_sealed = None
        self.closed = False
        self.write_lock = threading.Lock()

    def write(self, data):
        with self.write_lock:
            try:
                self.sock.sendall(data)
            except OSError:
                pass

    def write_frame(self, body):
        self.write(struct.pack(">I", len(body)) + body)

    def seal(self, plaintext):
        if self.send_key is None:
            return
        sealed = ChaCha20Poly1305(self.send_key).encrypt(nonce(self.sent), plaintext, None)
        self.sent += 1
        self.last_sealed = struct.pack(">I", len(sealed)) + sealed
        self.write(self.last_sealed)

    def close(self, reason):
        if self.closed:
            return
        self.closed = True
        try:
            self.sock.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        self.sock.close()
        emit("closed", reason=reason)

    def read_exactly(self, count):
        data = b""
        while len(data) < count:
            try:
                chunk = self.sock.recv(count - len(data))
            except OSError:
                return None
            if not chunk:
                return None
            data += chunk
        return data

    def derive(self, peer_public, phone_public, mac_public):
        try:
            secret = self.ephemeral.exchange(X25519PublicKey.from_public_bytes(peer_public))
        except ValueError:
            return False
        if secret == bytes(32):
            return False
        keys = phone_public + mac_public
        phone_to_mac = hkdf(secret, self.psk, PHONE_TO_MAC + keys)
        mac_to_phone = hkdf(secret, self.psk, MAC_TO_PHONE + keys)
        if self.is_phone:
            self.send_key, self.receive_key = phone_to_mac, mac_to_phone
        else:
            self.send_key, self.receive_key = mac_to_phone, phone_to_mac
        return True

    def run(self):
        emit("connected")
        if self.is_phone:
            identity = self.identity.encode()
            self.write_frame(b"\x01" + bytes([len(identity)]) + identity + raw_public(self.ephemeral))
        while not self.closed:
            header = self.read_exactly(4)
            if header is None:
                return self.close("ended")
            (length,) = struct.unpack(">I", header)
            if length == 0 or length > MAX_FRAME:
                return self.close("bad frame")
            body = self.read_exactly(length)
            if body is None:
                return self.close("ended")
            emit("frame", body=b64(body))
            if self.receive_key is None:
                self.handshake(body)
            else:
                self.open(body)

    def handshake(self, body):
        if self.is_phone:
            if len(body) != 32 or self.psk is None:
                return self.close("bad answer")
            if not self.derive(body, raw_public(self.ephemeral), body):
                return self.close("key exchange")
            self.seal(encode({"type": "hello", "name": "", "until": 0}))
            return
        if len(body) < 3 or body[0] != 1 or len(body) != body[1] + 34:
            return self.close("bad hello")
        identity = body[2:2 + body[1]].decode("utf-8", errors="replace")
        self.psk = self.keys.get(identity)
        if self.psk is None:
            return self.close("unknown phone")
        phone_public = body[-32:]
        mac_public = raw_public(self.ephemeral)
        self.write_frame(mac_public)
        if not self.derive(phone_public, phone_public, mac_public):
            return self.close("key exchange")

    def open(self, body):
        try:
            plaintext = ChaCha20Poly1305(self.receive_key).decrypt(nonce(self.opened), body, None)
        except (InvalidTag, ValueError):
            return self.close("bad key")
        self.opened += 1
        first = self.opened == 1
        if first and not self.is_phone:
            self.seal(encode({"type": "hello", "name": "", "until": 0}))
            emit("ready")
        message = decode(plaintext)
        if message is None:
            emit("undecodable", plaintext=b64(plaintext))
        else:
            emit("message", message=message)
        if first and self.is_phone:
            emit("ready")


def main():
    peer = None
    for line in sys.stdin:
        if not line.strip():
            continue
        command = json.loads(line)
        op = command["op"]
        if op == "connect":
            psk = pairing_key(command["code"]) if "code" in command else base64.b64decode(command["key"])
            sock = socket.create_connection((command.get("host", "127.0.0.1"), command["port"]))
            sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            peer = Peer(sock, True, psk=psk, identity=command["identity"])
            threading.Thread(target=peer.run, daemon=True).start()
        elif op == "listen":
            keys = {identity: base64.b64decode(key) for identity, key in command["keys"].items()}
            server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
            server.bind(("127.0.0.1", 0))
            server.listen(1)
            emit("listening", port=server.getsockname()[1])

            def accept(server=server, keys=keys):
                nonlocal peer
                sock, _ = server.accept()
                server.close()
                peer = Peer(sock, False, keys=keys)
                peer.run()

            threading.Thread(target=accept, daemon=True).start()
        elif op == "send":
            peer.seal(encode(command["message"]))
        elif op == "seal":
            peer.seal(base64.b64decode(command["plaintext"]))
        elif op == "frame":
            peer.write_frame(base64.b64decode(command["body"]))
        elif op == "bytes":
            peer.write(base64.b64decode(command["data"]))
        elif op == "replay":
            peer.write(peer.last_sealed)
        elif op == "close":
            peer.close("closed")


if __name__ == "__main__":
    main()
