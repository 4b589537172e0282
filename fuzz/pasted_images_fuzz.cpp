// Throws arbitrary text at the scanners of pasted images, pasted files and
// inline images, which read every prompt and every session title. Any crash,
// sanitizer report or broken invariant below aborts the run.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "core/text/text_trim.h"
#include "core/text/utf8.h"
#include "domain/chat/pasted_images.h"

namespace {

using namespace vessa;

void require(bool condition, const char* what, std::string_view input) {
  if (condition) return;
  std::fprintf(stderr, "invariant broken: %s (input of %zu bytes)\n", what, input.size());
  std::abort();
}

// Looks for the six ASCII white space characters and the closing bracket, byte by byte. Other
// Unicode spaces do not count.
bool hasWhiteSpaceOrBracket(std::string_view path) {
  for (const char c : path) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v' || c == ']') return true;
  }
  return false;
}

// Compares each pair once; an empty list or a single item is unique.
bool unique(const std::vector<std::string>& items) {
  for (std::size_t i = 0; i < items.size(); ++i) {
    for (std::size_t j = i + 1; j < items.size(); ++j) {
      if (items[i] == items[j]) return false;
    }
  }
  return true;
}

void checkPaths(std::string_view text) {
  const auto images = pastedImagePathsIn(text);
  const auto files = pastedFilePathsIn(text);
  require(unique(images) && unique(files), "paths are listed once", text);
  for (const auto* list : {&images, &files}) {
    for (const std::string& path : *list) {
      // Paths must come back byte for byte as they stand in the text, without decoding or
      // normalizing.
      require(text.find(path) != std::string_view::npos, "a path is part of the text", text);
      require(path.starts_with('/') && !hasWhiteSpaceOrBracket(path), "a path is one absolute word", text);
      // The hidden folder may sit at any depth: "/.x/a.png" passes as well as
      // "/home/u/.cache/a.png".
      require(path.find("/.") != std::string::npos, "a path is under a hidden folder", text);
    }
  }
  for (const std::string& file : files) {
    const std::size_t dot = file.rfind('.');
    // The && matters: without a dot, npos + 1 would wrap to 0 and the whole path would be taken
    // for the extension. For "/u/.x/notes.txt" the part tested is "txt".
    require(dot != std::string::npos && !isImageExtension(file.substr(dot + 1)), "a file is no image", text);
    for (const std::string& image : images) require(image != file, "a path is an image or a file", text);
  }
}

void checkInlineImages(std::string_view text) {
  const auto uris = inlineImageDataUrisIn(text);
  // Two scanners read the same text and have to agree. Unlike the paths, the URIs are not required
  // to be unique.
  require(uris.size() == inlineImagePayloadCountIn(text), "the count agrees with the list", text);
  for (const std::string& uri : uris) {
    require(uri.starts_with("data:image/") && uri.find(";base64,") != std::string::npos, "a data URI", text);
    require(!hasWhiteSpaceOrBracket(uri), "a data URI has no white space", text);
  }
}

void checkTexts(std::string_view text) {
  const std::string title = titleFromPrompt(text);
  const std::string marked = markPastedImagePaths(text);
  const std::string withoutImages = stripPastedImagePaths(text);
  const std::string withoutAttachments = stripPastedAttachmentPaths(text);
  for (const std::string* result : {&title, &marked, &withoutImages, &withoutAttachments}) {
    // Trimming a result once more must change nothing. This and the size checks come before the
    // UTF-8 test, so they hold for malformed text too.
    require(trimWhiteSpace(*result) == *result, "results are trimmed", text);
  }
  // Only the two stripped texts have a size bound; the title and the marked text are not held to
  // one.
  require(withoutImages.size() <= text.size(), "stripping never adds", text);
  require(withoutAttachments.size() <= text.size(), "stripping attachments never adds", text);
  // Texts that are not UTF-8 never match, so they only come back trimmed.
  if (decodeUtf8Lenient(text) != text) return;
  require(title.find('\n') == std::string::npos, "a title is one line", text);
  // Scans the result again, which also catches a removal that joins the text around it into a new
  // path. File paths may remain here, as only images were stripped.
  require(pastedImagePathsIn(withoutImages).empty(), "no image path is left", text);
  require(pastedImagePathsIn(withoutAttachments).empty() && pastedFilePathsIn(withoutAttachments).empty(),
          "no pasted path is left", text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The patterns scan lazily across the text; longer inputs only slow the
  // run down without reaching new paths.
  if (size > 4096) return 0;
  // The bytes have no terminating NUL and may contain NULs, so the length has to travel with them.
  // Empty input is checked as well.
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  checkPaths(text);
  checkInlineImages(text);
  checkTexts(text);
  return 0;
}
