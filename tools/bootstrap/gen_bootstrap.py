#!/usr/bin/env python3
"""Writes resources/movies/bootstrap.qasm and tests/script/native_class_table.tsv.

The declarations below are the one list of every built-in class, member binding and script
member that the bootstrap movie makes. The .qasm it writes is the readable movie source the
build assembles; the .tsv is the machine-readable binding table that the bootstrap test
compares `_global` with. Run it again after changing the list:
    python3 tools/bootstrap/gen_bootstrap.py
"""
import os

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
out = []
rows = []
made = set(["_global", "_global.Object", "_global.Object.prototype", "_global.Function",
            "_global.Function.prototype"])
label_counter = [0]


def emit(line, indent=1):
    out.append("  " * indent + line)


def comment(text):
    out.append("")
    out.append("  ; " + text)


def q(text):
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'


def push_path(path):
    parts = path.split(".")
    assert parts[0] == "_global"
    emit('push "_global"')
    emit("VarRead")
    for p in parts[1:]:
        emit("push " + q(p))
        emit("MemberRead")


def ensure(path):
    """Makes every missing object along a dotted path a new plain object."""
    parts = path.split(".")
    for i in range(2, len(parts) + 1):
        sub = ".".join(parts[:i])
        if sub not in made:
            push_path(".".join(parts[:i - 1]))
            emit("push " + q(parts[i - 1]) + " 0")
            emit("ObjectBuild")
            emit("MemberWrite")
            made.add(sub)


def split(path):
    i = path.rindex(".")
    return path[:i], path[i + 1:]


def hide_of(name):
    return {"6": 0x80, "7": 0x400, "8": 0x1000}.get(name[:1], 0)


def bare(name):
    return name[1:] if hide_of(name) else name


def call_registry(fn, args_pushed_last_first, count, keep=False):
    for item in args_pushed_last_first:
        if callable(item):
            item()
        else:
            emit("push " + item)
    emit("push %d %s" % (count, q(fn)))
    emit("FuncCall")
    if not keep:
        emit("Discard")


def set_native(path, cls, names, first):
    ensure(path)
    call_registry("ZSSetNative", [str(first), q(names), str(cls), lambda: push_path(path)], 4)
    index = first
    for n in names.split(","):
        rows.append((path, bare(n), "native", cls, index, hide_of(n)))
        index += 1


def set_accessor(path, cls, names, first):
    ensure(path)
    call_registry("ZSSetNativeAccessor", [str(first), q(names), str(cls), lambda: push_path(path)], 4)
    index = first
    for n in names.split(","):
        rows.append((path, bare(n), "accessor", cls, index, hide_of(n)))
        index += 2


def prop_flags(path, setmask, names=None, clear=None):
    args = []
    if clear is not None:
        args.append(str(clear))
    args.append(str(setmask))
    args.append("null" if names is None else q(names))
    args.append(lambda: push_path(path))
    call_registry("ZSSetPropFlags", args, len(args))


def native(path, cls, member, ctor=False):
    parent, name = split(path)
    ensure(parent)
    push_path(parent)
    emit("push " + q(name))
    emit("push %d %d 2 %s" % (member, cls, q("ZSconstructor" if ctor else "ZSnative")))
    emit("FuncCall")
    emit("MemberWrite")
    made.add(path)
    if ctor:
        made.add(path + ".prototype")
    rows.append((parent, name, "ctor" if ctor else "native", cls, member, 0))


def value(path, item):
    parent, name = split(path)
    ensure(parent)
    push_path(parent)
    emit("push " + q(name) + " " + item)
    emit("MemberWrite")
    rows.append((parent, name, "value", "", "", 0))


def obj(path):
    ensure(path)
    rows.append((split(path)[0], split(path)[1], "object", "", "", 0))


def copy(path, source):
    parent, name = split(path)
    ensure(parent)
    push_path(parent)
    emit("push " + q(name))
    push_path(source)
    emit("MemberWrite")


def script(path, params, body, kind="script", cls="", member=""):
    """A script function stored at path; body is a list of action lines."""
    parent, name = split(path)
    ensure(parent)
    push_path(parent)
    emit("push " + q(name))
    emit("FuncDefine \"\" " + " ".join(q(p) for p in params))
    for line in body:
        emit(line, 2)
    emit("end")
    emit("MemberWrite")
    made.add(path)
    made.add(path + ".prototype")
    rows.append((parent, name, kind, cls, member, 0))


def forward(cls, member):
    """Body of a script member that hands its this and arguments to a native."""
    return [
        'push "arguments"', "VarRead",
        'push "this"', "VarRead",
        "push 2",
        'push %d %d 2 "ZSnative"' % (member, cls), "FuncCall",
        'push "apply"', "MethodCall",
        "FuncReturn",
    ]


# ---- A small expression form for the script bodies: each helper returns action lines. ----
def newlabel(prefix):
    label_counter[0] += 1
    return "%s%d" % (prefix, label_counter[0])


def V(name):
    return ["push " + q(name), "VarRead"]


def S(text):
    return ["push " + q(text)]


def N(x):
    return ["push " + str(x)]


def L(item):
    """A literal push item: null, undefined, true, false."""
    return ["push " + item]


THIS = ["push \"this\"", "VarRead"]


def M(obj, name):
    return obj + ["push " + q(name), "MemberRead"]


def ME(obj, key):
    return obj + key + ["MemberRead"]


def pushed_args(args):
    out = []
    for a in reversed(args):
        out += a
    return out + ["push %d" % len(args)]


def CALL(name, *args):
    return pushed_args(args) + ["push " + q(name), "FuncCall"]


def MCALL(obj, name, *args):
    return pushed_args(args) + obj + ["push " + q(name), "MethodCall"]


def FCALL(fn, *args):
    """Calls a function value (no this object)."""
    return pushed_args(args) + fn + ["push undefined", "MethodCall"]


def NEW(name, *args):
    return pushed_args(args) + ["push " + q(name), "FuncConstruct"]


def NEWM(obj, name, *args):
    return pushed_args(args) + obj + ["push " + q(name), "MethodConstruct"]


def ZS(cls, member):
    return ['push %d %d 2 "ZSnative"' % (member, cls), "FuncCall"]


def NATIVE(cls, member, *args):
    """Calls native (cls, member) with the arguments; the native is looked up when it runs."""
    return FCALL(ZS(cls, member), *args)


def FUNC(params, body):
    return ["FuncDefine \"\" " + " ".join(q(p) for p in params)] + ["  " + x for x in body] + ["end"]


def OP(a, b, action):
    return a + b + [action]


def EQ(a, b):
    return OP(a, b, "ValueEqual")


def SEQ(a, b):
    return OP(a, b, "StrictEqual")


def NOT(a):
    return a + ["BoolNot"]


def AND(a, b):
    return OP(a, b, "BoolAnd")


def OR(a, b):
    return OP(a, b, "BoolOr")


def TYPEOF(a):
    return a + ["TypeName"]


def DISCARD(e):
    return e + ["Discard"]


def SETM(obj, name, value):
    return obj + ["push " + q(name)] + value + ["MemberWrite"]


def SETME(obj, key, value):
    return obj + key + value + ["MemberWrite"]


def LOCAL(name, value):
    return ["push " + q(name)] + value + ["LocalWrite"]


def RET(value):
    return value + ["FuncReturn"]


def IF(cond, then, otherwise=None):
    skip = newlabel("else")
    out = cond + ["BoolNot", "BranchIf " + skip] + then
    if otherwise:
        end = newlabel("endif")
        out += ["Branch " + end, skip + ":"] + otherwise + [end + ":"]
    else:
        out += [skip + ":"]
    return out


def WHILE(cond, body):
    top, end = newlabel("loop"), newlabel("done")
    return [top + ":"] + cond + ["BoolNot", "BranchIf " + end] + body + ["Branch " + top, end + ":"]


def FORIN(obj, name, body):
    """for (name in obj) body: the names come off the stack until its end mark (null or undefined)."""
    top, end = newlabel("names"), newlabel("named")
    return obj + ["EnumObject", top + ":", "RegStore 0", "push null", "ValueEqual", "BranchIf " + end] + \
        LOCAL(name, ["push reg:0"]) + body + ["Branch " + top, end + ":"]


def NONEMPTY(a):
    return AND(NOT(EQ(a, L("undefined"))), NOT(SEQ(a, S(""))))


def PROPFLAGS(obj, names, setmask):
    return DISCARD(CALL("ZSSetPropFlags", obj, S(names), N(setmask)))


def run(lines):
    for line in lines:
        emit(line)


def path_expr(path):
    parts = path.split(".")
    out = V("_global")
    for p in parts[1:]:
        out = M(out, p)
    return out


