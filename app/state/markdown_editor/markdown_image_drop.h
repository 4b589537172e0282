#pragma once

// What the editor's drop region makes of dropped files: the first one that
// is a PNG, JPEG, GIF or WebP image, read whole.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/async/task.h"

namespace vessa {

struct DroppedFile {
  std::string path;
  // The last path segment.
  std::string name;
  // The type the platform reports, if any.
  std::optional<std::string> reportedType;
};

struct MarkdownDroppedImage {
  std::vector<std::uint8_t> bytes;  // never empty
  std::string mimeType;
  bool operator==(const MarkdownDroppedImage&) const = default;
};

// The files in their order until one is an accepted image that reads as a
// non-empty file of at most kMarkdownImageMaxBytes; a file that is not, or
// cannot be read, is skipped. None when no file qualifies.
Task<std::optional<MarkdownDroppedImage>> readFirstDroppedImage(std::vector<DroppedFile> files);

}  // namespace vessa
