#!/usr/bin/env python3
"""The batch planner: what it reads as a file's own names, and batches in
which no two sources could collide."""
import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "cmake"))
import unity_batches as planner  # noqa: E402


def names_of(source):
    return planner.declarations(planner.strip(source))


class DeclarationsTest(unittest.TestCase):
    def test_file_local_and_shared_names(self):
        cases = [
            ("namespace vessa {\nnamespace {\nint helper(int a) { return a; }\n}\n}", {"helper"}, set()),
            ("namespace vessa {\nnamespace {\nconstexpr double a = 1, b = 2;\n}\n}", {"a", "b"}, set()),
            # A default argument is no initialiser: what follows is still read.
            ("namespace vessa {\nnamespace {\nint f(int x = 0) { int y; return x; }\nint g() { return 1; }\n}\n}",
             {"f", "g"}, set()),
            ("namespace vessa {\nnamespace {\nusing other::jsonInteger;\nstruct Row { int id; };\n}\n}",
             {"jsonInteger", "Row"}, set()),
            ("namespace vessa {\nstatic bool check() { return true; }\nbool shared() { return check(); }\n}",
             {"check"}, {"shared"}),
            # Names inside literals, comments and function bodies are not declarations.
            ('namespace vessa {\nnamespace {\nconst char* k = "namespace { int fake; }";\n// int gone;\n'
             'void body() { int local = 0; (void)local; }\n}\n}', {"k", "body"}, set()),
            ('namespace vessa {\nnamespace {\nconst char* raw = R"(int x; })";\nint after = 1;\n}\n}',
             {"raw", "after"}, set()),
            # Only what code of any namespace reaches unqualified is shared.
            ("namespace vessa::detail {\nint hidden();\n}\nnamespace vessa {\nextern const int visible;\n}",
             set(), {"visible"}),
        ]
        for source, local, shared in cases:
            with self.subTest(source=source):
                found_local, found_shared = names_of(source)
                self.assertEqual(found_local, local)
                self.assertEqual(found_shared, shared)


class PlanTest(unittest.TestCase):
    def plan(self, sources, size, headers=()):
        with tempfile.TemporaryDirectory() as folder:
            paths = []
            for name, text in sources:
                path = os.path.join(folder, name)
                with open(path, "w") as f:
                    f.write(text)
                paths.append(path)
            index = planner.Index(os.path.join(folder, "index.json"))
            shared = set(headers)
            return [[os.path.basename(p) for p in batch["paths"]] for batch in planner.plan(index, paths, size, shared)]

    def test_sources_sharing_a_local_name_never_share_a_batch(self):
        local = "namespace vessa {\nnamespace {\nint %s() { return 0; }\n}\n}\n"
        batches = self.plan([("a.cpp", local % "same"), ("b.cpp", local % "same"), ("c.cpp", local % "other"),
                             ("d.cpp", local % "same")], size=16)
        self.assertEqual(batches, [["a.cpp", "c.cpp"], ["b.cpp"], ["d.cpp"]])

    def test_batches_hold_at_most_their_size(self):
        local = "namespace vessa {\nnamespace {\nint f%d() { return 0; }\n}\n}\n"
        batches = self.plan([(f"s{i}.cpp", local % i) for i in range(5)], size=2)
        self.assertEqual([len(b) for b in batches], [2, 2, 1])

    def test_a_using_directive_compiles_alone_and_literals_do_not(self):
        plain = "namespace vessa {\nint f%d();\n}\n"
        batches = self.plan([("a.cpp", plain % 1), ("b.cpp", "namespace vessa {\nusing namespace json;\n}\n"),
                             ("c.cpp", "using namespace std::chrono_literals;\n" + plain % 3),
                             ("d.cpp", "namespace vessa {\nusing enum Phase;\n}\n")], size=16)
        self.assertEqual(batches, [["a.cpp", "c.cpp"], ["b.cpp"], ["d.cpp"]])

    def test_a_local_name_a_header_also_declares_goes_last_one_per_batch(self):
        local = "namespace vessa {\nnamespace {\nint %s() { return 0; }\n}\n}\n"
        batches = self.plan([("a.cpp", local % "isBlank"), ("b.cpp", local % "f"), ("c.cpp", local % "markerValue"),
                             ("d.cpp", local % "g")], size=16, headers={"isBlank", "markerValue"})
        self.assertEqual(batches, [["b.cpp", "d.cpp", "a.cpp"], ["c.cpp"]])


if __name__ == "__main__":
    unittest.main()
