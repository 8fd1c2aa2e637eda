#!/usr/bin/env python3
"""The include check on small trees: a clean one passes; one with an include cycle, a
climbing floor, a climbing layer and a file outside movie/'s layers fails on each."""

import os
import sys
import tempfile
import unittest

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
    def check(self, extra):
        with tempfile.TemporaryDirectory() as root:
            files = dict(CLEAN)
            files.update(extra)
            make_tree(root, files)
            return check_includes.check(root)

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
