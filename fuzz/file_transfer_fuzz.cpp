// Throws arbitrary bytes at the readers of what the file transfer scripts
// print on a host: chunk reads, whole-file streams and the upload
// contracts. Any
// crash, sanitizer report or broken invariant below aborts the run.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/base/errors.h"
#include "core/text/base64.h"
#include "domain/files/file_chunk_read.h"
#include "domain/files/file_stream_read.h"
#include "domain/files/file_upload_scripts.h"

namespace {

using namespace vessa;
using namespace std::string_literals;

void require(bool condition, const char* what, std::string_view input) {
  if (condition) return;
  std::fprintf(stderr, "invariant broken: %s (input of %zu bytes)\n", what, input.size());
  std::abort();
}

void checkChunk(std::string_view input) {
  try {
    const FileChunk chunk = parseFileChunk(input, "~/f");
    require(input.starts_with(std::string_view("VCOK\0", 5)), "a chunk starts with its marker", input);
    require(chunk.size >= 0 && chunk.length >= 0, "sizes are not negative", input);
    require(static_cast<std::int64_t>(chunk.bytes.size()) == chunk.length, "the data is as long as announced", input);
    // The same chunk, as the host would send it on one line, reads the same.
    const std::string again = "VCOK\0"s + std::to_string(chunk.size) + '\0' + std::to_string(chunk.length) + '\0' +
                              base64Encode(std::string_view(reinterpret_cast<const char*>(chunk.bytes.data()),
                                                            chunk.bytes.size()));
    require(parseFileChunk(again, "~/f") == chunk, "a chunk survives its own encoding", input);
  } catch (const FileChunkException& error) {
    require(error.path() == "~/f", "the error names the path", input);
    require(error.chunkKind() != FileChunkErrorKind::changed, "one answer alone never says changed", input);
  }
}

// A stream reads the same however the link cuts it into pieces.
void checkStream(std::string_view input) {
  struct Read {
    Bytes data;
    std::string end;
    bool operator==(const Read&) const = default;
  };
  const auto collect = [&](std::size_t piece) {
    FileStreamReader reader("~/f");
    Read read;
    try {
      for (std::size_t at = 0; at < input.size(); at += piece) reader.add(input.substr(at, piece), read.data);
      reader.finish();
      read.end = "whole";
      require(reader.size() == static_cast<std::int64_t>(read.data.size()), "a whole read has its size", input);
    } catch (const FileChunkException& error) {
      read.end = error.message();
    }
    return read;
  };
  const Read whole = collect(input.empty() ? 1 : input.size());
  require(collect(1) == whole, "a stream read byte by byte matches", input);
  require(collect(7) == whole, "a stream read in pieces of seven matches", input);
}

void checkContract(std::string_view input) {
  try {
    const UploadContract contract = parseUploadContract(input);
    require(contract.status.starts_with("VCUP_"), "the status is a contract word", input);
    require(contract.status.find('\0') == std::string::npos, "the status is one field", input);
    require(contract.status != "VCUP_RESUME" || contract.size.has_value(), "a resume has its offset", input);
    require(input.find(contract.status) != std::string_view::npos, "the status comes from the text", input);
  } catch (const FormatError&) {
    // Refused text is expected; only a crash or another error counts.
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  checkChunk(input);
  checkStream(input);
  checkContract(input);
  return 0;
}
