#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vessa {

// Finds file paths (with an optional ":line" or ":line:column") and Codex
// background task ids in plain text, for links in chat text, tool output
// and terminal text. Input is UTF-8; text that is not valid UTF-8 holds no
// links (the renderer repairs it before it gets here).

struct PlainTextSegment {
  std::string text;
  bool operator==(const PlainTextSegment&) const = default;
};

struct FilePathSegment {
  // The characters shown, ":line" and ":column" included.
  std::string text;
  // Without the line part.
  std::string path;
  std::optional<std::int64_t> line;
  bool operator==(const FilePathSegment&) const = default;
};

struct CodexTaskSegment {
  std::string text;
  bool operator==(const CodexTaskSegment&) const = default;
};

using TextSegment = std::variant<PlainTextSegment, FilePathSegment, CodexTaskSegment>;

std::ostream& operator<<(std::ostream& out, const PlainTextSegment& segment);
std::ostream& operator<<(std::ostream& out, const FilePathSegment& segment);
std::ostream& operator<<(std::ostream& out, const CodexTaskSegment& segment);

// Segments covering the text in order: joined, their texts give it back.
std::vector<TextSegment> linkifyFilePaths(std::string_view text);

// The whole trimmed text as one path, e.g. a code span. Looser than running
// text: a relative path without an extension counts when it looks like one.
std::optional<FilePathSegment> matchWholeFilePath(std::string_view text);

// The task id when the whole trimmed text is one.
std::optional<std::string> matchWholeCodexTask(std::string_view text);

// Whether the last non-empty component has a dot after its first character,
// so "a/b.txt" is a file while "a/.config" and "a/bin" are not.
bool pathLooksLikeFile(std::string_view path);

// Whether the code point may occur inside a file path.
bool isFilePathBodyCodePoint(char32_t codePoint);

}  // namespace vessa
