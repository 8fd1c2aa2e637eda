#!/usr/bin/env python3
"""Keeps the tree's includes flowing down.

The project stands in floors (the top-level folders below, lowest first) and movie/ stands
in layers of its own (its sub-folders, lowest first). A file may include files of its own
floor or layer and of those below; an include that climbs is an error. So is an include
cycle between units, a unit being a header and its source (X.h and X.cpp): two units that
reach each other through includes cannot be understood, tested or built apart. The lists
of older faults let through below may only shrink: an entry that no longer applies is a
fault too, so that it goes with the fault it stood for.

    python3 tools/includes/check_includes.py [ROOT]

Exits 0 when the tree is clean, 1 with one line per fault otherwise.
"""

import os
import re
import sys

# Lowest first; folders on one floor may include each other (a cycle still fails).
FLOORS = [
    ["platform"],
    ["runtime", "resources"],
    ["render", "media"],
    ["movie"],
    ["script"],
    ["text", "net"],
    ["stream"],
    ["shell"],
    ["tools"],
    ["tests", "bench", "fuzz", "examples"],
]

# Folders whose sub-folders are layers, lowest first. Every source file of such a folder
# lies in one of its layers.
LAYERS = {
    "movie": ["records", "display", "timeline", "player"],
}

# Cycles older than this check, outside movie/: each may shrink or break up, never grow
# (a cycle passes only when all its units are in one of these sets).
KNOWN_CYCLES = [
    {"runtime/CollectionObserver", "runtime/GC", "runtime/GCSpace", "runtime/ScanRoot", "runtime/WeakHandle"},
    {"render/ColorSource", "render/CoverageRun", "render/Gradient", "render/Raster", "render/bitmap/Bitmap",
     "render/bitmap/BitmapFill", "render/bitmap/BitmapSampler"},
    {"media/sound/AdpcmDecoder", "media/sound/Mp3Decompressor", "media/sound/PcmDecoder",
     "media/sound/SoundDecoder", "media/sound/SpeechSoundDecoder"},
    {"media/sound/Mixer", "media/sound/SoundChannel"},
    {"script/AtomTable", "script/NameTable", "script/ObjectReference", "script/PropertySlot",
     "script/ScriptObject", "script/ScriptValue", "script/SlotIndex"},
    {"script/NativeClasses", "script/NativeRegistry", "script/SecurityNatives"},
    {"text/field/BoundFields", "text/field/EditText"},
    {"net/LoadRequest", "net/RequestRegistry"},
    {"net/PolicyFile", "net/PolicySocket"},
    {"stream/StorageServices", "stream/settings/SettingsManager", "stream/settings/SystemSettings"},
    # Brought in with the video decoders' factory, the display classes' natives and the
    # filters: each is to be broken by an interface of its own.
    {"media/video/H263VideoDecoder", "media/video/ScreenVideoDecoder", "media/video/VideoDecoder",
     "media/video/Vp6VideoDecoder"},
    {"script/IntervalTimers", "script/StageNatives", "script/StageScriptHost"},
    {"render/bitmapdata/BitmapData", "render/filter/BitmapFilter"},
    # The streaming connection and its queues, and the connections with the shared objects
    # they carry.
    {"stream/kvsp/KvspConnection", "stream/kvsp/MessageQueue"},
    {"stream/NetConnection", "stream/RemotingConnection", "stream/sharedobject/RemoteSharedObject",
     "stream/sharedobject/SharedObject"},
]

# Includes that still climb a floor. Each goes when its part moves behind an interface of
# the floor below; none may be added.
KNOWN_CLIMBS = {
    # The request headers, the sandbox's loads and the XML reader sit in net/ while the script
    # classes that use them sit below it.
    ("script/LoadVarsNatives.cpp", "net/RequestHeaders.h"),
    ("script/LoadVarsNatives.cpp", "net/SandboxLoads.h"),
    ("script/XmlDocument.cpp", "net/XmlTokenizer.h"),
    ("script/XmlNatives.cpp", "net/XmlTokenizer.h"),
}

SOURCE_SUFFIXES = (".h", ".hpp", ".cpp", ".cc", ".inc")
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def floor_of(path):
    top = path.split("/", 1)[0]
    for rank, folders in enumerate(FLOORS):
        if top in folders:
            return rank
    return None


def layer_of(path):
    """(folder, rank) of a file inside a layered folder, rank None when it is in no layer."""
    parts = path.split("/")
    layers = LAYERS.get(parts[0])
    if layers is None:
        return None
    if len(parts) > 2 and parts[1] in layers:
        return parts[0], layers.index(parts[1])
    return parts[0], None