def define(path, params, body, kind="script", cls="", member=""):
    """A script function written in the expression form."""
    script(path, params, [x for x in body], kind, cls, member)


def script_native(path, cls, member):
    script(path, [], forward(cls, member), "script", cls, member)


def empty_class(path):
    script(path, [], [], "class")


def broadcaster(path):
    """ZsBroadcaster.initialize(path)."""
    push_path(path)
    emit("push 1")
    push_path("_global.ZsBroadcaster")
    emit('push "initialize"')
    emit("MethodCall")
    emit("Discard")


# ------------------------------------------------------------------------------------
out.append("; The bootstrap movie: declares every built-in script class to the engine.")
out.append("; Generated by tools/bootstrap/gen_bootstrap.py from its declaration list; edit that.")
out.append("; It runs once per security domain in the player's bootstrap level (kBootstrapLevel)")
out.append("; before `_global` is handed out. ZSnative, ZSconstructor, Object, Function, NaN and")
out.append("; Infinity exist already.")
out.append("movie version=8 rect=0,200,0,200 rate=12")
out.append("script")

comment("The registry built-ins first: everything below is declared through them.")
native("_global.ZSSetPropFlags", 1, 0)
native("_global.ZSSetNative", 4, 0)
native("_global.ZSSetNativeAccessor", 4, 1)

comment("Object and Function")
set_native("_global.Object.prototype", 101,
           "6watch,6unwatch,6addProperty,valueOf,toString,6hasOwnProperty,6isPrototypeOf,6isPropertyEnumerable", 0)
script("_global.Object.prototype.toLocaleString", [], [
    'push 0', 'push "this"', "VarRead", 'push "toString"', "MethodCall", "FuncReturn"])
native("_global.Object.registerClass", 101, 8)
prop_flags("_global.Object.prototype", 3)
prop_flags("_global.Object", 7)
set_native("_global.Function.prototype", 101, "6call,6apply", 10)
prop_flags("_global.Function.prototype", 3)

comment("ZsBroadcaster: listeners are kept in _listeners; broadcastMessage is native")
empty_class("_global.ZsBroadcaster")
native("_global.ZsBroadcaster.broadcastMessage", 101, 12)
# addListener(l): removes an earlier entry of l, appends l, returns true.
script("_global.ZsBroadcaster.addListener", ["listener"], [
    'push "listener"', "VarRead", "push 1", 'push "this"', "VarRead", 'push "removeListener"', "MethodCall",
    "Discard",
    'push "listener"', "VarRead", "push 1",
    'push "this"', "VarRead", 'push "_listeners"', "MemberRead",
    'push "push"', "MethodCall", "Discard",
    "push true", "FuncReturn"])
# removeListener(l): removes the first entry equal to l; true when one was removed.
script("_global.ZsBroadcaster.removeListener", ["listener"], [
    'push "list"', 'push "this"', "VarRead", 'push "_listeners"', "MemberRead", "LocalWrite",
    'push "i"', "push 0", "LocalWrite",
    "loop:",
    'push "i"', "VarRead", 'push "list"', "VarRead", 'push "length"', "MemberRead", "ValueLess",
    "BoolNot", "BranchIf done",
    'push "list"', "VarRead", 'push "i"', "VarRead", "MemberRead",
    'push "listener"', "VarRead", "ValueEqual", "BoolNot", "BranchIf next",
    "push 1", 'push "i"', "VarRead", "push 2", 'push "list"', "VarRead", 'push "splice"', "MethodCall",
    "Discard", "push true", "FuncReturn",
    "next:",
    'push "i"', 'push "i"', "VarRead", "Inc", "LocalWrite",
    "Branch loop",
    "done:",
    "push false", "FuncReturn"])
# initialize(o): gives o its own broadcastMessage, the two listener methods and _listeners.
script("_global.ZsBroadcaster.initialize", ["o"], [
    'push "o"', "VarRead", 'push "broadcastMessage"', 'push 12 101 2 "ZSnative"', "FuncCall", "MemberWrite",
    'push "o"', "VarRead", 'push "addListener"',
    'push "_global"', "VarRead", 'push "ZsBroadcaster"', "MemberRead", 'push "addListener"', "MemberRead",
    "MemberWrite",
    'push "o"', "VarRead", 'push "removeListener"',
    'push "_global"', "VarRead", 'push "ZsBroadcaster"', "MemberRead", 'push "removeListener"', "MemberRead",
    "MemberWrite",
    'push "o"', "VarRead", 'push "_listeners" 0', "ArrayBuild", "MemberWrite",
    'push 131 "broadcastMessage,addListener,removeListener,_listeners"', 'push "o"', "VarRead",
    'push 3 "ZSSetPropFlags"', "FuncCall", "Discard"])

comment("Global functions")
for i, n in enumerate(["escape", "unescape", "parseInt", "parseFloat", "trace"]):
    native("_global." + n, 100, i)
native("_global.isNaN", 200, 18)
native("_global.isFinite", 200, 19)
native("_global.setInterval", 250, 0)
native("_global.clearInterval", 250, 1)
copy("_global.clearTimeout", "_global.clearInterval")
rows.append(("_global", "clearTimeout", "native", 250, 1, 0))
native("_global.setTimeout", 250, 2)
native("_global.updateAfterEvent", 9, 0)
native("_global.showRedrawRegions", 1021, 1)
rows[-1] = ("_global", "showRedrawRegions", "undefined", "", "", 0)

comment("Number, Boolean, Math")
native("_global.Number", 106, 2, ctor=True)
set_native("_global.Number.prototype", 106, "valueOf,toString", 0)
prop_flags("_global.Number.prototype", 3)
for name, item in [("NaN", None), ("POSITIVE_INFINITY", None), ("NEGATIVE_INFINITY", None),
                   ("MIN_VALUE", "0"), ("MAX_VALUE", "double:1.7976931348623157e308")]:
    if item is None:
        push_path("_global.Number")
        emit("push " + q(name))
        if name == "NEGATIVE_INFINITY":
            emit("push 0")
            emit('push "Infinity"')
            emit("VarRead")
            emit("NumSubtract")
        else:
            emit('push "%s"' % ("NaN" if name == "NaN" else "Infinity"))
            emit("VarRead")
        emit("MemberWrite")
        rows.append(("_global.Number", name, "value", "", "", 0))
    else:
        value("_global.Number." + name, item)
prop_flags("_global.Number", 7)
native("_global.Boolean", 107, 2, ctor=True)
set_native("_global.Boolean.prototype", 107, "valueOf,toString", 0)
prop_flags("_global.Boolean.prototype", 3)
obj("_global.Math")
for name, v in [("E", "2.718281828459045"), ("LN10", "2.302585092994046"), ("LN2", "0.6931471805599453"),
                ("LOG10E", "0.4342944819032518"), ("LOG2E", "1.4426950408889634"), ("PI", "3.141592653589793"),
                ("SQRT1_2", "0.7071067811865476"), ("SQRT2", "1.4142135623730951")]:
    value("_global.Math." + name, "double:" + v)
set_native("_global.Math", 200, "abs,min,max,sin,cos,atan2,tan,exp,log,sqrt,round,random,floor,ceil,atan,asin,acos,pow", 0)
prop_flags("_global.Math", 7)

comment("String, Array, Date")
native("_global.String", 251, 0, ctor=True)
set_native("_global.String.prototype", 251,
           "valueOf,toString,toUpperCase,toLowerCase,charAt,charCodeAt,concat,indexOf,lastIndexOf,slice,substring,split,substr", 1)
native("_global.String.fromCharCode", 251, 14)
prop_flags("_global.String.prototype", 3)
prop_flags("_global.String", 3)
native("_global.Array", 252, 0, ctor=True)
set_native("_global.Array.prototype", 252, "push,pop,concat,shift,unshift,slice,join,splice,toString,sort,reverse,sortOn", 1)
prop_flags("_global.Array.prototype", 3)
for name, v in [("CASEINSENSITIVE", 1), ("DESCENDING", 2), ("UNIQUESORT", 4), ("RETURNINDEXEDARRAY", 8), ("NUMERIC", 16)]:
    value("_global.Array." + name, str(v))
native("_global.Date", 103, 256, ctor=True)
set_native("_global.Date.prototype", 103,
           "getFullYear,getYear,getMonth,getDate,getDay,getHours,getMinutes,getSeconds,getMilliseconds,setFullYear,"
           "setMonth,setDate,setHours,setMinutes,setSeconds,setMilliseconds,getTime,setTime,getTimezoneOffset,toString,setYear", 0)
