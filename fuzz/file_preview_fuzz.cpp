// Throws arbitrary bytes at the reader of the preview script's answer and at
// the classification behind it (decoding, JSON, JSON lines, RTF and
// notebook conversion). Any crash, sanitizer report or broken invariant
// below aborts the run.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/text/base64.h"
#include "domain/files/file_preview.h"

namespace {

using namespace vessa;
using namespace std::string_literals;

void require(bool condition, const char* what, std::string_view input) {
  if (condition) return;
  std::fprintf(stderr, "invariant broken: %s (input of %zu bytes)\n", what, input.size());
  std::abort();
}

// Names that steer the classification into each of its conversions.
constexpr std::array<std::string_view, 10> kNames{"a.json", "a.jsonl", "lab.ipynb", "note.rtf", "logo.svg",
                                                  "notes.txt", "blob.dat", "README.md", "rows.csv", "Makefile"};
constexpr std::array<std::string_view, 5> kMimes{"text/plain", "application/octet-stream", "image/png",
                                                 "image/svg+xml", "text/html"};

void checkPreview(std::string_view name, const ParsedFilePreview& parsed, std::string_view input) {
  const FilePreview preview = buildFilePreview(name, parsed);
  require(!preview.mime.empty(), "a preview always has a MIME type", input);
  require(preview.size == parsed.size && preview.truncated == parsed.truncated, "size and flag pass through", input);
  if (isTextFamily(preview.kind)) {
    const bool empty = parsed.size == 0 || parsed.bytes.empty();
    require(preview.text.has_value() && preview.textBytes == (empty ? std::string() : parsed.bytes),
            "text comes with its bytes", input);
    require(!empty || preview.text->empty(), "an empty file reads as no text", input);
    require(!preview.imageBytes, "text has no image", input);
  } else if (preview.kind == FilePreviewKind::image) {
    require(preview.imageBytes == parsed.bytes && !parsed.bytes.empty() && !parsed.truncated,
            "an image is the whole file", input);
  } else {
    require(!preview.text && !preview.imageBytes && !preview.textBytes, "nothing to show carries no bytes", input);
  }
}

void checkAnswer(std::string_view input) {
  try {
    const ParsedFilePreview parsed = parseFilePreview(input, "~/f");
    require(!parsed.mime.empty(), "the MIME type is never empty", input);
    // The same answer as a host writes it reads the same.
    const std::string again = std::to_string(parsed.size) + '\0' + parsed.mime + '\0' +
                              (parsed.truncated ? "1" : "0") + '\0' + base64Encode(parsed.bytes);
    require(parseFilePreview(again, "~/f") == parsed, "an answer survives its own encoding", input);
    checkPreview(kNames[input.size() % kNames.size()], parsed, input);
  } catch (const FilePreviewException& error) {
    require(error.path() == "~/f", "the error names the path", input);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  checkAnswer(input);
  // The input as the file's own bytes, under a name and type its first byte picks.
  if (!input.empty()) {
    const auto pick = static_cast<unsigned char>(input[0]);
    const ParsedFilePreview raw{.bytes = std::string(input.substr(1)),
                                .mime = std::string(kMimes[pick % kMimes.size()]),
                                .size = static_cast<std::int64_t>(size),
                                .truncated = (pick & 0x80) != 0};
    checkPreview(kNames[(pick >> 3) % kNames.size()], raw, input);
  }
  return 0;
}
