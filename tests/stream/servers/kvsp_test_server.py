#!/usr/bin/python3
"""Loopback streaming server for the streaming connection's tests, written from the
protocol's description (handshake, chunks, control messages, commands, shared objects,
the HTTP tunnel and proxy discovery), independent of the player's own code.

Started with a scratch FOLDER; binds only 127.0.0.1, prints one JSON line with its ports, then serves until its standard
input closes or it is killed:

  kvsp          the streaming server
  bad_version   answers the handshake with version byte 6
  old_version   answers the handshake with version byte 2
  silent        accepts connections and never answers
  refused       a port nobody listens on
  tunnel_tls    the same tunnel endpoint over TLS (FOLDER/tls/ca.pem is its authority)
  tunnel        HTTP: the tunnel endpoint ("/open/1", "/send", "/idle", "/close") in front of
                the streaming server, the remoting gateway at "/gateway"
                (remoting_gateway.py), and the control paths below
  discovery     UDP: answers proxy-discovery requests as the mode says

Control paths of the tunnel port:
  GET /crossdomain.xml a policy file that admits every domain (the gateway's calls)
  GET /__log           what the servers saw, as JSON
  GET /__published     the sound and video messages clients published, one a line:
                       "type stream timestamp hexpayload"
  GET /__mode?k=v&...  changes the mode: poll=N (the tunnel's poll byte), tunnelid=TEXT
                       (the id "/open/1" answers, "" for an empty line), discovery=JSON (a
                       list of replies: {"host","port","affinity","wait","xid","vendor",
                       "type","pairs"}), stall_tunnel=1 (tunnel answers never come)
  GET /__reset         clears the log and the modes

Connect: the application name (the command object's "app") picks the behaviour:
  reject            "_error" with NetConnection.Connect.Rejected
  closeonconnect    the connection is closed without an answer
  stall             nothing is ever answered
  bandwidth/N       a peer bandwidth of N (hard limit) before the answer
  anything else     "_result" with NetConnection.Connect.Success, after a window size and
                    a peer bandwidth of 2,500,000

Calls of the client (command name, then the arguments):
  echo ...          "_result" with the arguments
  add a b           "_result" with a + b
  fail              "_error" with NetConnection.Call.Failed
  createStream      "_result" with a new stream id
  callClient name args...   the server calls the client's method (id 900), keeps its reply
  callClientAs id name args...   the same with the transaction id given
  floodCommands n size [sid]   n calls of the client's onFlood (id 0) with a text of size
                    bytes at once (on stream sid when given), then "_result" with true;
                    "flood_sent" is logged once the socket took them all
  lastClientReply   "_result" with the client's last reply [name, values...]
  ping value        a ping request with that u32; pongs are logged
  streamData id n   n data messages and one audio and one video message for stream id
  sequence          data messages on channel 9 using every header kind, extended timestamps
                    and a chunk size change in the middle of a message, then "_result"
                    with the list of [timestamp, length] it sent
  fault mode        damaged (an unknown control type), chunk0 (chunk size 0), oversize (a
                    header announcing 10,485,761 bytes), shortcontrol (a window size of
                    two bytes), maxsize (a data message of exactly 10,485,760 bytes), drop
                    (close), stall (stop answering, keep the connection)
Data messages (type 18) come back unchanged, on the same stream id.

Streams (commands on a stream id made by createStream): play name [start [len [reset]]]
plays FOLDER/streams/NAME.kvd (the tags of the file as audio, video and data messages of
the stream, from the key frame at or before start): stream begin, NetStream.Play.Reset
(unless reset is false) and NetStream.Play.Start, the "recorded" event (not for names
that begin with "live_"), the messages, then stream end and NetStream.Play.Stop; a
missing file gives NetStream.Play.StreamNotFound. pause flag time: NetStream.Pause.Notify,
or on resuming stream begin, NetStream.Unpause.Notify and the messages from time. seek ms:
stream begin, NetStream.Seek.Notify, NetStream.Play.Start and the messages from ms.
publish name: NetStream.Publish.Start, or NetStream.Publish.BadName for "taken".
closeStream, deleteStream, receiveAudio, receiveVideo: logged. The client's buffer
lengths (user-control event 3) are logged as "buffer_length".
  streamCall id name callid args...   the server calls the stream's method
  streamFault id    damaged and odd messages on the stream, then "Test.Faults.Done"
  streamFlood id n size   n key frames of size bytes on the stream at once, then
                    "Test.Flood.Done"
Shared objects (type 19): use, release, change, send and delete events, with the changes
sent on to every other client of the object.
"""
import json
import os
import random
import socket
import socketserver
import struct
import sys
import threading
import time
import urllib.parse
import http.server

sys.dont_write_bytecode = True  # nothing is written into the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
import test_tls  # noqa: E402
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import remoting_gateway  # noqa: E402

HOST = "127.0.0.1"
LOCK = threading.Lock()
FOLDER = [""]
LOG = {}
PUBLISHED = []
MODE = {}
VENDOR_CLASS = b"Kestravoni Vexil Proxy Auto-Discovery"
MAX_MESSAGE = 10485760


def log(key, value):
    with LOCK:
        LOG.setdefault(key, []).append(value)


