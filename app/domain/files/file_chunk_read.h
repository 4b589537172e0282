#pragma once

// The host script that reads one chunk of a file, and the reader of its
// answer: NUL-separated fields with the file's size measured again for every
// chunk, so a file that changes between chunks is noticed.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "domain/files/file_transfer_errors.h"

namespace vessa {

using Bytes = std::vector<std::uint8_t>;

// Bytes per chunk command.
inline constexpr std::int64_t kFileChunkBytes = 524288;

struct FileChunk {
  Bytes bytes;
  // The file's whole size as the host measured it for this chunk.
  std::int64_t size = 0;
  std::int64_t length = 0;
  bool operator==(const FileChunk&) const = default;
};

// Up to `length` bytes from `offset` of the host file `path` ("~" and "~/"
// name the home directory); an offset past the end gives an empty chunk.
std::string readFileChunkCommand(std::int64_t length, std::int64_t offset, std::string_view path);

// Throws FileChunkException with `path`: the host's refusal (notFound,
// notFile, denied) or malformed for anything else than a whole answer.
FileChunk parseFileChunk(std::string_view output, std::string_view path);

}  // namespace vessa
