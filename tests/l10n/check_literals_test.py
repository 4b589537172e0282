#!/usr/bin/env python3
"""The scan for interface texts outside the catalogue passes the checkout and
names each text it is for, shown on small source trees of its own."""

import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
CHECK = os.path.join(HERE, "check_literals.py")


class LiteralScanTest(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp()
        self.fixed = []
        self.not_shown = []

    def tearDown(self):
        shutil.rmtree(self.root)

    def source(self, relative, text):
        path = os.path.join(self.root, relative)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w", encoding="utf-8") as out:
            out.write(text)

    def check(self, root=None, lists=True):
        args = [sys.executable, CHECK]
        if lists:
            for name, rows in (("--fixed", self.fixed), ("--not-shown", self.not_shown)):
                path = os.path.join(self.root, name.strip("-") + ".json")
                with open(path, "w", encoding="utf-8") as out:
                    json.dump(rows, out)
                args += [name, path]
        args += ["--root", root or self.root]
        return subprocess.run(args, capture_output=True, text=True)

    def test_the_checkout_passes(self):
        result = self.check(root=os.path.normpath(os.path.join(HERE, "..", "..")), lists=False)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)

    def test_a_new_view_text_is_named_with_its_place(self):
        self.source("app/ui/things/thing_bar.cpp",
                    '#include "ui/things/thing_bar.h"\n\n'
                    "void ThingBar::build() {\n"
                    '  button_.set_tooltip_text("Open the thing");\n'
                    "}\n")
        result = self.check()
        self.assertEqual(result.returncode, 1, result.stdout)
        self.assertIn('app/ui/things/thing_bar.cpp:4: text outside the catalogue: "Open the thing"', result.stdout)

    def test_each_way_a_text_reaches_a_user_is_found(self):
        cases = [
            ("a setter's lower-case word", 'label_.set_text("loading…");', "loading…"),
            ("an accessible name", 'item->get_accessible()->set_name("PDF pages");', "PDF pages"),
            ("a sentence a model returns", 'return "Could not read image from host";', "Could not read image from host"),
            ("a word put before a value", 'return "exit " + std::to_string(code);', "exit "),
            ("a word put after a value", 'line = cli + " ready";', " ready"),
            ("one text over two lines", 'return "Terminal offset is off. "\n         "Tap to turn it on";',
             "Terminal offset is off. Tap to turn it on"),
            ("a thrown message", 'throw StateError("Host not connected");', "Host not connected"),
        ]
        for name, statement, text in cases:
            with self.subTest(name):
                self.source("app/state/things/thing_model.cpp", "std::string thing() {\n  " + statement + "\n}\n")
                result = self.check()
                self.assertEqual(result.returncode, 1, result.stdout)
                self.assertIn(json.dumps(text, ensure_ascii=False), result.stdout)

    def test_code_and_log_texts_are_left_alone(self):
        cases = [
            ("a log line", 'logFailure("thing", "could not reach the host", error.what());'),
            ("a task name", 'spawn(load(), "Load the thing list");'),
            ("a host vocabulary compared", 'if (reason == "Thinking about it") return true;'),
            ("a key", 'json["displayName"] = name;'),
            ("a widget name", 'box->set_name("thing-bar");'),
            ("a shell line", 'run("cd \\"$HOME\\" && ls -la 2>/dev/null");'),
            ("markup", 'return "<span weight=\\"600\\">";'),
            ("a comment", '// Shown to the user as "Some Thing" elsewhere.'),
            ("a malformed input", 'throw FormatError("Invalid row in the thing table");'),
        ]
        for name, statement in cases:
            with self.subTest(name):
                self.source("app/state/things/thing_model.cpp", "void thing() {\n  " + statement + "\n}\n")
                result = self.check()
                self.assertEqual(result.returncode, 0, result.stdout)

    def test_a_listed_text_passes_in_its_own_file_only(self):
        row = {"text": "Rename session", "file": "app/ui/things/rename.cpp", "view": "rename dialog",
               "reason": "the dialog stays English"}
        self.fixed = [row]
        self.source("app/ui/things/rename.cpp", 'void f() { dialog.set_title("Rename session"); }\n')
        self.assertEqual(self.check().returncode, 0)
        self.source("app/ui/things/other.cpp", 'void g() { dialog.set_title("Rename session"); }\n')
        result = self.check()
        self.assertEqual(result.returncode, 1, result.stdout)
        self.assertIn("app/ui/things/other.cpp:1:", result.stdout)

    def test_a_row_whose_text_left_its_file_is_named(self):
        self.not_shown = [{"text": "Old probe failed", "file": "app/state/things/probe.cpp", "view": "log",
                           "reason": "logged only"}]
        self.source("app/state/things/probe.cpp", "void probe() {}\n")
        result = self.check()
        self.assertEqual(result.returncode, 1, result.stdout)
        self.assertIn('app/state/things/probe.cpp: listed text no longer in the source: "Old probe failed"',
                      result.stdout)

    def test_a_row_without_a_reason_is_refused(self):
        self.fixed = [{"text": "Rename session", "file": "app/ui/things/rename.cpp", "view": "rename dialog"}]
        self.source("app/ui/things/rename.cpp", 'void f() { dialog.set_title("Rename session"); }\n')
        result = self.check()
        self.assertNotEqual(result.returncode, 0)
        self.assertIn("lacks reason", result.stdout + result.stderr)

    def test_tests_are_not_scanned(self):
        self.source("app/ui/things/thing_bar_test.cpp", 'void t() { label.set_text("Expected words"); }\n')
        self.assertEqual(self.check().returncode, 0)


if __name__ == "__main__":
    unittest.main()