set_native("_global.Date.prototype", 103,
           "getUTCFullYear,getUTCYear,getUTCMonth,getUTCDate,getUTCDay,getUTCHours,getUTCMinutes,getUTCSeconds,"
           "getUTCMilliseconds,setUTCFullYear,setUTCMonth,setUTCDate,setUTCHours,setUTCMinutes,setUTCSeconds,setUTCMilliseconds", 128)
copy("_global.Date.prototype.valueOf", "_global.Date.prototype.getTime")
rows.append(("_global.Date.prototype", "valueOf", "native", 103, 16, 0))
native("_global.Date.UTC", 103, 257)
prop_flags("_global.Date.prototype", 3)
prop_flags("_global.Date", 7)

comment("Input and stage singletons")
obj("_global.Mouse")
set_native("_global.Mouse", 5, "show,hide", 0)
broadcaster("_global.Mouse")
prop_flags("_global.Mouse", 7)
obj("_global.Key")
for name, v in [("ALT", 18), ("ENTER", 13), ("SPACE", 32), ("UP", 38), ("DOWN", 40), ("LEFT", 37), ("RIGHT", 39),
                ("PGUP", 33), ("PGDN", 34), ("HOME", 36), ("END", 35), ("TAB", 9), ("CONTROL", 17), ("SHIFT", 16),
                ("ESCAPE", 27), ("INSERT", 45), ("DELETEKEY", 46), ("BACKSPACE", 8), ("CAPSLOCK", 20)]:
    value("_global.Key." + name, str(v))
set_native("_global.Key", 800, "getAscii,getCode,isDown,isToggled,8isAccessible", 0)
broadcaster("_global.Key")
prop_flags("_global.Key", 7)
obj("_global.Selection")
set_native("_global.Selection", 600, "getBeginIndex,getEndIndex,getCaretIndex,getFocus,setFocus,setSelection", 0)
broadcaster("_global.Selection")
prop_flags("_global.Selection", 7)
obj("_global.Stage")
set_accessor("_global.Stage", 666, "scaleMode,align,width,height,showMenu", 1)
broadcaster("_global.Stage")
obj("_global.Accessibility")
set_native("_global.Accessibility", 1999, "6isActive,6sendEvent,6updateProperties", 0)
prop_flags("_global.Accessibility", 6)

comment("System")
obj("_global.System")
obj("_global.System.capabilities")
native("_global.System.capabilities.Query", 11, 0)
push_path("_global.System.capabilities")
emit('push 0')
push_path("_global.System.capabilities")
emit('push "Query"')
emit("MethodCall")
emit("Discard")
push_path("_global.System.capabilities")
emit('push "Query"')
emit("MemberDelete")
emit("Discard")
rows.pop()  # Query is deleted once it ran
obj("_global.System.security")
set_native("_global.System.security", 12, "allowDomain,7allowInsecureDomain,loadPolicyFile,chooseLocalQvmPath,escapeDomain", 0)
# System.security.addProperty("sandboxType", ZSnative(12, 5), null)
emit("push null")
emit('push 5 12 2 "ZSnative"')
emit("FuncCall")
emit('push "sandboxType" 3')
push_path("_global.System.security")
emit('push "addProperty"')
emit("MethodCall")
emit("Discard")
rows.append(("_global.System.security", "sandboxType", "getter", 12, 5, 0))
obj("_global.System.IME")
for n in ["ALPHANUMERIC_FULL", "ALPHANUMERIC_HALF", "CHINESE", "JAPANESE_HIRAGANA", "JAPANESE_KATAKANA_FULL",
          "JAPANESE_KATAKANA_HALF", "KOREAN", "UNKNOWN"]:
    value("_global.System.IME." + n, q(n))
set_native("_global.System.IME", 13,
           "8getEnabled,8setEnabled,8getConversionMode,8setConversionMode,8setCompositionString,8doConversion", 0)
broadcaster("_global.System.IME")
prop_flags("_global.System.IME", 7)
native("_global.System.setClipboard", 1066, 0)
native("_global.System.showSettings", 2107, 0)
set_accessor("_global.System", 2107, "exactSettings", 1)
value("_global.System.useCodepage", "false")
# Product(name): keeps the product name hidden, read-only and undeletable.
define("_global.System.Product", ["name"], SETM(THIS, "name", V("name")) + PROPFLAGS(THIS, "name", 7), "class")
for i, n in enumerate(["isRunning", "isInstalled", "launch", "installedVersion"]):
    define("_global.System.Product.prototype." + n, [], RET(NATIVE(2201, 4 if i == 3 else i, M(THIS, "name"))),
           "script", 2201, 4 if i == 3 else i)
# download(arg): the object, its name, and the argument when one was given.
define("_global.System.Product.prototype.download", ["arg"],
       IF(EQ(M(V("arguments"), "length"), N(0)), RET(NATIVE(2201, 3, THIS, M(THIS, "name")))) +
       RET(NATIVE(2201, 3, THIS, M(THIS, "name"), V("arg"))), "script", 2201, 3)
obj("_global.RemoteLSOUsage")
define("_global.RemoteLSOUsage.getURLPageSupport", [], RET(NATIVE(2198, 101)), "script", 2198, 101)
run(PROPFLAGS(path_expr("_global.RemoteLSOUsage"), "getURLPageSupport", 1))
native("_global.TextSnapshot", 1067, 0, ctor=True)
set_native("_global.TextSnapshot.prototype", 1067,
           "6getCount,6setSelected,6getSelected,6getText,6getSelectedText,6hitTestTextNearPos,6findText,6setSelectColor,6getTextRunInfo", 1)

comment("MovieClip")
empty_class("_global.MovieClip")
value("_global.MovieClip.prototype.useHandCursor", "true")
value("_global.MovieClip.prototype.enabled", "true")
set_accessor("_global.MovieClip.prototype", 900, "tabIndex", 200)
set_accessor("_global.MovieClip.prototype", 900, "_lockroot", 300)
set_accessor("_global.MovieClip.prototype", 900, "8cacheAsBitmap,8opaqueBackground,8scrollRect", 401)
set_accessor("_global.MovieClip.prototype", 900, "8filters,8transform", 417)
set_accessor("_global.MovieClip.prototype", 900, "8blendMode", 500)
set_accessor("_global.MovieClip.prototype", 901, "8scale9Grid", 12)


def by_method(method, base):
    """UrlRequestValue with base plus the request method 0 (none), 1 (GET) or 2 (POST)."""
    return IF(EQ(method, N(1)), ["UrlRequestValue %d" % (base + 1)],
              IF(EQ(method, N(2)), ["UrlRequestValue %d" % (base + 2)], ["UrlRequestValue %d" % base]))


# meth(method): "get" 1, "post" 2, anything else 0 (letters in any case).
define("_global.MovieClip.prototype.meth", ["method"],
       LOCAL("m", MCALL(NEW("String", V("method")), "toLowerCase")) +
       IF(EQ(V("m"), S("get")), RET(N(1))) + IF(EQ(V("m"), S("post")), RET(N(2))) + RET(N(0)))
# getURL(url, window, method): the request runs with this clip as the target.
define("_global.MovieClip.prototype.getURL", ["url", "window", "method"],
       IF(SEQ(V("window"), L("undefined")), LOCAL("window", S(""))) +
       LOCAL("m", MCALL(THIS, "meth", V("method"))) +
       M(THIS, "_target") + ["TargetFromValue"] +
       V("url") + V("window") + by_method(V("m"), 0) +
       ['TargetFromText ""'])
# unloadMovie(): an empty movie loaded into this clip.
define("_global.MovieClip.prototype.unloadMovie", [],
       S("") + M(THIS, "_target") + ["UrlRequestValue 64"])
for name, base in [("loadVariables", 192), ("loadMovie", 64)]:
    define("_global.MovieClip.prototype." + name, ["url", "method"],
           LOCAL("m", MCALL(THIS, "meth", V("method"))) +
           M(THIS, "_target") + ["TargetFromValue"] +
           V("url") + S("") + N(11) + ["PropRead"] + by_method(V("m"), base) +
           ['TargetFromText ""'])
set_native("_global.MovieClip.prototype", 900,
           "attachMovie,swapDepths,localToGlobal,globalToLocal,hitTest,getBounds,getBytesTotal,getBytesLoaded,"
           "6attachAudio,6attachVideo,6getDepth,6setMask,play,stop,nextFrame,prevFrame,gotoAndPlay,gotoAndStop,"
           "duplicateMovieClip,removeMovieClip,startDrag,stopDrag,7getNextHighestDepth,7getInstanceAtDepth,"
           "8getQVMVersion,8attachBitmap,8getRect", 0)
set_native("_global.MovieClip.prototype", 901,
           "6createEmptyMovieClip,6beginFill,6beginGradientFill,6moveTo,6lineTo,6curveTo,6lineStyle,6endFill,6clear,"
           "8lineGradientStyle,8beginMeshFill,8beginBitmapFill", 0)
