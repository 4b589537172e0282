#include "domain/files/file_preview.h"

#include <algorithm>
#include <array>
#include <utility>

#include "core/text/ascii_text.h"
#include "core/text/base64.h"
#include "core/io/sh_command.h"
#include "core/io/shell_quote.h"
#include "core/text/utf8.h"

namespace vessa {
namespace {

using namespace std::string_view_literals;

constexpr std::string_view kErrorMarker = "VL_PREVIEW_ERROR:";
constexpr std::string_view kSizeMarker = "VL_PREVIEW_SIZE:";
constexpr std::string_view kEndMarker = "VL_PREVIEW_END";
constexpr std::size_t kSniffBytes = 8192;

std::string hostPathWord(std::string_view path) {
  return path.starts_with("~/") ? "\"$HOME\"/" + shellQuote(path.substr(2)) : shellQuote(path);
}

std::string errorLine(std::string_view word) {
  return "printf '%s\\n' '" + std::string(kErrorMarker) + std::string(word) + "'; exit 0";
}

// The text after `marker` up to the end of its line, when the output has one
// at a line start.
std::optional<std::string_view> lineAfterMarker(std::string_view output, std::string_view marker) {
  for (std::size_t at = output.find(marker); at != std::string_view::npos; at = output.find(marker, at + 1)) {
    if (at != 0 && output[at - 1] != '\n') continue;
    const auto start = at + marker.size();
    const auto end = output.find('\n', start);
    return output.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
  }
  return std::nullopt;
}

// Digits only: a sign or space would mean the host's wc said something else.
std::optional<std::int64_t> parseSize(std::string_view digits) {
  if (digits.empty() || digits.front() < '0' || digits.front() > '9') return std::nullopt;
  return parseDecimalInt64(digits);
}

struct Magic {
  std::size_t offset;
  std::string_view bytes;
  std::string_view mimeType;
};

constexpr std::array<Magic, 11> kMagic{{
    {0, "\x89PNG\r\n\x1a\n", "image/png"},
    {0, "\xff\xd8\xff", "image/jpeg"},
    {0, "GIF87a", "image/gif"},
    {0, "GIF89a", "image/gif"},
    {8, "WEBP", "image/webp"},
    {0, "II*\0"sv, "image/tiff"},
    {0, "MM\0*"sv, "image/tiff"},
    {4, "ftypavif", "image/avif"},
    {4, "ftypheic", "image/heic"},
    {0, "BM", "image/bmp"},
    {0, "%PDF-", "application/pdf"},
}};

struct NamedType {
  std::string_view extension;
  std::string_view mimeType;
};

constexpr std::array<NamedType, 11> kNamedTypes{{
    {".svg", "image/svg+xml"},
    {".txt", "text/plain"},
    {".md", "text/markdown"},
    {".markdown", "text/markdown"},
    {".csv", "text/csv"},
    {".tsv", "text/tab-separated-values"},
    {".html", "text/html"},
    {".htm", "text/html"},
    {".json", "application/json"},
    {".xml", "application/xml"},
    {".pdf", "application/pdf"},
}};

std::optional<std::string_view> magicType(std::string_view bytes) {
  for (const Magic& magic : kMagic) {
    if (bytes.size() >= magic.offset + magic.bytes.size() && bytes.substr(magic.offset, magic.bytes.size()) == magic.bytes) {
      // "BM" alone is too common a start; a bitmap also names its data offset.
      if (magic.mimeType == "image/bmp" && bytes.size() < 14) continue;
      if (magic.mimeType == "image/webp" && !bytes.starts_with("RIFF")) continue;
      return magic.mimeType;
    }
  }
  return std::nullopt;
}

bool validUtf8(std::string_view bytes) { return decodeUtf8Lenient(bytes) == bytes; }

// A head may end inside a character; up to three bytes of it are forgiven.
bool looksLikeText(std::string_view bytes, bool truncated) {
  const std::string_view sample = bytes.substr(0, kSniffBytes);
  if (sample.find('\0') != std::string_view::npos) return false;
  const auto controls = std::count_if(sample.begin(), sample.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return (byte >= 1 && byte <= 8) || byte == 11 || byte == 12 || (byte >= 14 && byte <= 31) || byte == 127;
  });
  if (controls > 3 && static_cast<double>(controls) > 0.3 * static_cast<double>(sample.size())) return false;
  const bool cut = truncated || bytes.size() > kSniffBytes;
  for (std::size_t dropped = 0; dropped <= (cut ? 3u : 0u) && dropped < sample.size(); ++dropped) {
    if (validUtf8(sample.substr(0, sample.size() - dropped))) return true;
  }
  return sample.empty();
}

bool isTextType(std::string_view mimeType) {
  return mimeType.starts_with("text/") || mimeType == "application/json" || mimeType == "application/xml" ||
         mimeType == "image/svg+xml";
}

FilePreviewKind textKind(std::string_view mimeType, bool truncated) {
  // Part of an SVG is no picture, but still readable text.
  if (mimeType == "image/svg+xml") return truncated ? FilePreviewKind::text : FilePreviewKind::svg;
  if (mimeType == "text/markdown") return FilePreviewKind::markdown;
  if (mimeType == "text/csv" || mimeType == "text/tab-separated-values") return FilePreviewKind::table;
  if (mimeType == "text/html") return FilePreviewKind::html;
  return FilePreviewKind::text;
}

}  // namespace

