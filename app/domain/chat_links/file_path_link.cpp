/*
 * Cuts text into plain, file path and task id segments, and decides whether a whole string is a
 * path or a task id. linkifyFilePaths finds paths first, then looks for task ids in the plain
 * pieces that remain. matchWholeFilePath reuses that result when the running-text pattern covers
 * the whole string, and otherwise falls back to a looser pattern for relative paths. The patterns
 * are static locals, built on first use and shared by later calls.
 */
#include "domain/chat_links/file_path_link.h"

#include <algorithm>
#include <iterator>

#include "core/text/ascii_text.h"
#include "core/text/regex.h"
#include "core/text/text_trim.h"

namespace vessa {
namespace {

// ASCII classes throughout: \w and \d must not take in letters and digits of
// other scripts, or a path would swallow the word before it.
constexpr RegexOptions kAsciiClasses{.unicodeProperties = false};

// Group 1 is the path and group 2 the line; a column is matched but not captured. An absolute path
// or one led by "~/", "./" or "../" needs no extension. Other relative paths need one that starts
// with a letter, so "src/a.cpp" matches while "and/or" and "1/2.5" do not. The lookbehind stops a
// match from starting inside a word or a URL.
const Regex& filePathRegExp() {
  static const Regex regex(
      R"((?<![\w./:@~+-])(/(?:[\w.@~+-]+/)*[\w.@~+-]+|(?:~|\.\.?)/(?:[\w.@~+-]+/)*[\w.@~+-]+|(?:[\w.@~+-]+/)+[\w.@~+-]*\.[A-Za-z][\w+-]*)(?::(\d+)(?::\d+)?)?)",
      kAsciiClasses);
  return regex;
}

// At least two groups must follow "task": "task-a1-b2" matches and "task-a1" does not. The
// lookarounds refuse an id that is only a piece of a longer hyphenated word.
const Regex& codexTaskIdRegExp() {
  static const Regex regex(R"((?<![\w-])task-[a-z0-9]+(?:-[a-z0-9]+)+(?![\w-]))", kAsciiClasses);
  return regex;
}

const Regex& notWholePathCharacter() {
  static const Regex regex(R"([^\w.@~+\-/:])", kAsciiClasses);
  return regex;
}

// \z rather than $: PCRE2's $ also matches before a final line feed.
const Regex& wholeRelativePath() {
  static const Regex regex(R"(^([\w.@~+-]+(?:/[\w.@~+-]+)*/?)(?::(\d+)(?::\d+)?)?\z)",
                           kAsciiClasses);
  return regex;
}

constexpr std::string_view kKnownTopLevelFolders[] = {
    "lib",     "src",      "test",      "tests",    "docs",    "scripts",          "packages",
    "build",   "bin",      "assets",    "web",      "ios",     "android",          "macos",
    "linux",   "windows",  "workers",   "supabase", "tools",   "spike",            "integration_test",
    ".github", "node_modules", ".claude", ".vessalink"};

// Digits past the 64-bit range are no line number (the group holds only digits).
std::optional<std::int64_t> lineNumber(std::optional<std::string_view> digits) {
  if (!digits) return std::nullopt;
  return parseDecimalInt64(*digits);
}

bool isTrailingPunctuation(char c) {
  return c == '.' || c == ',' || c == ')' || c == ']' || c == ';' || c == ':';
}

std::vector<TextSegment> linkifyPaths(std::string_view text) {
  std::vector<TextSegment> segments;
  std::size_t cursor = 0;
  for (const RegexMatch& match : filePathRegExp().findAll(text)) {
    std::string_view path = *match.group(1);
    std::size_t end = match.end();
    const std::optional<std::string_view> line = match.group(2);
    // With a line number the match ends in a digit, so there is nothing to trim. Without one it
    // ends where the path ends, so path and end can shrink together.
    if (!line) {
      while (!path.empty() && isTrailingPunctuation(path.back())) {
        path.remove_suffix(1);
        --end;
      }
      if (path.empty()) continue;
    }
    if (match.start() > cursor) {
      segments.emplace_back(PlainTextSegment{std::string(text.substr(cursor, match.start() - cursor))});
    }
    segments.emplace_back(FilePathSegment{std::string(text.substr(match.start(), end - match.start())),
                                          std::string(path), lineNumber(line)});
    // This is the trimmed end, so dropped punctuation opens the next plain segment: "/usr/bin. ok"
    // gives the path "/usr/bin" and then ". ok".
    cursor = end;
  }
  if (cursor < text.size()) segments.emplace_back(PlainTextSegment{std::string(text.substr(cursor))});
  // Reached only for empty text, which still yields one segment.
  if (segments.empty()) segments.emplace_back(PlainTextSegment{std::string(text)});
  return segments;
}

void splitCodexTasks(std::string_view text, std::vector<TextSegment>& into) {
  std::size_t cursor = 0;
  for (const RegexMatch& match : codexTaskIdRegExp().findAll(text)) {
    if (match.start() > cursor) {
      into.emplace_back(PlainTextSegment{std::string(text.substr(cursor, match.start() - cursor))});
    }
    into.emplace_back(CodexTaskSegment{std::string(match.text())});
    cursor = match.end();
  }
  // With no match cursor is still 0 and the whole text is passed on, even when empty. After a
  // match, only a non-empty rest is added.
  if (cursor == 0 || cursor < text.size()) into.emplace_back(PlainTextSegment{std::string(text.substr(cursor))});
}

// Keeps empty components, so "/a/" gives "", "a" and "". There is always at least one, which lets
// acceptShortRelativePath call front().
std::vector<std::string_view> componentsOf(std::string_view path) {
  std::vector<std::string_view> components;
  std::size_t start = 0;
  while (true) {
    const std::size_t slash = path.find('/', start);
    components.push_back(path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
    if (slash == std::string_view::npos) return components;
    start = slash + 1;
  }
}

// Tells paths from ordinary words joined by a slash. "a/b/c" passes by its depth, "my-app/run" by
// its hyphen and "src/main" by its first folder, while "and/or" fails all three tests.
bool acceptShortRelativePath(std::string_view path) {
  const std::vector<std::string_view> components = componentsOf(path);
  if (components.size() >= 3) return true;
  const bool marked = std::any_of(components.begin(), components.end(), [](std::string_view component) {
    return component.find_first_of("_-") != std::string_view::npos || component.starts_with('.');
  });
  if (marked) return true;
  return std::find(std::begin(kKnownTopLevelFolders), std::end(kKnownTopLevelFolders), components.front()) !=
         std::end(kKnownTopLevelFolders);
}

}  // namespace

std::ostream& operator<<(std::ostream& out, const PlainTextSegment& segment) {
  return out << "PlainTextSegment(\"" << segment.text << "\")";
}

std::ostream& operator<<(std::ostream& out, const FilePathSegment& segment) {
  out << "FilePathSegment(\"" << segment.text << "\", path \"" << segment.path << "\", line ";
  if (segment.line) return out << *segment.line << ")";
  return out << "none)";
}

std::ostream& operator<<(std::ostream& out, const CodexTaskSegment& segment) {
  return out << "CodexTaskSegment(\"" << segment.text << "\")";
}

std::vector<TextSegment> linkifyFilePaths(std::string_view text) {
  std::vector<TextSegment> segments = linkifyPaths(text);
  // A cheap test that spares text without any task id the second pass.
  if (text.find("task-") == std::string_view::npos) return segments;
  std::vector<TextSegment> withTasks;
  withTasks.reserve(segments.size());
  for (TextSegment& segment : segments) {
    // Only plain pieces are searched, so a task id inside a path stays part of that path.
    if (const auto* plain = std::get_if<PlainTextSegment>(&segment)) {
      splitCodexTasks(plain->text, withTasks);
    } else {
      withTasks.push_back(std::move(segment));
    }
  }
  return withTasks;
}

std::optional<FilePathSegment> matchWholeFilePath(std::string_view text) {
  const std::string_view trimmed = trimWhiteSpace(text);
  if (trimmed.empty()) return std::nullopt;
  // Turns away text with inner spaces, brackets or other characters outside a path before the
  // larger patterns run.
  if (notWholePathCharacter().test(trimmed)) return std::nullopt;

  const std::optional<RegexMatch> first = filePathRegExp().match(trimmed);
  if (first && first->start() == 0 && first->end() == trimmed.size()) {
    // Run again through the splitter for its trimming: "/usr/bin." matches in full but comes back
    // as two segments and is rejected.
    std::vector<TextSegment> segments = linkifyFilePaths(trimmed);
    if (segments.size() == 1 && std::holds_alternative<FilePathSegment>(segments.front())) {
      return std::get<FilePathSegment>(std::move(segments.front()));
    }
    // Trailing punctuation was split off: the text is a path and something else.
    return std::nullopt;
  }

  const std::optional<RegexMatch> relative = wholeRelativePath().match(trimmed);
  if (!relative) return std::nullopt;
  const std::string_view path = *relative->group(1);
  if (path.find('/') == std::string_view::npos) return std::nullopt;
  // A trailing slash is proof enough of a folder, so "notes/" passes without the folder list. The
  // earlier slash test has already refused single names such as "README.md".
  if (!path.ends_with('/') && !acceptShortRelativePath(path)) return std::nullopt;
  return FilePathSegment{std::string(trimmed), std::string(path), lineNumber(relative->group(2))};
}

std::optional<std::string> matchWholeCodexTask(std::string_view text) {
  const std::string_view trimmed = trimWhiteSpace(text);
  if (trimmed.empty()) return std::nullopt;
  const std::optional<RegexMatch> match = codexTaskIdRegExp().match(trimmed);
  // The pattern is not anchored, so both ends are compared here; "task-a1-b2 done" is refused.
  if (!match || match->start() != 0 || match->end() != trimmed.size()) return std::nullopt;
  return std::string(trimmed);
}

bool pathLooksLikeFile(std::string_view path) {
  std::string_view last;
  for (std::string_view component : componentsOf(path)) {
    // Skipping empty components makes "a/b.txt/" count by "b.txt". For an empty path last stays
    // empty and the answer is false.
    if (!component.empty()) last = component;
  }
  const std::size_t dot = last.rfind('.');
  return dot != std::string_view::npos && dot > 0;
}

// Accepts the same characters that notWholePathCharacter lets through; a change to one set belongs
// in the other too.
bool isFilePathBodyCodePoint(char32_t codePoint) {
  if (codePoint >= U'0' && codePoint <= U'9') return true;
  if ((codePoint >= U'A' && codePoint <= U'Z') || (codePoint >= U'a' && codePoint <= U'z')) return true;
  switch (codePoint) {
    case U'+':
    case U'-':
    case U'.':
    case U'/':
    case U':':
    case U'@':
    case U'_':
    case U'~':
      return true;
    default:
      return false;
  }
}

}  // namespace vessa
