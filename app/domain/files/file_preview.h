#pragma once

// A host file classified for showing in the app, from what the preview
// script sent of it: its bytes (whole or the head), a host-written summary,
// or only its size and MIME type.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/errors.h"

namespace vessa {

// text, markdown, table, html and svg make up the text family.
enum class FilePreviewKind { text, markdown, table, html, svg, image, binary, tooLarge };
enum class FilePreviewErrorKind { notFound, notFile, denied, malformed };
enum class FileEditorKind { docs, sheets, slides };

std::string_view filePreviewErrorKindName(FilePreviewErrorKind kind);

// The host refused the file, or answered in a form that cannot be trusted.
class FilePreviewException : public AppError {
 public:
  FilePreviewException(FilePreviewErrorKind errorKind, std::string path);
  std::string_view kind() const noexcept override { return "file-preview"; }
  FilePreviewErrorKind errorKind() const noexcept { return errorKind_; }
  const std::string& path() const noexcept { return path_; }

 protected:
  std::string_view prefix() const noexcept override { return "File preview failed"; }

 private:
  FilePreviewErrorKind errorKind_;
  std::string path_;
};

// The script's answer as it arrived: the file's bytes (or the head of them
// when `truncated`, or a summary the host wrote), its MIME type and size.
struct ParsedFilePreview {
  std::string bytes;
  std::string mime;
  std::int64_t size = 0;
  bool truncated = false;
  bool operator==(const ParsedFilePreview&) const = default;
};

struct FilePreview {
  FilePreviewKind kind = FilePreviewKind::binary;
  // Never empty: application/octet-stream when the host named none.
  std::string mime;
  std::int64_t size = 0;
  // Only the head of the file was sent, or nothing of it.
  bool truncated = false;
  // The decoded and converted text, for the text family of kinds.
  std::optional<std::string> text;
  // The whole file, for `image`.
  std::optional<std::string> imageBytes;
  // The raw bytes `text` was decoded from.
  std::optional<std::string> textBytes;
  bool operator==(const FilePreview&) const = default;
};

inline bool isTextFamily(FilePreviewKind kind) {
  return kind == FilePreviewKind::text || kind == FilePreviewKind::markdown || kind == FilePreviewKind::table ||
         kind == FilePreviewKind::html || kind == FilePreviewKind::svg;
}

// Throws FilePreviewException naming `path`: the host's refusal, or
// `malformed` for too few fields, a size that is no integer or a body that
// is not base64.
ParsedFilePreview parseFilePreview(std::string_view output, const std::string& path);

// Classifies under `name` (callers pass the last path segment). Pure.
FilePreview buildFilePreview(std::string_view name, ParsedFilePreview parsed);

// Which office editor opens a file, by its extension.
std::optional<FileEditorKind> detectFileEditor(std::string_view name);
// The embedded editor also stands in for the read-only preview.
bool editorHandlesPreview(std::string_view name);
bool isMarkdownFile(std::string_view name);
bool isDelimitedSheet(std::string_view name);

}  // namespace vessa
