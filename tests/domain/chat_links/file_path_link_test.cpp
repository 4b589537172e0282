/*
 * Pins how chat text is cut into plain text, file paths and Codex task ids, and when a whole
 * string counts as one path or one task id. Small builders write the expected segments, and tables
 * of cases compare them with what the matchers return. Whole-text matching accepts some relative
 * names that running text leaves plain, such as src/main. The last two tests cover the smaller
 * checks on file names and single characters.
 */
#include "domain/chat_links/file_path_link.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vessa {
namespace {

PlainTextSegment plain(std::string text) { return PlainTextSegment{std::move(text)}; }
CodexTaskSegment task(std::string text) { return CodexTaskSegment{std::move(text)}; }
FilePathSegment path(std::string text, std::string path, std::optional<std::int64_t> line = std::nullopt) {
  return FilePathSegment{std::move(text), std::move(path), line};
}

// The generic visitor compiles only while each segment type has a text member, so a new segment
// type needs one too.
std::string joined(const std::vector<TextSegment>& segments) {
  std::string text;
  for (const auto& segment : segments) {
    std::visit([&text](const auto& part) { text += part.text; }, segment);
  }
  return text;
}

struct LinkifyCase {
  const char* name;
  std::string text;
  std::vector<TextSegment> segments;
};

TEST(FilePathLinkTest, linkify_splits_running_text_into_paths_tasks_and_plain_text) {
  // A column such as the 5 in a/b.c:10:5 stays in the shown text but is not stored. A line number
  // too large for a signed 64-bit integer leaves the link in place with no line, while
  // 99999999999, beyond 32 bits, is kept. Empty input gives one empty plain segment, not an empty
  // list. An invalid UTF-8 byte makes the whole text plain, including the /tmp/x after it. A task
  // id needs at least two groups after its first word, and a path that contains one wins.
  const LinkifyCase cases[] = {
      {"relative path with line ends a sentence",
       "See lib/main.dart:42.",
       {plain("See "), path("lib/main.dart:42", "lib/main.dart", 42), plain(".")}},
      {"absolute path in parentheses",
       "(/usr/local/bin/tool)",
       {plain("("), path("/usr/local/bin/tool", "/usr/local/bin/tool"), plain(")")}},
      {"full stop after a path without line is plain",
       "edit /etc/hosts.",
       {plain("edit "), path("/etc/hosts", "/etc/hosts"), plain(".")}},
      {"column is shown but only the line is kept",
       "a/b.c:10:5 rest",
       {path("a/b.c:10:5", "a/b.c", 10), plain(" rest")}},
      {"home, current and parent folder paths",
       "~/notes/todo.md, ./run.sh and ../x/y",
       {path("~/notes/todo.md", "~/notes/todo.md"), plain(", "), path("./run.sh", "./run.sh"), plain(" and "),
        path("../x/y", "../x/y")}},
      {"relative path without extension is text", "open src/main now", {plain("open src/main now")}},
      {"paths inside a URL are not linked",
       "https://example.com/src/app.ts:3",
       {plain("https://example.com/src/app.ts:3")}},
      {"path glued to a colon is not linked", "key:foo/bar.txt", {plain("key:foo/bar.txt")}},
      {"line number past 64 bits", "a/b.c:99999999999999999999",
       {path("a/b.c:99999999999999999999", "a/b.c")}},
      {"long line number", "a/b.c:99999999999", {path("a/b.c:99999999999", "a/b.c", 99999999999)}},
      {"non-ASCII text before a path", "Überblick → docs/guide.md:7",
       {plain("Überblick → "), path("docs/guide.md:7", "docs/guide.md", 7)}},
      {"a non-ASCII character does not join the path", "→/tmp/x", {plain("→"), path("/tmp/x", "/tmp/x")}},
      {"empty text", "", {plain("")}},
      {"invalid UTF-8 holds no links", "\xff /tmp/x", {plain("\xff /tmp/x")}},
      {"task id between words",
       "started task-ab12-cd34 now",
       {plain("started "), task("task-ab12-cd34"), plain(" now")}},
      {"task ids only outside paths",
       "log /tmp/task-ab-cd.log of task-ab-cd",
       {plain("log "), path("/tmp/task-ab-cd.log", "/tmp/task-ab-cd.log"), plain(" of "), task("task-ab-cd")}},
      {"task id alone", "task-a-b-c", {task("task-a-b-c")}},
      {"task id with one group only", "task-abc", {plain("task-abc")}},
      {"task id after a hyphen", "x-task-ab-cd", {plain("x-task-ab-cd")}},
      {"task id after a word character", "mytask-ab-cd", {plain("mytask-ab-cd")}},
      {"task id with a capital T", "Task-ab-cd", {plain("Task-ab-cd")}},
      {"task id followed by a hyphen", "task-ab-cd- x", {plain("task-ab-cd- x")}},
  };
  for (const auto& c : cases) {
    const std::vector<TextSegment> segments = linkifyFilePaths(c.text);
    EXPECT_EQ(segments, c.segments) << c.name;
    // Segments put together again must give the input, so no character is lost or doubled. As the
    // segments were just compared with the table, this also catches a case whose expected segments
    // do not add up to its text.
    EXPECT_EQ(joined(segments), c.text) << c.name;
  }
}

struct WholePathCase {
  const char* text;
  std::optional<FilePathSegment> segment;
};

TEST(FilePathLinkTest, whole_text_is_a_path_by_the_stricter_or_the_relative_rule) {
  // Blanks and line breaks around the text are trimmed first. foo/bar is refused, yet src/main
  // passes with the same shape, so the names themselves count. Names with an underscore, a hyphen,
  // a leading dot or a further slash pass: my_dir/bar, a-b/c, foo/.config, a/b/c and foo/bar/.
  // Text without a slash is refused, README.md included.
  const WholePathCase cases[] = {
      {"  /etc/hosts  ", path("/etc/hosts", "/etc/hosts")},
      {"lib/a.dart:3:4", path("lib/a.dart:3:4", "lib/a.dart", 3)},
      // The absolute path loses its full stop in running text, so it is two things.
      {"/etc/hosts.", std::nullopt},
      // The relative rule keeps the full stop.
      {"src/main.dart.", path("src/main.dart.", "src/main.dart.")},
      {"src/main", path("src/main", "src/main")},
      {".github/workflows", path(".github/workflows", ".github/workflows")},
      {"src/main:12", path("src/main:12", "src/main", 12)},
      {"foo/bar", std::nullopt},
      {"my_dir/bar", path("my_dir/bar", "my_dir/bar")},
      {"a-b/c", path("a-b/c", "a-b/c")},
      {"foo/.config", path("foo/.config", "foo/.config")},
      {"a/b/c", path("a/b/c", "a/b/c")},
      {"foo/bar/", path("foo/bar/", "foo/bar/")},
      {"README", std::nullopt},
      {"README.md", std::nullopt},
      {"foo bar/x.y", std::nullopt},
      {"https://x.com/a", std::nullopt},
      {"src/é.txt", std::nullopt},
      {"src/main\n", path("src/main", "src/main")},
      {"   ", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    // The quotes make blanks at either end visible in a failure message.
    EXPECT_EQ(matchWholeFilePath(c.text), c.segment) << '"' << c.text << '"';
  }
}

TEST(FilePathLinkTest, whole_text_is_a_task_id_only_when_it_is_nothing_else) {
  // The result is the trimmed id. Closing punctuation is not dropped, so an id followed by a full
  // stop gives nullopt.
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {" task-ab-cd ", "task-ab-cd"},
      {"task-0a-1b-2c", "task-0a-1b-2c"},
      {"task-ab", std::nullopt},
      {"task-ab-cd x", std::nullopt},
      {"see task-ab-cd", std::nullopt},
      {"task-ab-cd.", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [text, id] : cases) EXPECT_EQ(matchWholeCodexTask(text), id) << '"' << text << '"';
}

TEST(FilePathLinkTest, path_looks_like_file_when_its_last_name_has_an_inner_dot) {
  // A trailing slash is ignored, so a/b.txt/ is judged by b.txt. A dot that opens the name does
  // not count, which makes .env and a/.config false, but a dot that ends it does, as in the case
  // "a/b.".
  const std::pair<const char*, bool> cases[] = {
      {"a/b.txt", true},  {"a/b.txt/", true}, {"archive.tar.gz", true}, {"a/b.", true},
      {"a/.config", false}, {".env", false},  {"a/bin", false},         {"a//", false},
      {"", false},
  };
  for (const auto& [text, looksLikeFile] : cases) EXPECT_EQ(pathLooksLikeFile(text), looksLikeFile) << text;
}

TEST(FilePathLinkTest, path_body_is_ascii_word_characters_and_path_punctuation) {
  for (const char32_t codePoint : {U'a', U'Z', U'0', U'9', U'_', U'+', U'-', U'.', U'/', U':', U'@', U'~'}) {
    // The cast prints the failing character as a number; since C++20 a plain ostream refuses a
    // char32_t.
    EXPECT_TRUE(isFilePathBodyCodePoint(codePoint)) << static_cast<std::uint32_t>(codePoint);
  }
  // U+00E9 is a letter and U+FF0F a full-width slash, yet both are refused because the set is
  // ASCII. That agrees with src/é.txt being no path above.
  for (const char32_t codePoint : {U' ', U'(', U')', U',', U'\\', U'#', U'\n', U'\u00e9', U'\uff0f', U'\U0001F600'}) {
    EXPECT_FALSE(isFilePathBodyCodePoint(codePoint)) << static_cast<std::uint32_t>(codePoint);
  }
}

}  // namespace
}  // namespace vessa