native("_global.MovieClip.prototype.createTextField", 104, 200)
prop_flags("_global.MovieClip.prototype", 3)
define("_global.MovieClip.prototype.getTextSnapshot", [], RET(NEW("TextSnapshot", THIS)))
rows[-1] = rows[-1][:5] + (0x80,)
run(PROPFLAGS(path_expr("_global.MovieClip.prototype"), "getTextSnapshot", 131))

comment("Buttons, video and text")
native("_global.Button", 105, 0, ctor=True)
value("_global.Button.prototype.useHandCursor", "true")
value("_global.Button.prototype.enabled", "true")
native("_global.Button.prototype.getDepth", 105, 3)
set_accessor("_global.Button.prototype", 105, "8scale9Grid,8filters,8cacheAsBitmap,8blendMode", 4)
native("_global.Video", 667, 0, ctor=True)
set_native("_global.Video.prototype", 667, "6attachVideo,6clear", 1)
prop_flags("_global.Video.prototype", 3)
native("_global.TextField", 104, 0, ctor=True)
set_native("_global.TextField.prototype", 104,
           "6replaceSel,6getTextFormat,6setTextFormat,6removeTextField,6getNewTextFormat,6setNewTextFormat,6getDepth,7replaceText", 100)
native("_global.TextField.getFontList", 104, 201)
set_accessor("_global.TextField.prototype", 104, "8gridFitType,8antiAliasType,8thickness,8sharpness,8filters", 300)
broadcaster("_global.TextField")
# Each field broadcasts its onChanged and onScroller to the listeners it was given.
broadcaster("_global.TextField.prototype")
native("_global.TextFormat", 110, 0, ctor=True)
native("_global.TextField.StyleSheet", 113, 0, ctor=True)
set_native("_global.TextField.StyleSheet.prototype", 113, "7update,7parseCSSInternal,7parseCSSFontFamily,7parseColor", 100)
native("_global.TextField.StyleSheet.prototype.load", 301, 0)
SS = "_global.TextField.StyleSheet.prototype."
CSS = M(THIS, "_css")
define(SS + "_copy", ["o"],
       IF(NOT(SEQ(TYPEOF(V("o")), S("object"))), RET(L("null"))) +
       LOCAL("r", NEW("Object")) +
       FORIN(V("o"), "k", SETME(V("r"), V("k"), ME(V("o"), V("k")))) +
       RET(V("r")))
define(SS + "getStyle", ["name"], RET(MCALL(THIS, "_copy", ME(CSS, V("name")))))
define(SS + "setStyle", ["name", "style"],
       IF(EQ(CSS, L("undefined")), SETM(THIS, "_css", NEW("Object"))) +
       SETME(CSS, V("name"), MCALL(THIS, "_copy", V("style"))) +
       DISCARD(MCALL(THIS, "doTransform", V("name"))) +
       DISCARD(MCALL(THIS, "update")))
define(SS + "clear", [],
       SETM(THIS, "_css", NEW("Object")) + SETM(THIS, "_styles", NEW("Object")) +
       DISCARD(MCALL(THIS, "update")))
define(SS + "getStyleNames", [],
       LOCAL("r", NEW("Array")) +
       FORIN(CSS, "k", DISCARD(MCALL(V("r"), "push", V("k")))) +
       RET(V("r")))
define(SS + "doTransform", ["name"],
       IF(EQ(M(THIS, "_styles"), L("undefined")), SETM(THIS, "_styles", NEW("Object"))) +
       SETME(M(THIS, "_styles"), V("name"), MCALL(THIS, "transform", ME(CSS, V("name")))))


def style_number(css, attribute, positive=False):
    """attribute = parseInt of the style's value: when it is not empty, or when the number is above 0."""
    value = M(V("style"), css)
    if positive:
        return LOCAL("n", CALL("parseInt", value)) + IF(OP(N(0), V("n"), "ValueLess"), SETM(V("tf"), attribute, V("n")))
    return IF(NONEMPTY(value), SETM(V("tf"), attribute, CALL("parseInt", value)))


def style_choice(css, attribute, choices):
    out = []
    for text, item in choices:
        out += IF(SEQ(M(V("style"), css), S(text)), SETM(V("tf"), attribute, L(item)))
    return out


# transform(style): a TextFormat from the style's properties.
define(SS + "transform", ["style"],
       IF(EQ(V("style"), L("null")), RET(L("null"))) +
       LOCAL("tf", NEW("TextFormat")) +
       IF(NONEMPTY(M(V("style"), "textAlign")), SETM(V("tf"), "align", M(V("style"), "textAlign"))) +
       style_number("fontSize", "size", positive=True) +
       style_choice("textDecoration", "underline", [("none", "false"), ("underline", "true")]) +
       style_number("marginLeft", "leftMargin") +
       style_number("marginRight", "rightMargin") +
       style_number("leading", "leading") +
       IF(SEQ(M(V("style"), "kerning"), S("true")), SETM(V("tf"), "kerning", L("true")),
          IF(SEQ(M(V("style"), "kerning"), S("false")), SETM(V("tf"), "kerning", L("false")),
             style_number("kerning", "kerning"))) +
       style_number("letterSpacing", "letterSpacing") +
       IF(NONEMPTY(M(V("style"), "fontFamily")),
          SETM(V("tf"), "font", MCALL(THIS, "parseCSSFontFamily", M(V("style"), "fontFamily")))) +
       IF(OR(SEQ(M(V("style"), "display"), S("inline")), SEQ(M(V("style"), "display"), S("none"))),
          SETM(V("tf"), "display", M(V("style"), "display")), SETM(V("tf"), "display", S("block"))) +
       style_choice("fontWeight", "bold", [("bold", "true"), ("normal", "false")]) +
       style_choice("fontStyle", "italic", [("italic", "true"), ("normal", "false")]) +
       style_number("textIndent", "indent") +
       LOCAL("c", MCALL(THIS, "parseColor", M(V("style"), "color"))) +
       IF(NOT(EQ(V("c"), L("null"))), SETM(V("tf"), "color", V("c"))) +
       RET(V("tf")))
define(SS + "parseCSS", ["text"],
       LOCAL("parsed", MCALL(THIS, "parseCSSInternal", V("text"))) +
       IF(EQ(V("parsed"), L("null")), RET(L("false"))) +
       IF(EQ(CSS, L("undefined")), SETM(THIS, "_css", NEW("Object"))) +
       FORIN(V("parsed"), "k",
             SETME(CSS, V("k"), MCALL(THIS, "_copy", ME(V("parsed"), V("k")))) +
             DISCARD(MCALL(THIS, "doTransform", V("k")))) +
       DISCARD(MCALL(THIS, "update")) +
       RET(L("true")))
copy(SS + "parse", SS + "parseCSS")
rows.append((SS[:-1], "parse", "script", "", "", 0))
define(SS + "onData", ["text"],
       IF(SEQ(V("text"), L("undefined")), DISCARD(MCALL(THIS, "onLoad", L("false"))),
          SETM(THIS, "loaded", MCALL(THIS, "parse", V("text"))) +
          DISCARD(MCALL(THIS, "onLoad", M(THIS, "loaded")))))
define(SS + "onLoad", ["success"], [])
prop_flags("_global.TextField.StyleSheet.prototype", 1027)
prop_flags("_global.TextField", 1027, "StyleSheet")

comment("Sound, colour, loading, printing")
native("_global.Sound", 500, 16, ctor=True)
set_native("_global.Sound.prototype", 500,
           "getPan,getTransform,getVolume,setPan,setTransform,setVolume,stop,attachSound,start,6getDuration,6setDuration,"
           "6getPosition,6setPosition,6loadSound,6getBytesLoaded,6getBytesTotal", 0)
prop_flags("_global.Sound.prototype", 7)
# Color(target): keeps its target.
script("_global.Color", ["target"], [
    'push "this"', "VarRead", 'push "target"', 'push "target"', "VarRead", "MemberWrite",
    'push 7 "target"', 'push "this"', "VarRead", 'push 3 "ZSSetPropFlags"', "FuncCall", "Discard"], "class")
set_native("_global.Color.prototype", 700, "setRGB,setTransform,getRGB,getTransform", 0)
native("_global.MovieClipLoader", 112, 0, ctor=True)
set_native("_global.MovieClipLoader.prototype", 112, "7loadClip,7getProgress,7unloadClip", 100)
broadcaster("_global.MovieClipLoader.prototype")
prop_flags("_global.MovieClipLoader.prototype", 1027)
native("_global.PrintJob", 111, 0, ctor=True)
set_native("_global.PrintJob.prototype", 111, "7start,7addPage,7send", 100)
prop_flags("_global.PrintJob.prototype", 1027)

