"""Loopback remoting gateway for the NetConnection tests and examples, written from the
remoting packet's description. The streaming test server serves it on its tunnel port at
"/gateway": a POST whose body is a remoting packet is answered with one.

Services (the message's target; the value is the Array of the call's arguments):
  add a b         onResult a + b
  echo v          onResult v
  fail            onStatus {level "error", code "Gateway.Failed", description}
  whoami          onResult the value of the request's "user" header (null without one)
  mustUnderstand  the reply carries a header "noSuchHandler" with mustUnderstand 1, then
                  an onResult of "unreached"
  badVersion      the whole reply has version 1
  empty           the whole reply is four bytes: a version and no header count after it
  truncated       onResult "cut short", and the whole reply ends three bytes early (within
                  the last message's value)
  callClient n    the reply calls the connection object's method n (target without "/")
                  with the arguments that follow
anything else     onStatus {level "error", code "Gateway.NoSuchService"}
Every reply also carries the header "served" (a number: the packet's message count).
"""
import struct


def _reader(module, data):
    return module.ZdeReader(data)


def handle(module, body):
    """The reply packet for a request packet; module is the streaming server's (its ZDE
    reader and writer)."""
    r = _reader(module, body)
    version = r.u16()
    headers = {}
    for _ in range(r.u16()):
        name = r.string()
        r.u8()
        r.u32()
        headers[name] = module.plain(r.value())
    calls = []
    for _ in range(r.u16()):
        target = r.string()
        response = r.string()
        r.u32()
        calls.append((target, response, module.plain(r.value())))
    module.log("gateway", {"version": version, "headers": headers, "calls": [[t, s, a] for t, s, a in calls]})

    reply_version = 0
    cut = 0
    reply_headers = [("served", 0, float(len(calls)))]
    messages = []
    for target, response, args in calls:
        args = args if isinstance(args, list) else []
        if target == "add":
            messages.append((response + "/onResult", float(args[0]) + float(args[1])))
        elif target == "echo":
            messages.append((response + "/onResult", args[0] if args else None))
        elif target == "fail":
            messages.append((response + "/onStatus", {"level": "error", "code": "Gateway.Failed",
                                                      "description": "the service failed on purpose"}))
        elif target == "whoami":
            messages.append((response + "/onResult", headers.get("user")))
        elif target == "mustUnderstand":
            reply_headers.append(("noSuchHandler", 1, "x"))
            messages.append((response + "/onResult", "unreached"))
        elif target == "badVersion":
            reply_version = 1
        elif target == "empty":
            return bytes(4)
        elif target == "truncated":
            messages.append((response + "/onResult", "cut short"))
            cut = 3
        elif target == "callClient" and args:
            messages.append((str(args[0]), list(args[1:])))
        else:
            messages.append((response + "/onStatus", {"level": "error", "code": "Gateway.NoSuchService"}))

    out = bytearray(struct.pack(">HH", reply_version, len(reply_headers)))
    for name, must, value in reply_headers:
        data = module.zde_values(value)
        module.zde_string(name, out)
        out += struct.pack(">BI", must, len(data)) + data
    out += struct.pack(">H", len(messages))
    for target, value in messages:
        data = module.zde_values(value)
        module.zde_string(target, out)
        module.zde_string("null", out)
        out += struct.pack(">I", len(data)) + data
    return bytes(out[:len(out) - cut])