def socket_drained(sock):
    """Whether nothing sent on the loopback socket waits in either end's kernel queues (the
    peer's program has read all of it)."""
    try:
        here = sock.getsockname()[1]
        there = sock.getpeername()[1]
    except OSError:
        return True
    for table in ("/proc/net/tcp", "/proc/net/tcp6"):
        try:
            with open(table) as f:
                lines = f.readlines()[1:]
        except OSError:
            continue
        for line in lines:
            fields = line.split()
            local = int(fields[1].rsplit(":", 1)[1], 16)
            remote = int(fields[2].rsplit(":", 1)[1], 16)
            tx, rx = (int(v, 16) for v in fields[4].split(":"))
            if (local, remote) == (here, there) and tx != 0:
                return False
            if (local, remote) == (there, here) and rx != 0:
                return False
    return True


def reset():
    with LOCK:
        LOG.clear()
        PUBLISHED.clear()
        MODE.clear()
        MODE.update({"poll": 1, "tunnelid": None, "discovery": [], "stall_tunnel": False})


reset()


def record_published(m):
    with LOCK:
        PUBLISHED.append("%d %d %d %s" % (m.type, m.stream_id, m.timestamp, m.payload.hex()))


def now_ms():
    return int(time.monotonic() * 1000) & 0x7FFFFFFF


# ---------------------------------------------------------------------------------------
# ZDE values: numbers are floats, text is str, None is null, UNDEFINED, dicts are objects
# (EcmaArray for marker 8, typed objects carry their class name as "__class"), lists are
# strict arrays.

class Undefined:
    def __repr__(self):
        return "undefined"


UNDEFINED = Undefined()


class EcmaArray(dict):
    pass


def zde_string(text, out):
    data = text.encode("utf-8")
    out += struct.pack(">H", len(data)) + data


def zde_write(value, out):
    if value is None:
        out.append(5)
    elif value is UNDEFINED:
        out.append(6)
    elif isinstance(value, bool):
        out += bytes([1, 1 if value else 0])
    elif isinstance(value, (int, float)):
        out.append(0)
        out += struct.pack(">d", float(value))
    elif isinstance(value, str):
        data = value.encode("utf-8")
        if len(data) < 65536:
            out.append(2)
            out += struct.pack(">H", len(data)) + data
        else:
            out.append(12)
            out += struct.pack(">I", len(data)) + data
    elif isinstance(value, list):
        out.append(10)
        out += struct.pack(">I", len(value))
        for v in value:
            zde_write(v, out)
    elif isinstance(value, dict) and "__class" in value:
        # A typed object read earlier goes back with its class name.
        out.append(16)
        zde_string(str(value["__class"]), out)
        for k, v in value.items():
            if k != "__class":
                zde_string(str(k), out)
                zde_write(v, out)
        out += b"\x00\x00\x09"
    elif isinstance(value, dict):
        if isinstance(value, EcmaArray):
            out.append(8)
            out += struct.pack(">I", len(value))
        else:
            out.append(3)
        for k, v in value.items():
            zde_string(str(k), out)
            zde_write(v, out)
        out += b"\x00\x00\x09"
    else:
        raise TypeError("no ZDE form for %r" % (value,))


def zde_values(*values):
    out = bytearray()
    for v in values:
        zde_write(v, out)
    return bytes(out)


class ZdeReader:
    def __init__(self, data, pos=0):
        self.data = data
        self.pos = pos
        self.refs = []

    def more(self):
        return self.pos < len(self.data)

    def take(self, n):
        if self.pos + n > len(self.data):
            raise ValueError("ZDE value passes the end")
        b = self.data[self.pos:self.pos + n]
        self.pos += n
        return b

    def u8(self):
        return self.take(1)[0]

    def u16(self):
        return struct.unpack(">H", self.take(2))[0]

    def u32(self):
        return struct.unpack(">I", self.take(4))[0]

    def string(self):
        return self.take(self.u16()).decode("utf-8", "replace")

    def members(self, target):
        while True:
            name = self.string()
            if name == "" and self.data[self.pos:self.pos + 1] == b"\x09":
                self.pos += 1
                return target
            target[name] = self.value()

    def value(self):
        marker = self.u8()
        if marker == 0:
            return struct.unpack(">d", self.take(8))[0]
        if marker == 1:
            return self.u8() != 0
        if marker in (2, 4):
            return self.string()
        if marker == 3:
            obj = {}
            self.refs.append(obj)
            return self.members(obj)
        if marker == 5:
            return None
        if marker in (6, 13):
            return UNDEFINED
        if marker == 7:
            index = self.u16()
            return self.refs[index] if index < len(self.refs) else UNDEFINED
        if marker == 8:
            self.u32()
            obj = EcmaArray()
            self.refs.append(obj)
            return self.members(obj)
        if marker == 10:
            items = []
            self.refs.append(items)
            for _ in range(self.u32()):
                items.append(self.value())
            return items
        if marker == 11:
            ms = struct.unpack(">d", self.take(8))[0]
            self.take(2)
            return {"__date": ms}
        if marker in (12, 15):
            return self.take(self.u32()).decode("utf-8", "replace")
        if marker == 16:
            obj = {"__class": self.string()}
            self.refs.append(obj)
            return self.members(obj)
        raise ValueError("unknown ZDE marker %d" % marker)


def plain(value):
    """A decoded value as JSON for the log."""
    if value is UNDEFINED:
        return "<undefined>"
    if isinstance(value, dict):
        return {k: plain(v) for k, v in value.items()}
    if isinstance(value, list):
        return [plain(v) for v in value]
    return value


# ---------------------------------------------------------------------------------------
# The chunk layer, server side.

class Message:
    def __init__(self, mtype, stream_id, timestamp, payload, channel=0):
        self.type = mtype
        self.stream_id = stream_id
        self.timestamp = timestamp
        self.payload = payload
        self.channel = channel