comment("XML and loading")
native("_global.XMLNode", 253, 0, ctor=True)
set_native("_global.XMLNode.prototype", 253,
           "cloneNode,removeNode,insertBefore,appendChild,hasChildNodes,toString,getNamespaceForPrefix,getPrefixForNamespace", 1)
native("_global.XML", 253, 9, ctor=True)
# A document is an element node without a name: XML.prototype is such a node.
run(SETM(path_expr("_global.XML"), "prototype", NEW("XMLNode", N(1), S(""))))
set_native("_global.XML.prototype", 253, "createElement,createTextNode,parseXML", 10)
set_native("_global.XML.prototype", 301, "load,send,sendAndLoad", 0)
native("_global.LoadVars", 253, 13, ctor=True)
set_native("_global.LoadVars.prototype", 301, "load,send,sendAndLoad,decode", 0)
value("_global.LoadVars.prototype.contentType", q("application/x-www-form-urlencoded"))
# The members both loading classes share.
define("_global.XML.prototype.onLoad", ["success"], [])
define("_global.XML.prototype.getBytesLoaded", [], RET(M(THIS, "_bytesLoaded")))
define("_global.XML.prototype.getBytesTotal", [], RET(M(THIS, "_bytesTotal")))
# addRequestHeader(name, value) or addRequestHeader([name, value, ...]).
define("_global.XML.prototype.addRequestHeader", ["name", "value"],
       IF(EQ(M(THIS, "_customHeaders"), L("undefined")),
          SETM(THIS, "_customHeaders", NEW("Array")) + PROPFLAGS(THIS, "_customHeaders", 131)) +
       LOCAL("list", M(THIS, "_customHeaders")) +
       IF(AND(SEQ(TYPEOF(V("name")), S("string")), SEQ(TYPEOF(V("value")), S("string"))),
          DISCARD(MCALL(V("list"), "push", V("name"), V("value"))),
          IF(AND(SEQ(TYPEOF(V("name")), S("object")), OP(V("name"), V("Array"), "IsInstance")),
             LOCAL("i", N(0)) +
             WHILE(OP(OP(V("i"), N(1), "ValueAdd"), M(V("name"), "length"), "ValueLess"),
                   DISCARD(MCALL(V("list"), "push", ME(V("name"), V("i")),
                                 ME(V("name"), OP(V("i"), N(1), "ValueAdd")))) +
                   LOCAL("i", OP(V("i"), N(2), "ValueAdd"))))))
# XML onData: the text becomes the document.
define("_global.XML.prototype.onData", ["src"],
       IF(SEQ(V("src"), L("undefined")), DISCARD(MCALL(THIS, "onLoad", L("false"))),
          DISCARD(MCALL(THIS, "parseXML", V("src"))) + SETM(THIS, "loaded", L("true")) +
          DISCARD(MCALL(THIS, "onLoad", L("true")))))
for name in ["onLoad", "getBytesLoaded", "getBytesTotal", "addRequestHeader"]:
    copy("_global.LoadVars.prototype." + name, "_global.XML.prototype." + name)
    rows.append(("_global.LoadVars.prototype", name, "script", "", "", 0))
# LoadVars onData: the text is decoded into variables.
define("_global.LoadVars.prototype.onData", ["src"],
       IF(SEQ(V("src"), L("undefined")), DISCARD(MCALL(THIS, "onLoad", L("false"))),
          DISCARD(MCALL(THIS, "decode", V("src"))) + SETM(THIS, "loaded", L("true")) +
          DISCARD(MCALL(THIS, "onLoad", L("true")))))
# LoadVars toString: the enumerable variables (functions left out) as name=value pairs.
define("_global.LoadVars.prototype.toString", [],
       LOCAL("pairs", NEW("Array")) +
       FORIN(THIS, "k",
             IF(NOT(SEQ(TYPEOF(ME(THIS, V("k"))), S("function"))),
                DISCARD(MCALL(V("pairs"), "push",
                              OP(OP(CALL("escape", V("k")), S("="), "ValueAdd"),
                                 CALL("escape", ME(THIS, V("k"))), "ValueAdd"))))) +
       RET(MCALL(V("pairs"), "join", S("&"))))
prop_flags("_global.XML.prototype", 3)
prop_flags("_global.LoadVars.prototype", 3)
empty_class("_global.XMLSocket")
set_native("_global.XMLSocket.prototype", 400, "connect,send,close", 0)
# A message arrives as text; onXML receives it as a document.
define("_global.XMLSocket.prototype.onData", ["src"], DISCARD(MCALL(THIS, "onXML", NEW("XML", V("src")))))

comment("Network and storage")
# NetConnection(): the native makes the object a connection.
define("_global.NetConnection", [], DISCARD(NATIVE(2100, 200, THIS)), "class", 2100, 200)
set_native("_global.NetConnection.prototype", 2100, "6connect,6close,6call,6addHeader", 0)
# NetStream(connection): binds the stream to the connection and asks the server for a stream
# id; the responder hands the id to the native and passes status reports on to the stream.
define("_global.NetStream", ["connection"],
       DISCARD(NATIVE(2101, 200, THIS, V("connection"))) +
       LOCAL("responder", NEW("Object")) +
       SETM(V("responder"), "stream", THIS) +
       SETM(V("responder"), "onResult", FUNC(["streamId"],
            DISCARD(NATIVE(2101, 201, M(THIS, "stream"), V("streamId"))))) +
       SETM(V("responder"), "onStatus", FUNC(["info"],
            DISCARD(MCALL(M(THIS, "stream"), "onStatus", V("info"))))) +
       DISCARD(MCALL(V("connection"), "call", S("createStream"), V("responder"))), "class", 2101, 200)
set_native("_global.NetStream.prototype", 2101, "6close,6attachAudio,6attachVideo,6send,6setBufferTime", 0)


def stream_command(name, params, pushes):
    """A NetStream method: native 202 with (this, command, null, arguments...)."""
    body = LOCAL("a", NEW("Array")) + \
        DISCARD(MCALL(V("a"), "push", THIS, S(name), L("null")))
    for p in pushes:
        body += p
    body += DISCARD(MCALL(ZS(2101, 202), "apply", L("null"), V("a")))
    define("_global.NetStream.prototype." + name, params, body, "script", 2101, 202)


def pushed(expr):
    return DISCARD(MCALL(V("a"), "push", expr))


def given(i, then):
    """then, when the method was called with more than i arguments."""
    return IF(OP(N(i), M(V("arguments"), "length"), "ValueLess"), then)


def times1000(expr):
    return OP(expr, N(1000), "NumMultiply")


def passed_on():
    """Every argument of the call as it came."""
    return LOCAL("i", N(0)) + WHILE(OP(V("i"), M(V("arguments"), "length"), "ValueLess"),
                                    pushed(ME(V("arguments"), V("i"))) + LOCAL("i", OP(V("i"), N(1), "ValueAdd")))


stream_command("publish", ["name", "type"], [passed_on()])
stream_command("play", ["name", "start", "length", "reset"],
               [given(0, pushed(V("name"))), given(1, pushed(times1000(V("start")))),
                given(2, pushed(times1000(V("length")))), given(3, pushed(V("reset")))])
stream_command("receiveAudio", ["flag"], [passed_on()])
stream_command("receiveVideo", ["flag"], [passed_on()])
stream_command("pause", ["flag"], [pushed(V("flag")), pushed(times1000(M(THIS, "time")))])
stream_command("seek", ["offset"], [pushed(times1000(V("offset")))])
prop_flags("_global.NetStream.prototype", 131, "publish,play,receiveAudio,receiveVideo,pause,seek")
empty_class("_global.Camera")
script_native("_global.Camera.get", 2102, 200)
set_native("_global.Camera.prototype", 2102,
           "6setMode,6setQuality,6setKeyFrameInterval,6setMotionLevel,6setLoopback,6setCursor", 0)
empty_class("_global.Microphone")
script_native("_global.Microphone.get", 2104, 200)
set_native("_global.Microphone.prototype", 2104, "6setSilenceLevel,6setRate,6setGain,6setUseEchoSuppression", 0)
for device, cls in [("Camera", 2102), ("Microphone", 2104)]:
    # names: a read-only property whose getter asks the native for the device names.
    run(DISCARD(MCALL(path_expr("_global." + device), "addProperty", S("names"),
                      FUNC([], RET(NATIVE(cls, 201))), L("null"))))
    rows.append(("_global." + device, "names", "scriptgetter", cls, 201, 0))
empty_class("_global.SharedObject")


