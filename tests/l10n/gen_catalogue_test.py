#!/usr/bin/env python3
"""The catalogue generator refuses message files that would build a
catalogue with a missing or mismatched message, naming the table and key."""

import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

MESSAGES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "app", "l10n", "messages")
GENERATOR = os.path.join(MESSAGES, "gen_catalogue.py")


class GeneratorTest(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp()
        for name in os.listdir(MESSAGES):
            if name.endswith(".json"):
                shutil.copy(os.path.join(MESSAGES, name), self.folder)
        with open(os.path.join(MESSAGES, "en.json"), encoding="utf-8") as english:
            self.english = json.load(english)["messages"]

    def tearDown(self):
        shutil.rmtree(self.folder)

    def write(self, locale, table):
        with open(os.path.join(self.folder, locale + ".json"), "w", encoding="utf-8") as out:
            json.dump({"locale": locale, **table}, out, ensure_ascii=False)

    def generate(self):
        return subprocess.run([sys.executable, GENERATOR, "--messages", self.folder, "--out",
                               os.path.join(self.folder, "out")], capture_output=True, text=True)

    def expect_refusal(self, words):
        result = self.generate()
        self.assertEqual(result.returncode, 1, result.stderr)
        for word in words:
            self.assertIn(word, result.stderr)

    def german_with(self, **changes):
        """A German table that lists every English key as English, then
        `changes` (a key to a text, or None to drop it)."""
        same = [key for key in self.english if key not in changes]
        messages = {key: text for key, text in changes.items() if text is not None}
        self.write("de", {"sameAsEnglish": same, "messages": messages})

    def test_the_checked_in_files_generate(self):
        result = self.generate()
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertTrue(os.path.exists(os.path.join(self.folder, "out", "l10n", "gen", "app_localizations_zh.cpp")))

    def test_refuses_what_would_build_a_wrong_catalogue(self):
        cases = [
            ("a table lacks a key", {"commonCancel": None}, ["de.json", "lacks commonCancel"]),
            ("a placeholder renamed", {"commonSaved": "Gespeichert: {title}"}, ["de.json", "commonSaved", "differ"]),
            ("a placeholder dropped", {"chatQuestionProgress": "Frage {index}"}, ["chatQuestionProgress", "differ"]),
            ("a plural without other", {"chatSkills": "{count, plural, one{1 Skill}}"}, ["no other form"]),
            ("a text callers match", {"chatBadState": "Ungültiger Zustand: "}, ["chatBadState", "must stay"]),
            ("a template callers join", {"chatText6": "{text} - "}, ["chatText6", "must stay"]),
            ("an unknown key", {"commonNoSuchMessage": "x"}, ["commonNoSuchMessage", "not an English message"]),
            ("an unclosed placeholder", {"commonSaved": "Gespeichert {name"}, ["commonSaved"]),
            ("the English text left as a translation", {"commonCancel": "Cancel"},
             ["commonCancel", "is the English text"]),
            ("a limit left out and not written", {"reachableEndpointsFull": "Du kannst bis zu acht Adressen speichern."},
             ["reachableEndpointsFull", "limit 8"]),
            ("another argument left out", {"chatQuestionProgress": "Frage {index} von 8"},
             ["chatQuestionProgress", "differ"]),
            ("an English count made plain", {"chatSkills": "{count} Skills"}, ["chatSkills", "plural"]),
            ("a form the rule never picks", {"chatSkills": "{count, plural, one{1 Skill} few{{count} Skills} "
                                                           "other{{count} Skills}}"}, ["never picks few"]),
        ]
        for name, changes, words in cases:
            with self.subTest(name):
                self.german_with(**changes)
                self.expect_refusal(words)

    def test_a_table_is_untranslated_or_complete(self):
        self.write("de", {"sameAsEnglish": "*", "messages": {"commonCancel": "Abbrechen"}})
        self.expect_refusal(["de.json", "untranslated"])

    def test_a_limit_written_out_and_a_name_listed_beside_the_table_generate(self):
        self.german_with(reachableEndpointsFull="Du kannst bis zu 8 Adressen speichern.", commonCodex="Codex")
        self.expect_refusal(["commonCodex", "de.names.json"])
        with open(os.path.join(self.folder, "de.names.json"), "w", encoding="utf-8") as names:
            json.dump(["commonCodex"], names)
        result = self.generate()
        self.assertEqual(result.returncode, 0, result.stderr)

    def test_where_one_holds_more_numbers_than_1_its_form_shows_the_count(self):
        same = [key for key in self.english if key != "chatSkills"]
        for form, refused in (("one{1 compétence}", True), ("one{{count} compétence}", False)):
            with self.subTest(form):
                self.write("fr", {"sameAsEnglish": same,
                                  "messages": {"chatSkills": "{count, plural, " + form + " other{{count} compétences}}"}})
                result = self.generate()
                self.assertEqual(result.returncode, 1 if refused else 0, result.stderr)
                if refused:
                    self.assertIn("must show the count", result.stderr)

    def test_a_translated_table_generates(self):
        self.german_with(commonCancel="Abbrechen", chatSkills="{count, plural, one{1 Skill} other{{count} Skills}}",
                         commonSaved="{name} gespeichert")
        result = self.generate()
        self.assertEqual(result.returncode, 0, result.stderr)
        with open(os.path.join(self.folder, "out", "l10n", "gen", "app_localizations_de.cpp"), encoding="utf-8") as de:
            source = de.read()
        self.assertIn('"Abbrechen"', source)
        self.assertIn('" gespeichert"', source)

    def test_an_english_template_must_declare_what_it_uses(self):
        with open(os.path.join(self.folder, "en.json"), encoding="utf-8") as source:
            data = json.load(source)
        data["messages"]["commonSaved"]["template"] = "Saved {name} as {title}"
        with open(os.path.join(self.folder, "en.json"), "w", encoding="utf-8") as out:
            json.dump(data, out)
        self.expect_refusal(["en.json", "commonSaved"])

    def test_a_missing_table_fails(self):
        os.remove(os.path.join(self.folder, "tr.json"))
        self.expect_refusal(["tr.json", "missing"])


if __name__ == "__main__":
    unittest.main()