std::string_view filePreviewErrorKindName(FilePreviewErrorKind kind) {
  switch (kind) {
    case FilePreviewErrorKind::notFound: return "notFound";
    case FilePreviewErrorKind::notFile: return "notFile";
    case FilePreviewErrorKind::denied: return "denied";
    case FilePreviewErrorKind::malformed: return "malformed";
  }
  return "malformed";
}

FilePreviewException::FilePreviewException(FilePreviewErrorKind errorKind, std::string path)
    : AppError(std::string(filePreviewErrorKindName(errorKind)) + ": " + path),
      errorKind_(errorKind),
      path_(std::move(path)) {}

std::string filePreviewHeadCommand(std::string_view path, std::int64_t headBytes) {
  return shCommand("p=" + hostPathWord(path) + "; if [ ! -e \"$p\" ]; then " + errorLine("notfound") +
                   "; fi; if [ ! -f \"$p\" ]; then " + errorLine("notfile") + "; fi; if [ ! -r \"$p\" ]; then " +
                   errorLine("denied") + "; fi; s=$(wc -c < \"$p\" 2>/dev/null | tr -d ' '); printf '" +
                   std::string(kSizeMarker) + "%s\\n' \"$s\"; head -c " + std::to_string(headBytes) +
                   " -- \"$p\" 2>/dev/null | base64; printf '%s\\n' '" + std::string(kEndMarker) + "'");
}

FilePreviewHead parseFilePreviewHead(std::string_view output, const std::string& path, std::int64_t headBytes) {
  if (const auto error = lineAfterMarker(output, kErrorMarker)) {
    const std::string_view word = trimAsciiSpace(*error);
    if (word == "notfound") throw FilePreviewException(FilePreviewErrorKind::notFound, path);
    if (word == "notfile") throw FilePreviewException(FilePreviewErrorKind::notFile, path);
    if (word == "denied") throw FilePreviewException(FilePreviewErrorKind::denied, path);
    throw FilePreviewException(FilePreviewErrorKind::malformed, path);
  }
  const auto sizeText = lineAfterMarker(output, kSizeMarker);
  const auto size = sizeText ? parseSize(trimAsciiSpace(*sizeText)) : std::nullopt;
  const auto sizeLine = output.find(kSizeMarker);
  const auto end = output.rfind(kEndMarker);
  if (!size || end == std::string_view::npos || end < sizeLine) {
    throw FilePreviewException(FilePreviewErrorKind::malformed, path);
  }
  const auto bodyStart = output.find('\n', sizeLine) + 1;
  std::string encoded;
  for (const char c : output.substr(bodyStart, end - std::min(end, bodyStart))) {
    if (!isAsciiSpace(c)) encoded += c;
  }
  auto bytes = base64Decode(encoded);
  // A short body is a read that failed after the checks, or a file that
  // changed under them: either way not the file's head.
  if (!bytes || static_cast<std::int64_t>(bytes->size()) != std::min(*size, headBytes)) {
    throw FilePreviewException(FilePreviewErrorKind::malformed, path);
  }
  return FilePreviewHead{.bytes = std::move(*bytes), .size = *size, .truncated = *size > headBytes};
}

std::string detectPreviewMimeType(std::string_view fileName, std::string_view bytes, bool truncated) {
  if (const auto magic = magicType(bytes)) return std::string(*magic);
  const std::string lower = lowerCaseAscii(fileName);
  for (const NamedType& named : kNamedTypes) {
    if (lower.ends_with(named.extension)) return std::string(named.mimeType);
  }
  const std::string_view start = trimAsciiSpace(bytes.substr(0, kSniffBytes));
  if (start.starts_with("<svg") || (start.starts_with("<?xml") && start.find("<svg") != std::string_view::npos)) {
    return "image/svg+xml";
  }
  return looksLikeText(bytes, truncated) ? "text/plain" : "application/octet-stream";
}

FilePreview buildFilePreview(std::string_view fileName, FilePreviewHead head) {
  FilePreview preview{.mimeType = detectPreviewMimeType(fileName, head.bytes, head.truncated),
                      .size = head.size,
                      .truncated = head.truncated};
  const bool picture = preview.mimeType.starts_with("image/") && preview.mimeType != "image/svg+xml";
  const bool text =
      !picture && (head.bytes.empty() || isTextType(preview.mimeType) || looksLikeText(head.bytes, head.truncated));
  if (head.truncated && !text) {
    preview.kind = FilePreviewKind::tooLarge;
    return preview;
  }
  preview.bytes = std::move(head.bytes);
  if (picture) {
    preview.kind = FilePreviewKind::image;
  } else if (text) {
    preview.kind = textKind(preview.mimeType, preview.truncated);
  } else {
    preview.kind = FilePreviewKind::binary;
  }
  return preview;
}

}  // namespace vessa