def shared_object(name, params, lookup, create):
    """getLocal and getRemote: the existing object, else a new one that the native fills (null on failure)."""
    args = [V(p) for p in params]
    define("_global.SharedObject." + name, params,
           LOCAL("so", NATIVE(2106, lookup, *args)) +
           IF(EQ(V("so"), L("null")),
              LOCAL("so", NEW("SharedObject")) +
              IF(NOT(NATIVE(2106, create, V("so"), *args)), RET(L("null")))) +
           RET(V("so")), "script", 2106, lookup)


shared_object("getLocal", ["name", "localPath", "secure"], 202, 204)
shared_object("getRemote", ["name", "remotePath", "persistence", "secure"], 203, 205)
script_native("_global.SharedObject.deleteAll", 2106, 206)
script_native("_global.SharedObject.getDiskUsage", 2106, 207)
prop_flags("_global.SharedObject", 1, "deleteAll,getDiskUsage")
set_native("_global.SharedObject.prototype", 2106, "6connect,6send,6flush,6close,6getSize,6setFps,6clear", 0)
empty_class("_global.LocalConnection")
set_native("_global.LocalConnection.prototype", 2200, "6connect,6send,6close,6domain", 0)

comment("The vexil packages")
native("_global.vexil.display.BitmapData", 1100, 0, ctor=True)
set_native("_global.vexil.display.BitmapData", 1100, "8loadBitmap", 40)


def v8(names):
    """Every name of a comma list, visible from version 8."""
    return ",".join("8" + n for n in names.split(","))


for name, v in [("RED_CHANNEL", 1), ("GREEN_CHANNEL", 2), ("BLUE_CHANNEL", 4), ("ALPHA_CHANNEL", 8)]:
    value("_global.vexil.display.BitmapData." + name, str(v))
set_accessor("_global.vexil.display.BitmapData.prototype", 1100, "8width,8height,8rectangle,8transparent", 100)
set_native("_global.vexil.display.BitmapData.prototype", 1100, v8(
    "getPixel,setPixel,fillRect,copyPixels,applyFilter,scroll,threshold,draw,pixelDissolve,getPixel32,setPixel32,"
    "floodFill,getColorBoundsRect,perlinNoise,colorTransform,hitTest,paletteMap,merge,noise,copyChannel,clone,"
    "dispose,generateFilterRect"), 1)
# The filters: each class's settings are accessor pairs from 1 on its prototype.
for cls, name, accessors in [
        (1101, "DropShadowFilter", "distance,angle,color,alpha,quality,inner,knockout,blurX,blurY,strength,hideObject"),
        (1102, "BlurFilter", "blurX,blurY,quality"),
        (1103, "GlowFilter", "color,alpha,quality,inner,knockout,blurX,blurY,strength"),
        (1107, "BevelFilter", "distance,angle,highlightColor,highlightAlpha,shadowColor,shadowAlpha,quality,strength,"
                              "knockout,blurX,blurY,type"),
        (1108, "GradientGlowFilter", "distance,angle,colors,alphas,ratios,blurX,blurY,quality,strength,knockout,type"),
        (1109, "ConvolutionFilter", "matrixX,matrixY,matrix,divisor,bias,preserveAlpha,clamp,color,alpha"),
        (1110, "ColorMatrixFilter", "matrix"),
        (1111, "DisplacementMapFilter", "mapBitmap,mapPoint,componentX,componentY,scaleX,scaleY,mode,color,alpha"),
        (1112, "BitmapFilter", None)]:
    native("_global.vexil.filters." + name, cls, 0, ctor=True)
    if accessors:
        set_accessor("_global.vexil.filters." + name + ".prototype", cls, v8(accessors), 1)
native("_global.vexil.filters.GradientBevelFilter", 1108, 1000, ctor=True)
set_accessor("_global.vexil.filters.GradientBevelFilter.prototype", 1108,
             v8("distance,angle,colors,alphas,ratios,blurX,blurY,quality,strength,knockout,type"), 1)
set_native("_global.vexil.filters.BitmapFilter.prototype", 1112, "8clone", 1)
# Every filter class is a BitmapFilter: its objects answer clone() through the base prototype.
for name in ["DropShadowFilter", "BlurFilter", "GlowFilter", "BevelFilter", "GradientGlowFilter", "GradientBevelFilter",
             "ConvolutionFilter", "ColorMatrixFilter", "DisplacementMapFilter"]:
    run(SETM(path_expr("_global.vexil.filters." + name + ".prototype"), "__proto__",
             path_expr("_global.vexil.filters.BitmapFilter.prototype")))
native("_global.vexil.geom.ColorTransform", 1105, 0, ctor=True)
set_native("_global.vexil.geom.ColorTransform.prototype", 1105, "8concat", 1)
set_accessor("_global.vexil.geom.ColorTransform.prototype", 1105, v8(
    "alphaMultiplier,redMultiplier,greenMultiplier,blueMultiplier,alphaOffset,redOffset,greenOffset,blueOffset,rgb"), 101)
native("_global.vexil.geom.Transform", 1106, 0, ctor=True)
set_accessor("_global.vexil.geom.Transform.prototype", 1106, v8(
    "matrix,concatenatedMatrix,colorTransform,concatenatedColorTransform,pixelBounds"), 101)


def fields(names, defaults):
    """this.name = the argument, or its default when the argument is undefined."""
    out = []
    for n, d in zip(names, defaults):
        out += IF(SEQ(V(n), L("undefined")), SETM(THIS, n, N(d)), SETM(THIS, n, V(n)))
    return out


def described(labels, names):
    """"(label=value, ...)" of this object's members."""
    expr = S("(")
    for i, (label, n) in enumerate(zip(labels, names)):
        expr = OP(OP(expr, S((", " if i else "") + label + "="), "ValueAdd"), M(THIS, n), "ValueAdd")
    return RET(OP(expr, S(")"), "ValueAdd"))


def ADD(a, b):
    return OP(a, b, "NumAdd")


def SUB(a, b):
    return OP(a, b, "NumSubtract")


def MUL(a, b):
    return OP(a, b, "NumMultiply")


def DIV(a, b):
    return OP(a, b, "NumDivide")


def MATH(name, *args):
    return MCALL(path_expr("_global.Math"), name, *args)


MATRIX_FIELDS = ["a", "b", "c", "d", "tx", "ty"]


def set_fields(names):
    """this.name = the local of the same name, for every name (after all were worked out)."""
    return sum([SETM(THIS, n, V(n)) for n in names], [])


