/*
 * Pins how a JSON release-notes document becomes sorted entries, how one entry is picked as
 * current, and how an entry turns into text. Parsing is lenient about a build it cannot read and
 * strict about the type of the other texts. The picker is given only the list, so its cases rest
 * on the running program being build 264 with version 1.11.25 and have to move along with those
 * values.
 */
#include "domain/host_setup/release_notes.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/base/errors.h"

namespace vessa {
namespace {

using Entries = std::vector<ReleaseNoteEntry>;

TEST(ReleaseNotesParse, entries_go_by_build_then_version_both_descending_and_non_objects_are_skipped) {
  // The build as text and as a number counts the same; the version then decides.
  const auto entries = parseReleaseNotes(R"([
    {"build": "12", "version": "1.0.0"},
    7, "a note", null, [1],
    {"build": 12, "version": "1.0.1"},
    {"build": 300}
  ])");
  // The input order is 12, 12, 300 with the lower version first, so a parser that kept it would
  // fail here. The parentheses around the braced list keep the preprocessor from splitting it at
  // its commas into extra macro arguments.
  EXPECT_EQ(entries, (Entries{{300, "", "", ""}, {12, "1.0.1", "", ""}, {12, "1.0.0", "", ""}}));
}

TEST(ReleaseNotesParse, the_build_is_an_integer_or_the_text_of_one_and_anything_else_reads_as_zero) {
  // The whole text has to be an integer, so "12a" gives 0 and not 12. 264.0 gives 0 although its
  // value is whole, and 18446744073709551615 is beyond the largest signed 64-bit value, so it
  // gives 0 and does not wrap to -1.
  const std::pair<const char*, std::int64_t> cases[] = {
      {R"({"build": 264})", 264},     {R"({"build": "264"})", 264}, {R"({"build": "-3"})", -3},
      {R"({"build": 264.0})", 0},     {R"({"build": "264.0"})", 0}, {R"({"build": "12a"})", 0},
      {R"({"build": ""})", 0},        {R"({"build": true})", 0},    {R"({"build": null})", 0},
      {R"({"version": "1"})", 0},     {R"({"build": 18446744073709551615})", 0},
  };
  for (const auto& [object, build] : cases) EXPECT_EQ(ReleaseNoteEntry::fromJson(parseJson(object)).build, build) << object;
}

TEST(ReleaseNotesParse, a_missing_or_null_text_is_empty_and_a_text_of_another_type_fails_the_whole_document) {
  EXPECT_EQ(ReleaseNoteEntry::fromJson(parseJson(R"({"build": 5, "version": null, "notes": "line 1\nline 2"})")),
            (ReleaseNoteEntry{5, "", "", "line 1\nline 2"}));
  // In the first document a sound entry precedes the bad one and is lost with it, so a caller gets
  // a full list or a FormatError, not a partial list.
  const char* wrong[] = {
      R"([{"build": 1}, {"build": 2, "version": 2}])",
      R"([{"build": 1, "date": false}])",
      R"([{"build": 1, "notes": {"text": "x"}}])",
      R"([{"build": 1, "notes": ["x"]}])",
  };
  for (const char* document : wrong) EXPECT_THROW(parseReleaseNotes(document), FormatError) << document;
}

TEST(ReleaseNotesParse, text_that_is_not_json_fails_and_json_that_is_not_an_array_has_no_entries) {
  EXPECT_THROW(parseReleaseNotes(R"([{"build": 1},)"), FormatError);
  EXPECT_THROW(parseReleaseNotes(""), FormatError);
  // This object would be a valid entry inside an array; on its own it is not treated as a list of
  // one.
  EXPECT_TRUE(parseReleaseNotes(R"({"build": 264, "version": "1.11.25"})").empty());
  EXPECT_TRUE(parseReleaseNotes("[]").empty());
}

TEST(CurrentReleaseNote, the_running_builds_number_wins_over_its_version_and_the_first_match_is_taken) {
  // The version differs from the running one, so this entry can match by its build alone;
  // byVersion has build 263 and can match by its version alone.
  const ReleaseNoteEntry byBuild{264, "1.11.25-rc", "2027-01-02", "by build"};
  const ReleaseNoteEntry byVersion{263, "1.11.25", "", "by version"};
  const ReleaseNoteEntry laterBuild{264, "1.11.26", "", "second of the build"};
  const ReleaseNoteEntry other{200, "1.0.0", "", ""};
  struct Case {
    const char* name;
    Entries entries;
    std::optional<ReleaseNoteEntry> current;
  };
  // The build is looked for in the whole list before any version counts. In the second row
  // byVersion stands at index 0 and byBuild at index 2, and a single pass that accepted either
  // match would wrongly stop at index 0.
  const Case cases[] = {
      {"only the version matches", {other, byVersion}, byVersion},
      {"the version comes first", {byVersion, other, byBuild}, byBuild},
      {"two of the build", {byBuild, laterBuild}, byBuild},
      {"neither", {other}, std::nullopt},
      {"no entries", {}, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(currentReleaseNote(c.entries), c.current) << c.name;
}

TEST(ReleaseNoteCopy, lines_without_a_trailing_break_leave_out_an_empty_date_and_empty_notes) {
  struct Case {
    ReleaseNoteEntry entry;
    bool current;
    const char* text;
  };
  // An empty version still gets its line, ending in a space, while an empty date drops its line.
  // Notes are copied as they stand, so the break that ends the third text belongs to the notes.
  const Case cases[] = {
      {{264, "1.11.25", "2027-01-02", ""}, true, "Build 264\nVersion 1.11.25\nDate 2027-01-02\nCurrent build: Yes"},
      {{12, "", "", ""}, false, "Build 12\nVersion \nCurrent build: No"},
      {{12, "1.0", "", "first\nsecond\n"}, false, "Build 12\nVersion 1.0\nCurrent build: No\nfirst\nsecond\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(formatReleaseNoteForCopy(c.entry, c.current), c.text) << c.entry;
}

TEST(ReleaseNoteEntryText, names_build_version_and_date_but_not_the_notes) {
  EXPECT_EQ((ReleaseNoteEntry{264, "1.11.25", "2027-01-02", "long\nnotes"}).toString(),
            "ReleaseNoteEntry(264, 1.11.25, 2027-01-02)");
}

}  // namespace
}  // namespace vessa
