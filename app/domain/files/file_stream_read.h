#pragma once

// The whole-file read over one exec stream of the SSH session handle: the
// size, the raw bytes, then the size measured again once they are sent. A
// command per 512 KiB chunk costs a round trip each; one stream moves a
// large file at the link's speed and still notices a file that changed size
// while it was read.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "domain/files/file_chunk_read.h"

namespace vessa {

// Answers "VCERR", NUL, reason, NUL as the chunk read does; else "VCOK",
// NUL, the size, NUL, that many bytes, then NUL, "VCEND", NUL, the size
// after the read, NUL.
std::string readFileStreamCommand(std::string_view path);

// Reads that answer piece by piece, as the stream delivers it.
class FileStreamReader {
 public:
  explicit FileStreamReader(std::string path) : path_(std::move(path)) {}

  // Appends the file's bytes found in `piece` to `data`. Throws
  // FileChunkException: the host's refusal, or malformed.
  void add(std::string_view piece, Bytes& data);
  // The file's size, once the answer gave it.
  std::optional<std::int64_t> size() const { return size_; }
  // At the end of the answer. Throws FileChunkException: changed when the
  // size after the read differs (a shorter file ends its bytes early),
  // malformed when the answer is not whole.
  void finish();

 private:
  enum class Phase { header, data, trailer, ended };

  void readHeader(Bytes& data);
  void readTrailer();
  void readData(std::string_view piece, Bytes& data);
  [[noreturn]] void fail(FileChunkErrorKind kind) const;

  std::string path_;
  Phase phase_ = Phase::header;
  std::optional<std::int64_t> size_;
  std::int64_t remaining_ = 0;
  // The header or the trailer as far as it came.
  std::string marker_;
  // What came after the bytes is no trailer.
  bool misread_ = false;
  // The last bytes taken as data: where a file that shrank put its trailer.
  std::string dataTail_;
};

}  // namespace vessa