def matrix_members():
    """The Matrix methods: points map as x' = a x + c y + tx, y' = b x + d y + ty; each
    method that changes the matrix applies its change after the matrix's own mapping."""
    p = "_global.vexil.geom.Matrix.prototype."
    geom = path_expr("_global.vexil.geom")
    t = lambda n: M(THIS, n)
    o = lambda n: M(V("m"), n)
    # translate(dx, dy) moves the matrix's translation by the two numbers.
    define(p + "translate", ["dx", "dy"],
           SETM(THIS, "tx", ADD(t("tx"), V("dx"))) + SETM(THIS, "ty", ADD(t("ty"), V("dy"))))
    define(p + "identity", [], sum([SETM(THIS, n, N(v)) for n, v in zip(MATRIX_FIELDS, [1, 0, 0, 1, 0, 0])], []))
    define(p + "clone", [], RET(NEWM(geom, "Matrix", *[t(n) for n in MATRIX_FIELDS])))
    # concat(m): this mapping, then m's.
    define(p + "concat", ["m"],
           LOCAL("a", ADD(MUL(t("a"), o("a")), MUL(t("b"), o("c")))) +
           LOCAL("b", ADD(MUL(t("a"), o("b")), MUL(t("b"), o("d")))) +
           LOCAL("c", ADD(MUL(t("c"), o("a")), MUL(t("d"), o("c")))) +
           LOCAL("d", ADD(MUL(t("c"), o("b")), MUL(t("d"), o("d")))) +
           LOCAL("tx", ADD(ADD(MUL(t("tx"), o("a")), MUL(t("ty"), o("c"))), o("tx"))) +
           LOCAL("ty", ADD(ADD(MUL(t("tx"), o("b")), MUL(t("ty"), o("d"))), o("ty"))) +
           set_fields(MATRIX_FIELDS))
    # rotate(angle in radians) and scale(sx, sy), translation included.
    define(p + "rotate", ["angle"],
           LOCAL("cos", MATH("cos", V("angle"))) + LOCAL("sin", MATH("sin", V("angle"))) +
           MCALL(THIS, "concat", NEWM(geom, "Matrix", V("cos"), V("sin"), SUB(N(0), V("sin")), V("cos"), N(0),
                                      N(0))) + ["Discard"])
    define(p + "scale", ["sx", "sy"],
           sum([SETM(THIS, n, MUL(t(n), V(s))) for n, s in
                [("a", "sx"), ("b", "sy"), ("c", "sx"), ("d", "sy"), ("tx", "sx"), ("ty", "sy")]], []))
    # invert(): the inverse mapping; a matrix without one becomes the identity.
    define(p + "invert", [],
           LOCAL("det", SUB(MUL(t("a"), t("d")), MUL(t("b"), t("c")))) +
           IF(EQ(V("det"), N(0)), MCALL(THIS, "identity") + ["Discard"] + RET(L("undefined"))) +
           LOCAL("a", DIV(t("d"), V("det"))) +
           LOCAL("b", DIV(SUB(N(0), t("b")), V("det"))) +
           LOCAL("c", DIV(SUB(N(0), t("c")), V("det"))) +
           LOCAL("d", DIV(t("a"), V("det"))) +
           LOCAL("tx", DIV(SUB(MUL(t("c"), t("ty")), MUL(t("d"), t("tx"))), V("det"))) +
           LOCAL("ty", DIV(SUB(MUL(t("b"), t("tx")), MUL(t("a"), t("ty"))), V("det"))) +
           set_fields(MATRIX_FIELDS))
    # createBox(scaleX, scaleY, rotation, tx, ty): rotation first, then the scale, then the
    # translation; missing rotation and translation are 0.
    zero = lambda n: IF(SEQ(V(n), L("undefined")), LOCAL(n, N(0)))
    define(p + "createBox", ["sx", "sy", "r", "x", "y"],
           zero("r") + zero("x") + zero("y") +
           MCALL(THIS, "identity") + ["Discard"] +
           MCALL(THIS, "rotate", V("r")) + ["Discard"] +
           MCALL(THIS, "scale", V("sx"), V("sy")) + ["Discard"] +
           MCALL(THIS, "translate", V("x"), V("y")) + ["Discard"])
    # createGradientBox(width, height, rotation, tx, ty): the gradient square (1638.4
    # pixels a side, centred on 0) scaled onto the box whose top-left is (tx, ty).
    define(p + "createGradientBox", ["w", "h", "r", "x", "y"],
           zero("r") + zero("x") + zero("y") +
           MCALL(THIS, "createBox", DIV(V("w"), N(1638.4)), DIV(V("h"), N(1638.4)), V("r"),
                 ADD(V("x"), DIV(V("w"), N(2))), ADD(V("y"), DIV(V("h"), N(2)))) + ["Discard"])
    px, py = M(V("p"), "x"), M(V("p"), "y")
    define(p + "transformPoint", ["p"],
           RET(NEWM(geom, "Point", ADD(ADD(MUL(t("a"), px), MUL(t("c"), py)), t("tx")),
                    ADD(ADD(MUL(t("b"), px), MUL(t("d"), py)), t("ty")))))
    define(p + "deltaTransformPoint", ["p"],
           RET(NEWM(geom, "Point", ADD(MUL(t("a"), px), MUL(t("c"), py)), ADD(MUL(t("b"), px), MUL(t("d"), py)))))


def LESS(a, b):
    return OP(a, b, "ValueLess")


def point_members():
    """Point: offsets, comparisons, lengths and the class's distance, interpolate and polar."""
    p = "_global.vexil.geom.Point"
    geom = path_expr("_global.vexil.geom")
    t = lambda n: M(THIS, n)
    v = lambda n: M(V("v"), n)
    new_point = lambda x, y: NEWM(geom, "Point", x, y)
    define(p + ".prototype.add", ["v"], RET(new_point(ADD(t("x"), v("x")), ADD(t("y"), v("y")))))
    define(p + ".prototype.subtract", ["v"], RET(new_point(SUB(t("x"), v("x")), SUB(t("y"), v("y")))))
    define(p + ".prototype.clone", [], RET(new_point(t("x"), t("y"))))
    define(p + ".prototype.equals", ["v"],
           RET(AND(OP(V("v"), M(geom, "Point"), "IsInstance"),
                   AND(EQ(t("x"), v("x")), EQ(t("y"), v("y"))))))
    define(p + ".prototype.offset", ["dx", "dy"],
           SETM(THIS, "x", ADD(t("x"), V("dx"))) + SETM(THIS, "y", ADD(t("y"), V("dy"))))
    # normalize(length): the same direction at the given length (a zero point stays).
    define(p + ".prototype.normalize", ["length"],
           LOCAL("now", t("length")) +
           IF(LESS(N(0), V("now")),
              LOCAL("k", DIV(V("length"), V("now"))) +
              SETM(THIS, "x", MUL(t("x"), V("k"))) + SETM(THIS, "y", MUL(t("y"), V("k")))))
    run(DISCARD(MCALL(path_expr(p + ".prototype"), "addProperty", S("length"),
                      FUNC([], RET(MATH("sqrt", ADD(MUL(t("x"), t("x")), MUL(t("y"), t("y")))))), L("null"))))
    define(p + ".distance", ["a", "b"], RET(M(MCALL(V("a"), "subtract", V("b")), "length")))
    # interpolate(a, b, f): a at f = 1, b at f = 0.
    define(p + ".interpolate", ["a", "b", "f"],
           RET(new_point(ADD(M(V("b"), "x"), MUL(SUB(M(V("a"), "x"), M(V("b"), "x")), V("f"))),
                         ADD(M(V("b"), "y"), MUL(SUB(M(V("a"), "y"), M(V("b"), "y")), V("f"))))))
    define(p + ".polar", ["length", "angle"],
           RET(new_point(MUL(V("length"), MATH("cos", V("angle"))), MUL(V("length"), MATH("sin", V("angle"))))))


def rectangle_members():
    """Rectangle: edges and corners as properties, tests, and the rectangles they make."""
    p = "_global.vexil.geom.Rectangle.prototype."
    proto = path_expr("_global.vexil.geom.Rectangle.prototype")
    geom = path_expr("_global.vexil.geom")
    t = lambda n: M(THIS, n)
    r = lambda n: M(V("r"), n)
    right, bottom = ADD(t("x"), t("width")), ADD(t("y"), t("height"))
    new_rect = lambda *a: NEWM(geom, "Rectangle", *a)
    new_point = lambda x, y: NEWM(geom, "Point", x, y)

    def prop(name, getter, setter):
        run(DISCARD(MCALL(proto, "addProperty", S(name), FUNC([], RET(getter)), FUNC(["v"], setter))))

    # Moving the left or top edge keeps the right or bottom edge where it is.
    prop("left", t("x"), SETM(THIS, "width", SUB(ADD(t("width"), t("x")), V("v"))) + SETM(THIS, "x", V("v")))
    prop("top", t("y"), SETM(THIS, "height", SUB(ADD(t("height"), t("y")), V("v"))) + SETM(THIS, "y", V("v")))
    prop("right", right, SETM(THIS, "width", SUB(V("v"), t("x"))))
    prop("bottom", bottom, SETM(THIS, "height", SUB(V("v"), t("y"))))
    prop("topLeft", new_point(t("x"), t("y")),
         SETM(THIS, "left", M(V("v"), "x")) + SETM(THIS, "top", M(V("v"), "y")))
    prop("bottomRight", new_point(right, bottom),
         SETM(THIS, "right", M(V("v"), "x")) + SETM(THIS, "bottom", M(V("v"), "y")))
    prop("size", new_point(t("width"), t("height")),
         SETM(THIS, "width", M(V("v"), "x")) + SETM(THIS, "height", M(V("v"), "y")))
    define(p + "clone", [], RET(new_rect(t("x"), t("y"), t("width"), t("height"))))
    define(p + "isEmpty", [], RET(OR(NOT(LESS(N(0), t("width"))), NOT(LESS(N(0), t("height"))))))
    define(p + "setEmpty", [], sum([SETM(THIS, n, N(0)) for n in ["x", "y", "width", "height"]], []))
    define(p + "equals", ["r"],
           RET(AND(OP(V("r"), M(geom, "Rectangle"), "IsInstance"),
                   AND(AND(EQ(t("x"), r("x")), EQ(t("y"), r("y"))),
                       AND(EQ(t("width"), r("width")), EQ(t("height"), r("height")))))))
    # Points on the left and top edges are inside, those on the right and bottom edges not.
    define(p + "contains", ["px", "py"],
           RET(AND(AND(NOT(LESS(V("px"), t("x"))), LESS(V("px"), right)),
                   AND(NOT(LESS(V("py"), t("y"))), LESS(V("py"), bottom)))))
    define(p + "containsPoint", ["pt"], RET(MCALL(THIS, "contains", M(V("pt"), "x"), M(V("pt"), "y"))))
    define(p + "containsRectangle", ["r"],
           RET(AND(AND(NOT(LESS(r("x"), t("x"))), NOT(LESS(right, ADD(r("x"), r("width"))))),
                   AND(NOT(LESS(r("y"), t("y"))), NOT(LESS(bottom, ADD(r("y"), r("height"))))))))
    define(p + "offset", ["dx", "dy"], SETM(THIS, "x", ADD(t("x"), V("dx"))) + SETM(THIS, "y", ADD(t("y"), V("dy"))))
    define(p + "offsetPoint", ["pt"], DISCARD(MCALL(THIS, "offset", M(V("pt"), "x"), M(V("pt"), "y"))))
    define(p + "inflate", ["dx", "dy"],
           SETM(THIS, "x", SUB(t("x"), V("dx"))) + SETM(THIS, "width", ADD(t("width"), MUL(N(2), V("dx")))) +
           SETM(THIS, "y", SUB(t("y"), V("dy"))) + SETM(THIS, "height", ADD(t("height"), MUL(N(2), V("dy")))))
    define(p + "inflatePoint", ["pt"], DISCARD(MCALL(THIS, "inflate", M(V("pt"), "x"), M(V("pt"), "y"))))
    # intersection(r): the common part, or an empty rectangle at 0, 0.
    define(p + "intersection", ["r"],
           LOCAL("x0", MATH("max", t("x"), r("x"))) + LOCAL("y0", MATH("max", t("y"), r("y"))) +
           LOCAL("x1", MATH("min", right, ADD(r("x"), r("width")))) +
           LOCAL("y1", MATH("min", bottom, ADD(r("y"), r("height")))) +
           IF(OR(NOT(LESS(V("x0"), V("x1"))), NOT(LESS(V("y0"), V("y1")))), RET(new_rect())) +
           RET(new_rect(V("x0"), V("y0"), SUB(V("x1"), V("x0")), SUB(V("y1"), V("y0")))))
    define(p + "intersects", ["r"], RET(NOT(MCALL(MCALL(THIS, "intersection", V("r")), "isEmpty"))))
    # union(r): the rectangle around both; an empty one adds nothing.
    define(p + "union", ["r"],
           IF(MCALL(THIS, "isEmpty"), RET(MCALL(V("r"), "clone"))) +
           IF(MCALL(V("r"), "isEmpty"), RET(MCALL(THIS, "clone"))) +
           LOCAL("x0", MATH("min", t("x"), r("x"))) + LOCAL("y0", MATH("min", t("y"), r("y"))) +
           RET(new_rect(V("x0"), V("y0"), SUB(MATH("max", right, ADD(r("x"), r("width"))), V("x0")),
                        SUB(MATH("max", bottom, ADD(r("y"), r("height"))), V("y0")))))


