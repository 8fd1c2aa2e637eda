#!/usr/bin/env python3
"""The include check on small trees: a clean one passes; one with an include cycle, a
climbing floor, a climbing layer and a file outside movie/'s layers fails on each, and so
does an entry of the lists of older faults that no longer applies."""

import os
import sys
import tempfile
import unittest
from unittest import mock

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_includes  # noqa: E402


def make_tree(root, files):
    for path, text in files.items():
        full = os.path.join(root, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "w") as f:
            f.write(text)


CLEAN = {
    "runtime/Geometry.h": "#pragma once\n#include <cstdint>\n",
    "movie/records/Character.h": '#pragma once\n#include "runtime/Geometry.h"\n',
    "movie/records/Character.cpp": '#include "movie/records/Character.h"\n',
    "movie/display/Display.h": '#pragma once\n#include "movie/records/Character.h"\n',
    "movie/display/Display.cpp": '#include "movie/display/Display.h"\n#include "generated/notInTree.h"\n',
    "movie/player/CorePlayer.h": '#pragma once\n#include "movie/display/Display.h"\n',
    "script/Interpreter.cpp": '#include "movie/player/CorePlayer.h"\n#include "script/Values.h"\n',
    "script/Values.h": "#pragma once\n",
    "tests/CoreTest.cpp": '#include "script/Values.h"\n',
}


class IncludeCheckTest(unittest.TestCase):
    def check(self, extra, known_cycles=(), known_climbs=()):
        with tempfile.TemporaryDirectory() as root:
            files = dict(CLEAN)
            files.update(extra)
            make_tree(root, files)
            return check_includes.check(root, list(known_cycles), set(known_climbs))

    def test_clean_tree_passes(self):
        self.assertEqual(self.check({}), [])

    def test_faults(self):
        cases = [
            ("a lower floor includes a higher one",
             {"runtime/Clock.cpp": '#include "script/Values.h"\n'},
             "runtime/Clock.cpp:1: includes script/Values.h, a floor above"),
            ("a lower layer of movie/ includes a higher one",
             {"movie/records/Shape.cpp": '\n#include "movie/player/CorePlayer.h"\n'},
             "movie/records/Shape.cpp:2: includes movie/player/CorePlayer.h, a layer above"),
            ("two units include each other through their sources",
             {"script/Values.cpp": '#include "script/Values.h"\n#include "script/Objects.h"\n',
              "script/Objects.h": "#pragma once\n",
              "script/Objects.cpp": '#include "script/Objects.h"\n#include "script/Values.h"\n'},
             "include cycle between units: script/Objects script/Values"),
            ("a cycle of three headers",
             {"movie/display/A.h": '#include "movie/display/B.h"\n',
              "movie/display/B.h": '#include "movie/display/C.h"\n',
              "movie/display/C.h": '#include "movie/display/A.h"\n'},
             "include cycle between units: movie/display/A movie/display/B movie/display/C"),
            ("a file of movie/ outside its layers",
             {"movie/Loose.h": "#pragma once\n"},
             "movie/Loose.h: lies in no layer of movie/"),
        ]
        for name, extra, expected in cases:
            with self.subTest(name):
                faults = self.check(extra)
                self.assertTrue(any(f.startswith(expected) for f in faults), faults)

    def test_known_faults_pass_while_they_last(self):
        climb = {"runtime/Clock.cpp": '#include "script/Values.h"\n'}
        cycle = {"script/Values.cpp": '#include "script/Objects.h"\n',
                 "script/Objects.h": '#include "script/Values.h"\n'}
        known_climbs = {("runtime/Clock.cpp", "script/Values.h")}
        known_cycles = [{"script/Objects", "script/Values", "script/Parser"}]
        both = dict(climb)
        both.update(cycle)
        self.assertEqual(self.check(both, known_cycles, known_climbs), [])
        # A cycle that grew past its known set fails as a cycle.
        grown = dict(both)
        grown["script/Objects.cpp"] = '#include "script/Extra.h"\n'
        grown["script/Extra.h"] = '#include "script/Values.h"\n'
        faults = self.check(grown, known_cycles, known_climbs)
        self.assertTrue(any(f.startswith("include cycle between units: script/Extra") for f in faults), faults)
        # Entries whose fault went are faults themselves.
        faults = self.check({}, known_cycles, known_climbs)
        self.assertEqual(sorted(faults), [
            "a known climb is gone; remove it from KNOWN_CLIMBS: runtime/Clock.cpp includes script/Values.h",
            "a known cycle is gone; remove it from KNOWN_CYCLES: script/Objects script/Parser script/Values",
        ])

    @mock.patch.object(check_includes, "KNOWN_CLIMBS", set())
    @mock.patch.object(check_includes, "KNOWN_CYCLES", [])
    def test_command_fails_on_a_fault(self):
        with tempfile.TemporaryDirectory() as root:
            files = dict(CLEAN)
            files["runtime/Clock.cpp"] = '#include "movie/records/Character.h"\n'
            make_tree(root, files)
            self.assertEqual(check_includes.main(["check", root]), 1)
            os.remove(os.path.join(root, "runtime/Clock.cpp"))
            self.assertEqual(check_includes.main(["check", root]), 0)


if __name__ == "__main__":
    unittest.main()