def unit_of(path):
    return os.path.splitext(path)[0]


def read_tree(root):
    files = {}
    for folders in FLOORS:
        for top in folders:
            base = os.path.join(root, top)
            for dirpath, dirnames, filenames in os.walk(base):
                dirnames.sort()
                for name in sorted(filenames):
                    if not name.endswith(SOURCE_SUFFIXES):
                        continue
                    full = os.path.join(dirpath, name)
                    rel = os.path.relpath(full, root).replace(os.sep, "/")
                    includes = []
                    with open(full, encoding="utf-8", errors="replace") as f:
                        for number, line in enumerate(f, 1):
                            m = INCLUDE.match(line)
                            if m:
                                includes.append((number, m.group(1)))
                    files[rel] = includes
    return files


def resolve(files, path, target):
    """The tree file an include names (from the root, else beside the includer), or None
    for a file outside the tree (a generated header, a library's)."""
    if target in files:
        return target
    beside = os.path.normpath(os.path.join(os.path.dirname(path), target)).replace(os.sep, "/")
    return beside if beside in files else None


def strongly_connected(graph):
    """Tarjan's components of more than one node, iteratively."""
    index, low, on_stack, stack, result = {}, {}, set(), [], []
    counter = 0
    for start in sorted(graph):
        if start in index:
            continue
        work = [(start, iter(sorted(graph[start])))]
        index[start] = low[start] = counter
        counter += 1
        stack.append(start)
        on_stack.add(start)
        while work:
            node, edges = work[-1]
            advanced = False
            for nxt in edges:
                if nxt not in index:
                    index[nxt] = low[nxt] = counter
                    counter += 1
                    stack.append(nxt)
                    on_stack.add(nxt)
                    work.append((nxt, iter(sorted(graph.get(nxt, ())))))
                    advanced = True
                    break
                if nxt in on_stack:
                    low[node] = min(low[node], index[nxt])
            if advanced:
                continue
            work.pop()
            if work:
                low[work[-1][0]] = min(low[work[-1][0]], low[node])
            if low[node] == index[node]:
                component = []
                while True:
                    member = stack.pop()
                    on_stack.discard(member)
                    component.append(member)
                    if member == node:
                        break
                if len(component) > 1:
                    result.append(sorted(component))
    return result


def check(root, known_cycles=None, known_climbs=None):
    """The faults of the tree at root; the lists of older faults are the module's unless
    given."""
    known_cycles = KNOWN_CYCLES if known_cycles is None else known_cycles
    known_climbs = KNOWN_CLIMBS if known_climbs is None else known_climbs
    files = read_tree(root)
    climbs_seen = set()
    faults = []
    graph = {unit_of(p): set() for p in files}
    for path, includes in sorted(files.items()):
        floor = floor_of(path)
        layer = layer_of(path)
        if layer is not None and layer[1] is None:
            faults.append(f"{path}: lies in no layer of {layer[0]}/ ({', '.join(LAYERS[layer[0]])})")
        for number, target in includes:
            found = resolve(files, path, target)
            if found is None:
                continue
            if unit_of(found) != unit_of(path):
                graph[unit_of(path)].add(unit_of(found))
            target_floor = floor_of(found)
            if (path, found) in known_climbs:
                climbs_seen.add((path, found))
                continue
            if floor is not None and target_floor is not None and target_floor > floor:
                faults.append(f"{path}:{number}: includes {found}, a floor above ({found.split('/')[0]} "
                              f"stands on {path.split('/')[0]})")
                continue
            target_layer = layer_of(found)
            if (layer is not None and target_layer is not None and layer[0] == target_layer[0]
                    and layer[1] is not None and target_layer[1] is not None and target_layer[1] > layer[1]):
                folder = layer[0]
                faults.append(f"{path}:{number}: includes {found}, a layer above "
                              f"({LAYERS[folder][target_layer[1]]} stands on {LAYERS[folder][layer[1]]})")
    components = strongly_connected(graph)
    for component in components:
        if any(set(component) <= known for known in known_cycles):
            continue
        faults.append("include cycle between units: " + " ".join(component))
    for known in known_cycles:
        if not any(set(component) <= known for component in components):
            faults.append("a known cycle is gone; remove it from KNOWN_CYCLES: " + " ".join(sorted(known)))
    for path, target in sorted(set(known_climbs) - climbs_seen):
        faults.append(f"a known climb is gone; remove it from KNOWN_CLIMBS: {path} includes {target}")
    return faults


def main(argv):
    root = argv[1] if len(argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
    faults = check(os.path.abspath(root))
    for fault in faults:
        print(fault)
    if faults:
        print(f"{len(faults)} include fault(s)", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