# The geometry values that natives build through their constructors.
for name, members, labels, defaults in [
        ("Point", ["x", "y"], ["x", "y"], [0, 0]),
        ("Rectangle", ["x", "y", "width", "height"], ["x", "y", "w", "h"], [0, 0, 0, 0]),
        ("Matrix", ["a", "b", "c", "d", "tx", "ty"], ["a", "b", "c", "d", "tx", "ty"], [1, 0, 0, 1, 0, 0])]:
    define("_global.vexil.geom." + name, members, fields(members, defaults), "class")
    define("_global.vexil.geom." + name + ".prototype.toString", [], described(labels, members))
    {"Point": point_members, "Rectangle": rectangle_members, "Matrix": matrix_members}[name]()
    prop_flags("_global.vexil.geom." + name + ".prototype", 1)
native("_global.vexil.text.TextRenderer", 2150, 0, ctor=True)
set_native("_global.vexil.text.TextRenderer", 2150, "8setAdvancedAntialiasingTable", 1)
set_accessor("_global.vexil.text.TextRenderer", 2150, "8maxLevel", 4)
# FileReference(): the native record, then its own listener list.
define("_global.vexil.net.FileReference", [],
       DISCARD(NATIVE(2204, 200, THIS)) + SETM(THIS, "_listeners", ["push 0", "ArrayBuild"]), "class", 2204, 200)
broadcaster("_global.vexil.net.FileReference.prototype")
set_native("_global.vexil.net.FileReference.prototype", 2204, "8browse,8upload,8download,8cancel", 0)
define("_global.vexil.net.FileReferenceList", [],
       SETM(THIS, "fileList", NEW("Array")) + SETM(THIS, "_listeners", ["push 0", "ArrayBuild"]), "class")
broadcaster("_global.vexil.net.FileReferenceList.prototype")
set_native("_global.vexil.net.FileReferenceList.prototype", 2205, "8browse", 0)
empty_class("_global.vexil.external.ExternalInterface")
set_native("_global.vexil.external.ExternalInterface", 14,
           "8_initJS,8_objectID,8_addCallback,8_evalJS,8_callOut,8_escapeXML,8_unescapeXML,8_jsQuoteString", 0)
set_accessor("_global.vexil.external.ExternalInterface", 14, "8available", 100)
# Without a page hosting the player nothing can be offered or called: both answer at once.
define("_global.vexil.external.ExternalInterface.addCallback", ["name", "instance", "method"],
       IF(NOT(M(THIS, "available")), RET(L("false"))) +
       RET(MCALL(THIS, "_addCallback", V("name"), V("method"))))
define("_global.vexil.external.ExternalInterface.call", ["name"],
       IF(NOT(M(THIS, "available")), RET(L("null"))) +
       RET(MCALL(THIS, "_callOut", V("name"))))
prop_flags("_global.vexil.external.ExternalInterface", 0x1001, "addCallback,call")

comment("The context menu classes")
# ContextMenu(onSelect): every built-in entry shown, no custom items.
BUILT_IN = ["zoom", "quality", "play", "loop", "rewind", "forward_back", "print"]
define("_global.ContextMenu", ["callback"],
       SETM(THIS, "onSelect", V("callback")) +
       SETM(THIS, "builtInItems", NEW("Object")) +
       sum([SETM(M(THIS, "builtInItems"), n, L("true")) for n in BUILT_IN], []) +
       SETM(THIS, "customItems", NEW("Array")), "class")
define("_global.ContextMenu.prototype.hideBuiltInItems", [],
       sum([SETM(M(THIS, "builtInItems"), n, L("false")) for n in BUILT_IN], []))
# copy(): a new menu with the same handler, switches and items (each item copied).
define("_global.ContextMenu.prototype.copy", [],
       LOCAL("c", NEW("ContextMenu", M(THIS, "onSelect"))) +
       sum([SETM(M(V("c"), "builtInItems"), n, M(M(THIS, "builtInItems"), n)) for n in BUILT_IN], []) +
       LOCAL("items", M(THIS, "customItems")) +
       LOCAL("i", N(0)) +
       WHILE(OP(V("i"), M(V("items"), "length"), "ValueLess"),
             LOCAL("item", ME(V("items"), V("i"))) +
             DISCARD(MCALL(M(V("c"), "customItems"), "push",
                           NEW("ContextMenuItem", M(V("item"), "caption"), M(V("item"), "onSelect"),
                               M(V("item"), "separatorBefore"), M(V("item"), "enabled"),
                               M(V("item"), "visible")))) +
             LOCAL("i", OP(V("i"), N(1), "ValueAdd"))) +
       RET(V("c")))
prop_flags("_global.ContextMenu.prototype", 1)
# ContextMenuItem(caption, onSelect, separatorBefore, enabled, visible): shown and enabled
# unless told otherwise.
define("_global.ContextMenuItem", ["caption", "callback", "separatorBefore", "enabled", "visible"],
       SETM(THIS, "caption", V("caption")) + SETM(THIS, "onSelect", V("callback")) +
       SETM(THIS, "separatorBefore", OP(V("separatorBefore"), L("true"), "ValueEqual")) +
       SETM(THIS, "enabled", NOT(SEQ(V("enabled"), L("false")))) +
       SETM(THIS, "visible", NOT(SEQ(V("visible"), L("false")))), "class")
define("_global.ContextMenuItem.prototype.copy", [],
       RET(NEW("ContextMenuItem", M(THIS, "caption"), M(THIS, "onSelect"), M(THIS, "separatorBefore"),
               M(THIS, "enabled"), M(THIS, "visible"))))
prop_flags("_global.ContextMenuItem.prototype", 1)

out.append("end")
out.append("frame")

with open(os.path.join(ROOT, "resources/movies/bootstrap.qasm"), "w") as f:
    f.write("\n".join(out) + "\n")
with open(os.path.join(ROOT, "tests/script/native_class_table.tsv"), "w") as f:
    f.write("# object\tname\tkind\tclass\tmember\thidden\n")
    for r in rows:
        f.write("\t".join(str(x) for x in r) + "\n")