class InChannel:
    def __init__(self):
        self.ts_field = 0
        self.length = 0
        self.type = 0
        self.stream_id = 0
        self.extended = 0
        self.last_ts = 0
        self.partial = None


class ChunkParser:
    """Turns the client's chunk bytes back into messages."""

    def __init__(self):
        self.buf = bytearray()
        self.chunk_size = 128
        self.channels = {}

    def feed(self, data):
        self.buf += data
        out = []
        while True:
            m = self._one()
            if m is None:
                return out
            if m is not False:
                out.append(m)

    def _one(self):
        b = self.buf
        if not b:
            return None
        kind = b[0] >> 6
        field = b[0] & 63
        pos = 1
        if field == 0:
            if len(b) < 2:
                return None
            cid = 64 + b[1]
            pos = 2
        elif field == 1:
            if len(b) < 3:
                return None
            cid = 64 + b[1] + 256 * b[2]
            pos = 3
        else:
            cid = field
        hlen = (11, 7, 3, 0)[kind]
        if len(b) < pos + hlen:
            return None
        ch = self.channels.setdefault(cid, InChannel())
        h = b[pos:pos + hlen]
        ts_field = ch.ts_field
        length, mtype, stream_id = ch.length, ch.type, ch.stream_id
        if kind <= 2:
            ts_field = int.from_bytes(h[0:3], "big")
        if kind <= 1:
            length = int.from_bytes(h[3:6], "big")
            mtype = h[6]
        if kind == 0:
            stream_id = struct.unpack("<I", h[7:11])[0]
        pos += hlen
        extended = ch.extended
        if ts_field == 0xFFFFFF:
            if len(b) < pos + 4:
                return None
            extended = struct.unpack(">I", b[pos:pos + 4])[0]
            pos += 4
        starting = ch.partial is None
        if starting:
            total = length
        else:
            total = ch.partial.length_total
        done = 0 if starting else len(ch.partial.payload)
        piece = min(self.chunk_size, total - done)
        if len(b) < pos + piece:
            return None
        # The whole chunk is here: it takes effect.
        ch.ts_field, ch.length, ch.type, ch.stream_id, ch.extended = ts_field, length, mtype, stream_id, extended
        if starting:
            value = extended if ts_field == 0xFFFFFF else ts_field
            ch.last_ts = (value if kind == 0 else ch.last_ts + value) & 0xFFFFFFFF
            ch.partial = Message(mtype, stream_id & 0xFFFFFF, ch.last_ts, bytearray(), cid)
            ch.partial.length_total = length
        ch.partial.payload += b[pos:pos + piece]
        del b[:pos + piece]
        if len(ch.partial.payload) < ch.partial.length_total:
            return False
        m = ch.partial
        ch.partial = None
        m.payload = bytes(m.payload)
        if cid == 2 and m.type == 1 and len(m.payload) >= 4:
            self.chunk_size = struct.unpack(">I", m.payload[:4])[0] & 0x7FFFFFFF
            log("client_chunk_size", self.chunk_size)
        if cid == 2 and m.type == 2 and len(m.payload) >= 4:
            aborted = struct.unpack(">I", m.payload[:4])[0]
            log("client_abort", aborted)
            if aborted in self.channels:
                self.channels[aborted].partial = None
        return m


class OutChannel:
    def __init__(self):
        self.last = None  # (type, length, stream_id, timestamp, delta)


class ChunkEmitter:
    """Cuts the server's messages into chunks, with the shortest header allowed."""

    def __init__(self):
        self.chunk_size = 128
        self.channels = {}

    @staticmethod
    def basic(kind, cid):
        if cid < 64:
            return bytes([(kind << 6) | cid])
        if cid < 320:
            return bytes([kind << 6, cid - 64])
        return bytes([(kind << 6) | 1, (cid - 64) % 256, (cid - 64) // 256])

    @staticmethod
    def time_field(value):
        if value >= 0xFFFFFF:
            return b"\xff\xff\xff", struct.pack(">I", value)
        return value.to_bytes(3, "big"), b""

    def header(self, cid, mtype, stream_id, timestamp, length, kind=None):
        ch = self.channels.setdefault(cid, OutChannel())
        last = ch.last
        if kind is None:
            kind = 0
            if last and last[2] == stream_id and timestamp >= last[3]:
                delta = timestamp - last[3]
                if last[0] == mtype and last[1] == length:
                    kind = 3 if delta == last[4] else 2
                else:
                    kind = 1
        if kind == 0:
            field, ext = self.time_field(timestamp)
            head = field + length.to_bytes(3, "big") + bytes([mtype]) + struct.pack("<I", stream_id)
            delta = timestamp
        else:
            delta = (timestamp - last[3]) & 0xFFFFFFFF
            field, ext = self.time_field(delta)
            if kind == 1:
                head = field + length.to_bytes(3, "big") + bytes([mtype])
            elif kind == 2:
                head = field
            else:
                head = b""
                delta = last[4]
                field, ext = self.time_field(delta)
        ch.last = (mtype, length, stream_id, timestamp, delta)
        return kind, head, ext

    def message(self, cid, mtype, stream_id, timestamp, payload, kind=None, chunk_sizes=None):
        """The chunks of one message; chunk_sizes, when given, lists a chunk size for each
        chunk after the first (a set-chunk-size message goes in front of each change)."""
        kind, head, ext = self.header(cid, mtype, stream_id, timestamp, len(payload), kind)
        out = bytearray(self.basic(kind, cid) + head + ext)
        pos = 0
        first = True
        index = 0
        while first or pos < len(payload):
            if not first:
                if chunk_sizes and index < len(chunk_sizes) and chunk_sizes[index] != self.chunk_size:
                    out += self.control(1, struct.pack(">I", chunk_sizes[index]))
                    self.chunk_size = chunk_sizes[index]
                index += 1
                out += self.basic(3, cid) + ext
            piece = payload[pos:pos + self.chunk_size]
            out += piece
            pos += len(piece)
            first = False
        return bytes(out)

    def control(self, mtype, payload):
        return self.message(2, mtype, 0, 0, payload, kind=0)


# ---------------------------------------------------------------------------------------
# Shared objects, shared by every session.

class SharedObjectStore:
    def __init__(self):
        self.lock = threading.Lock()
        self.objects = {}  # (app, name) -> {"version", "data", "clients": set of sessions}


SHARED = SharedObjectStore()


def so_event(etype, data):
    return bytes([etype]) + struct.pack(">I", len(data)) + data


def so_name(name):
    data = name.encode("utf-8")
    return struct.pack(">H", len(data)) + data


def so_message(name, version, flags, server_value, events):
    return so_name(name) + struct.pack(">III", version, flags, server_value) + b"".join(events)


# ---------------------------------------------------------------------------------------
# One client of the streaming server, independent of how bytes travel.

class Session:
    def __init__(self, send, close, label):
        self.send_bytes = send
        self.close_transport = close
        self.label = label
        self.stage = "c0c1"
        self.inbuf = bytearray()
        self.parser = ChunkParser()
        self.emitter = ChunkEmitter()
        self.s1 = None
        self.received = 0
        self.acked = 0
        self.window = 2500000
        self.app = None
        self.stalled = False
        self.next_stream = 1
        self.client_reply = None
        self.shared = set()
        self.out_lock = threading.Lock()

    def out(self, data):
        if not self.stalled:
            with self.out_lock:
                self.send_bytes(data)

    def command(self, name, tid, obj, *args, stream_id=0):
        self.out(self.emitter.message(3, 20, stream_id, now_ms(), zde_values(name, float(tid), obj, *args)))

    def feed(self, data):
        if self.stalled:
            return
        self.received += len(data)
        self.inbuf += data
        if self.stage == "c0c1":
            if len(self.inbuf) < 1537:
                return
            version = self.inbuf[0]
            c1 = bytes(self.inbuf[1:1537])
            del self.inbuf[:1537]
            log("handshake", {"label": self.label, "version": version})
            self.s1 = struct.pack(">I", now_ms()) + b"\0\0\0\0" + bytes(random.getrandbits(8) for _ in range(1528))
            self.out(bytes([3]) + self.s1 + c1)
            self.stage = "c2"
        if self.stage == "c2":
            if len(self.inbuf) < 1536:
                return
            c2 = bytes(self.inbuf[:1536])
            del self.inbuf[:1536]
            log("c2_echoes_s1", c2[:4] == self.s1[:4] and c2[8:] == self.s1[8:])
            self.stage = "chunks"
        if self.stage == "chunks" and self.inbuf:
            data = bytes(self.inbuf)
            self.inbuf.clear()
            for m in self.parser.feed(data):
                self.handle(m)
                if self.stalled:
                    return
            if self.received - self.acked > self.window // 2:
                self.acked = self.received
                self.out(self.emitter.control(3, struct.pack(">I", self.received & 0xFFFFFFFF)))

    # ---- messages ----

    def handle(self, m):
        if m.channel == 2:
            if m.type == 3:
                log("client_ack", struct.unpack(">I", m.payload[:4])[0])
            elif m.type == 4:
                event = struct.unpack(">H", m.payload[:2])[0]
                if event == 7:
                    log("pong", struct.unpack(">I", m.payload[2:6])[0])
                elif event == 3 and len(m.payload) >= 10:
                    sid, ms = struct.unpack(">II", m.payload[2:10])
                    log("buffer_length", {"stream": sid, "ms": ms})
            elif m.type == 5:
                log("client_window", struct.unpack(">I", m.payload[:4])[0])
            return
        if m.type == 20:
            self.handle_command(m)
        elif m.type == 18:
            self.out(self.emitter.message(4, 18, m.stream_id, m.timestamp, m.payload))
        elif m.type == 19:
            self.handle_shared(m)
        elif m.type in (8, 9):
            record_published(m)
        else:
            log("other_message", {"type": m.type, "stream": m.stream_id, "length": len(m.payload)})

    def handle_command(self, m):
        reader = ZdeReader(m.payload)
        values = []
        try:
            while reader.more():
                values.append(reader.value())
        except ValueError as e:
            log("bad_command", str(e))
            return
        if len(values) < 3 or not isinstance(values[0], str):
            log("bad_command", plain(values))
            return
        name, tid, args = values[0], values[1], values[3:]
        log("command", {"name": name, "id": plain(tid), "object": plain(values[2]), "args": plain(args),
                        "stream": m.stream_id})
        if name == "connect":
            return self.handle_connect(tid, values[2] if isinstance(values[2], dict) else {})
        if self.app is None:
            return
        if name.lower() in ("_result", "_error"):
            self.client_reply = [name] + [plain(v) for v in args]
            return
        if m.stream_id != 0:
            return self.handle_stream_command(m.stream_id, name, args)
        if name == "echo":
            self.command("_result", tid, None, *args)
        elif name == "add":
            self.command("_result", tid, None, float(args[0]) + float(args[1]))
        elif name == "fail":
            self.command("_error", tid, None, {"code": "NetConnection.Call.Failed", "level": "error"})
        elif name == "createStream":
            stream_id = self.next_stream
            self.next_stream += 1
            self.command("_result", tid, None, float(stream_id))
        elif name == "callClient":
            self.command(args[0], 900, None, *args[1:])
        elif name == "callClientAs":
            self.command(args[1], int(args[0]), None, *args[2:])
        elif name == "floodCommands":
            text = "x" * int(args[1])
            sid = int(args[2]) if len(args) > 2 else 0
            for i in range(int(args[0])):
                self.command("onFlood", 0, None, text, stream_id=sid)
            log("flood_sent", [int(args[0]), sid])
            self.command("_result", tid, None, True)
        elif name == "lastClientReply":
            self.command("_result", tid, None, self.client_reply)
        elif name == "ping":
            self.out(self.emitter.control(4, struct.pack(">HI", 6, int(args[0]))))
            self.command("_result", tid, None, True)
        elif name == "streamData":
            stream_id, count = int(args[0]), int(args[1])
            for i in range(count):
                self.out(self.emitter.message(5, 18, stream_id, i * 10, zde_values("onData", float(i))))
            self.out(self.emitter.message(6, 8, stream_id, 0, b"\x2a" * 20))
            self.out(self.emitter.message(7, 9, stream_id, 0, b"\x12" * 30))
            self.command("_result", tid, None, True)
        elif name == "sequence":
            self.send_sequence(tid)
        elif name == "streamCall":
            self.command(args[1], args[2], None, *args[3:], stream_id=int(args[0]))
        elif name == "streamFault":
            self.stream_fault(int(args[0]))
        elif name == "streamFlood":
            self.stream_flood(int(args[0]), int(args[1]), int(args[2]))
        elif name == "fault":
            self.fault(args[0] if args else "")
        else:
            self.command("_error", tid, None, {"code": "NetConnection.Call.Failed", "level": "error"})

    def handle_connect(self, tid, obj):
        app = str(obj.get("app", ""))
        log("connect", {"label": self.label, "app": app, "object": plain(obj)})
        if app == "reject":
            self.command("_error", tid, None, {"code": "NetConnection.Connect.Rejected", "level": "error",
                                               "description": "Rejected by the test server."})
            return
        if app == "closeonconnect":
            self.close_transport()
            return
        if app == "stall":
            self.stalled = True
            return
        bandwidth = 2500000
        if app.startswith("bandwidth/"):
            bandwidth = int(app.split("/", 1)[1])
        self.out(self.emitter.control(5, struct.pack(">I", 2500000)))
        self.out(self.emitter.control(6, struct.pack(">IB", bandwidth, 0 if app.startswith("bandwidth/") else 2)))
        self.app = app
        self.command("_result", tid, {"serverVer": "test/1,0"},
                     {"code": "NetConnection.Connect.Success", "level": "status",
                      "description": "Connection succeeded."})

    # ---- streams ----

    def stream_status(self, sid, code, level="status", **extra):
        info = {"code": code, "level": level}
        info.update(extra)
        self.command("onStatus", 0, None, info, stream_id=sid)

    def stream_event(self, sid, event):
        self.out(self.emitter.control(4, struct.pack(">HI", event, sid)))

    def stream_tags(self, name):
        path = os.path.join(FOLDER[0], "streams", os.path.basename(name) + ".kvd")
        try:
            with open(path, "rb") as f:
                data = f.read()
        except OSError:
            return None
        if data[:3] != b"KVD" or len(data) < 9:
            return None
        pos = struct.unpack(">I", data[5:9])[0] + 4
        tags = []
        while pos + 11 <= len(data):
            length = int.from_bytes(data[pos + 1:pos + 4], "big")
            ts = int.from_bytes(data[pos + 4:pos + 7], "big") | data[pos + 7] << 24
            payload = data[pos + 11:pos + 11 + length]
            if len(payload) < length:
                break
            tags.append((data[pos], ts, payload))
            pos += 11 + length + 4
        return tags

    def send_tags(self, sid, tags, start):
        key = 0
        for mtype, ts, payload in tags:
            if mtype == 9 and payload and payload[0] >> 4 == 1 and ts <= start:
                key = ts
        out = bytearray()
        for mtype, ts, payload in tags:
            if ts >= key:
                out += self.emitter.message(8, mtype, sid, ts, payload)
        self.out(bytes(out))

    def handle_stream_command(self, sid, name, args):
        streams = self.__dict__.setdefault("streams", {})
        state = streams.setdefault(sid, {"tags": None, "paused": False, "live": False})
        if name == "play":
            stream = args[0] if args else None
            if stream is False or not isinstance(stream, str):
                state["tags"] = None
                return
            tags = self.stream_tags(stream)
            if tags is None:
                self.stream_status(sid, "NetStream.Play.StreamNotFound", "error", details=stream)
                return
            start = args[1] if len(args) > 1 and isinstance(args[1], float) and args[1] >= 0 else 0
            reset = not (len(args) > 3 and args[3] is False)
            state.update(tags=tags, paused=False, live=stream.startswith("live_"))
            self.stream_event(sid, 0)
            if reset:
                self.stream_status(sid, "NetStream.Play.Reset", details=stream)
            self.stream_status(sid, "NetStream.Play.Start", details=stream)
            if not state["live"]:
                self.stream_event(sid, 4)
            self.send_tags(sid, tags, start)
            if not state["live"]:
                self.stream_event(sid, 1)
            self.stream_status(sid, "NetStream.Play.Stop", details=stream)
        elif name == "pause":
            flag = args[0] if args and isinstance(args[0], bool) else not state["paused"]
            at = args[1] if len(args) > 1 and isinstance(args[1], float) else 0
            state["paused"] = flag
            if flag:
                self.stream_status(sid, "NetStream.Pause.Notify")
            elif state["tags"] is not None:
                self.stream_event(sid, 0)
                self.stream_status(sid, "NetStream.Unpause.Notify")
                self.send_tags(sid, state["tags"], at)
        elif name == "seek":
            at = args[0] if args and isinstance(args[0], float) else 0
            if state["tags"] is None:
                return
            self.stream_event(sid, 0)
            self.stream_status(sid, "NetStream.Seek.Notify")
            self.stream_status(sid, "NetStream.Play.Start")
            self.send_tags(sid, state["tags"], at)
        elif name == "publish":
            stream = args[0] if args else None
            if stream is False:
                return
            if stream == "taken":
                self.stream_status(sid, "NetStream.Publish.BadName", "error", details=stream)
            else:
                self.stream_status(sid, "NetStream.Publish.Start", details=stream)

    def stream_fault(self, sid):
        log("fault", "stream")
        bad = [
            (9, 0, b""),                                  # a frame without data
            (9, 10, bytes([0x33]) + b"\x01" * 20),        # an inter frame before any key frame
            (9, 20, bytes([0x13]) + b"\xff" * 40),        # a key frame that decodes to nothing
            (9, 25, bytes([0x13, 0x00])),                  # a key frame cut short
            (9, 27, bytes([0x1F]) + b"\x00" * 8),         # a codec nobody knows
            (18, 30, b"\x02\xff\xffab"),                  # a data message whose name passes the end
            (18, 31, zde_values("play", "elsewhere")),     # a data message naming the stream's own method
            (18, 32, b"\x11\x22\x33"),                    # unknown value markers
            (20, 33, b"\x02\x00\x05abc"),                 # a damaged command
            (20, 34, zde_values("onStatus", 0.0)),         # a command of two values
            (20, 35, zde_values("onStatus", 0.0, None, "not an object")),
            (8, 36, b""),                                  # sound without data
            (15, 37, b"\x00" * 16),                       # a type nobody reads
            (18, 0xFFFFFFF0, zde_values("onLate", 1.0)),   # a data message from the far future
            (9, 40, bytes([0x13]) + bytes(range(256)) * 8192),  # a 2 MB key frame of noise
        ]
        out = bytearray()
        for mtype, ts, payload in bad:
            out += self.emitter.message(8, mtype, sid, ts, payload)
        out += self.emitter.control(4, struct.pack(">H", 0))  # an event cut short
        self.out(bytes(out))
        self.stream_status(sid, "Test.Faults.Done")

    def stream_flood(self, sid, count, size):
        """count key frames of size bytes, 100 ms apart, as fast as the socket takes them,
        then "Test.Flood.Done"."""
        log("flood", [sid, count, size])
        self.out(self.emitter.control(1, struct.pack(">I", 65536)))
        self.emitter.chunk_size = 65536
        frame = bytes([0x13]) + b"\x5a" * (size - 1)
        for i in range(count):
            self.out(self.emitter.message(8, 9, sid, i * 100, frame))
        self.stream_status(sid, "Test.Flood.Done")
        # Logged once the client's program has read every byte, so that a test can wait for
        # the whole flood to have arrived however busy the machine is.
        sock = getattr(self.send_bytes, "__self__", None)
        if isinstance(sock, socket.socket):
            deadline = time.monotonic() + 30
            while not socket_drained(sock) and time.monotonic() < deadline:
                time.sleep(0.005)
        log("flood_done", [sid, count])

    def send_sequence(self, tid):
        """Data messages on channel 9 with every header kind: 0 absolute, 1 with a new length,
        2 with a new delta, 3 repeating everything, an extended timestamp, and one message
        whose chunk size changes after its first chunk."""
        sent = []
        out = bytearray()

        def data(ts, length, kind, chunk_sizes=None):
            payload = bytes((i * 13 + length) & 0xFF for i in range(length))
            out.extend(self.emitter.message(9, 18, 0, ts, payload, kind=kind, chunk_sizes=chunk_sizes))
            sent.append([float(ts), float(length)])

        data(1000, 300, 0)
        data(1040, 50, 1)
        data(1100, 50, 2)
        data(1160, 50, 3)
        data(0x1000000 + 5, 200, 0)  # extended timestamp, absolute
        data(0x1000000 + 5 + 0x1000000, 40, 1)  # extended delta
        data(0x2000100, 700, 0, chunk_sizes=[300, 300])  # 128, then 300-byte chunks
        data(0x2000200, 700, 2)
        self.out(bytes(out))
        self.command("_result", tid, None, sent)

    def fault(self, mode):
        log("fault", mode)
        if mode == "damaged":
            self.out(self.emitter.control(7, b"\0\0\0\0"))
        elif mode == "chunk0":
            self.out(self.emitter.control(1, b"\0\0\0\0"))
            self.out(self.emitter.message(3, 18, 0, 0, b"x" * 10))
        elif mode == "oversize":
            self.out(bytes([0x03]) + b"\0\0\0" + (MAX_MESSAGE + 1).to_bytes(3, "big") + b"\x12\0\0\0\0" + b"x" * 128)
        elif mode == "shortcontrol":
            self.out(bytes([0x02]) + b"\0\0\0" + b"\0\0\x02" + b"\x05\0\0\0\0" + b"\0\0")
        elif mode == "maxsize":
            self.out(self.emitter.control(1, struct.pack(">I", 65536)))
            self.emitter.chunk_size = 65536
            self.out(self.emitter.message(3, 18, 0, 0, b"\x5a" * MAX_MESSAGE))
        elif mode == "drop":
            self.close_transport()
        elif mode == "stall":
            self.stalled = True

    # ---- shared objects ----

    def handle_shared(self, m):
        r = ZdeReader(m.payload)
        try:
            name = r.string()
            version, flags, server_value = r.u32(), r.u32(), r.u32()
            events = []
            while r.more():
                etype = r.u8()
                length = r.u32()
                events.append((etype, r.take(length)))
        except ValueError as e:
            log("bad_shared", str(e))
            return
        key = (self.app, name.split("?", 1)[0])
        log("shared", {"name": name, "events": [e[0] for e in events]})
        with SHARED.lock:
            so = SHARED.objects.setdefault(key, {"version": 0, "data": {}, "clients": set()})
            for etype, data in events:
                if etype == 1:
                    so["clients"].add(self)
                    self.shared.add(key)
                    changes = [so_event(4, so_name(k) + zde_values(v)) for k, v in so["data"].items()]
                    self.send_shared(key[1], so, changes + [so_event(11, b"")])
                elif etype == 2:
                    so["clients"].discard(self)
                    self.shared.discard(key)
                elif etype == 3:
                    er = ZdeReader(data)
                    member = er.string()
                    value = er.value()
                    so["data"][member] = value
                    so["version"] += 1
                    self.send_shared(key[1], so, [so_event(5, so_name(member))])
                    for other in list(so["clients"]):
                        if other is not self:
                            other.send_shared(key[1], so, [so_event(4, so_name(member) + zde_values(value))])
                elif etype == 10:
                    member = ZdeReader(data).string()
                    so["data"].pop(member, None)
                    so["version"] += 1
                    self.send_shared(key[1], so, [so_event(5, so_name(member))])
                    for other in list(so["clients"]):
                        if other is not self:
                            other.send_shared(key[1], so, [so_event(9, so_name(member))])
                elif etype == 6:
                    for client in list(so["clients"]):
                        client.send_shared(key[1], so, [so_event(6, data)])

    def send_shared(self, name, so, events):
        self.out(self.emitter.message(3, 19, 0, now_ms(), so_message(name, so["version"], 0, 0, events)))

    def closed(self):
        with SHARED.lock:
            for key in self.shared:
                so = SHARED.objects.get(key)
                if so:
                    so["clients"].discard(self)


# ---------------------------------------------------------------------------------------
# Transports.

class StreamHandler(socketserver.BaseRequestHandler):
    behaviour = "normal"

    def handle(self):
        conn = self.request
        conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        port = conn.getsockname()[1]
        log("tcp_connection", {"behaviour": self.behaviour, "port": port})
        if self.behaviour == "silent":
            while conn.recv(65536):
                pass
            return
        if self.behaviour in ("bad_version", "old_version"):
            data = b""
            while len(data) < 1537:
                more = conn.recv(65536)
                if not more:
                    return
                data += more
            version = 6 if self.behaviour == "bad_version" else 2
            conn.sendall(bytes([version]) + b"\0" * 3072)
            while conn.recv(65536):
                pass
            return
        closed = threading.Event()

        def close():
            closed.set()
            try:
                conn.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass

        session = Session(conn.sendall, close, "tcp")
        try:
            while not closed.is_set():
                data = conn.recv(65536)
                if not data:
                    break
                session.feed(data)
            if session.stalled:
                # Keep the connection open and read nothing more, as a server that hangs.
                closed.wait(120)
        except OSError:
            pass
        finally:
            session.closed()


def stream_server(behaviour):
    handler = type("Handler_" + behaviour, (StreamHandler,), {"behaviour": behaviour})
    server = socketserver.ThreadingTCPServer((HOST, 0), handler)
    server.daemon_threads = True
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


class TunnelSession:
    def __init__(self, tunnel_id):
        self.id = tunnel_id
        self.pending = bytearray()
        self.lock = threading.Lock()
        self.closed = False
        self.counters = []

        def send(data):
            with self.lock:
                self.pending += data

        def close():
            self.closed = True

        self.session = Session(send, close, "tunnel")

    def take(self):
        with self.lock:
            data = bytes(self.pending)
            self.pending.clear()
            return data


TUNNELS = {}
TUNNEL_COUNTER = [0]


class TunnelHandler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def answer(self, code, body, ctype="application/x-kxn"):
        self.send_response(code)
        self.send_header("Content-Type", ctype)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        url = urllib.parse.urlsplit(self.path)
        if url.path == "/__log":
            with LOCK:
                body = json.dumps(LOG).encode()
            return self.answer(200, body, "application/json")
        if url.path == "/__published":
            with LOCK:
                body = "".join(line + "\n" for line in PUBLISHED).encode()
            return self.answer(200, body, "text/plain")
        if url.path == "/crossdomain.xml":
            body = b'<cross-domain-policy><allow-access-from domain="*"/></cross-domain-policy>'
            return self.answer(200, body, "text/xml")
        if url.path == "/__reset":
            reset()
            return self.answer(200, b"ok", "text/plain")
        if url.path == "/__mode":
            query = urllib.parse.parse_qs(url.query, keep_blank_values=True)
            with LOCK:
                if "poll" in query:
                    MODE["poll"] = int(query["poll"][0])
                if "tunnelid" in query:
                    MODE["tunnelid"] = query["tunnelid"][0]
                if "discovery" in query:
                    MODE["discovery"] = json.loads(query["discovery"][0])
                if "stall_tunnel" in query:
                    MODE["stall_tunnel"] = query["stall_tunnel"][0] == "1"
            return self.answer(200, b"ok", "text/plain")
        self.answer(404, b"", "text/plain")

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0") or 0)
        body = self.rfile.read(length)
        if self.path == "/gateway":
            try:
                reply = remoting_gateway.handle(sys.modules[__name__], body)
            except (ValueError, IndexError, TypeError, struct.error) as e:
                log("bad_gateway", str(e))
                return self.answer(400, b"", "text/plain")
            return self.answer(200, reply, "application/x-zde")
        parts = self.path.split("/")
        log("tunnel_request", {"path": self.path, "content_type": self.headers.get("Content-Type", ""),
                               "agent": self.headers.get("User-Agent", ""), "length": len(body)})
        with LOCK:
            stall = MODE["stall_tunnel"]
            poll = MODE["poll"]
            fixed_id = MODE["tunnelid"]
        if stall:
            time.sleep(60)
            return
        if self.path == "/open/1":
            with LOCK:
                TUNNEL_COUNTER[0] += 1
                tunnel_id = fixed_id if fixed_id is not None else "t%d" % TUNNEL_COUNTER[0]
                TUNNELS[tunnel_id] = TunnelSession(tunnel_id)
            return self.answer(200, (tunnel_id + "\n").encode())
        if len(parts) != 4 or parts[1] not in ("send", "idle", "close"):
            return self.answer(404, b"")
        with LOCK:
            tunnel = TUNNELS.get(parts[2])
        if tunnel is None:
            return self.answer(404, b"")
        tunnel.counters.append(int(parts[3]))
        log("tunnel_counter", {"id": tunnel.id, "command": parts[1], "n": int(parts[3])})
        if parts[1] == "close":
            tunnel.session.closed()
            with LOCK:
                TUNNELS.pop(tunnel.id, None)
            return self.answer(200, b"")
        if parts[1] == "send":
            tunnel.session.feed(body)
        if tunnel.closed:
            return self.answer(404, b"")
        self.answer(200, bytes([poll]) + tunnel.take())


class TunnelServer(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True


# ---------------------------------------------------------------------------------------
# Proxy discovery.

def discovery_reply(request, spec):
    xid = request[4:8] if spec.get("xid", True) else bytes(4)
    fixed = bytearray(240)
    fixed[0] = 2
    fixed[4:8] = xid
    fixed[236:240] = b"\x63\x82\x53\x63"
    text = "tag=vpadresp;proxyinfo=%s:%d;wait=%d;affinity=%d" % (
        spec.get("host", HOST), spec["port"], spec.get("wait", 0), spec.get("affinity", 0))
    for k, v in spec.get("pairs", []):
        text += ";%s=%s" % (k, v)
    vendor = spec.get("vendor", VENDOR_CLASS.decode()).encode()
    options = bytes([43, len(text)]) + text.encode() + bytes([53, 1, spec.get("type", 5)])
    options += bytes([60, len(vendor)]) + vendor + b"\xff"
    return bytes(fixed) + options


def discovery_server():
    sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    sock.bind((HOST, 0))

    def serve():
        while True:
            data, sender = sock.recvfrom(2048)
            if len(data) == 1:
                log("discovery_ack", data[0])
                continue
            text = ""
            if len(data) > 240:
                pos = 240
                while pos + 1 < len(data):
                    tag = data[pos]
                    if tag in (0, 255):
                        pos += 1
                        continue
                    size = data[pos + 1]
                    if tag == 43:
                        text = data[pos + 2:pos + 2 + size].decode("latin-1")
                    pos += 2 + size
            log("discovery_request", {"length": len(data), "op": data[0], "vendor_text": text})
            with LOCK:
                replies = list(MODE["discovery"])
            for spec in replies:
                time.sleep(spec.get("delay", 0) / 1000.0)
                sock.sendto(discovery_reply(data, spec), sender)

    threading.Thread(target=serve, daemon=True).start()
    return sock


# ---------------------------------------------------------------------------------------

def main():
    FOLDER[0] = sys.argv[1]
    servers = {name: stream_server(name) for name in ("normal", "bad_version", "old_version", "silent")}
    tunnel = TunnelServer((HOST, 0), TunnelHandler)
    threading.Thread(target=tunnel.serve_forever, daemon=True).start()
    tunnel_tls = TunnelServer((HOST, 0), TunnelHandler)
    context = test_tls.server_context(os.path.join(sys.argv[1], "tls"))
    tunnel_tls.socket = context.wrap_socket(tunnel_tls.socket, server_side=True)
    threading.Thread(target=tunnel_tls.serve_forever, daemon=True).start()
    discovery = discovery_server()
    probe = socket.socket()
    probe.bind((HOST, 0))
    refused = probe.getsockname()[1]
    probe.close()
    ports = {
        "kvsp": servers["normal"].server_address[1],
        "bad_version": servers["bad_version"].server_address[1],
        "old_version": servers["old_version"].server_address[1],
        "silent": servers["silent"].server_address[1],
        "refused": refused,
        "tunnel": tunnel.server_address[1],
        "tunnel_tls": tunnel_tls.server_address[1],
        "discovery": discovery.getsockname()[1],
    }
    print(json.dumps(ports), flush=True)
    sys.stdin.read()


if __name__ == "__main__":
    main()
