// Throws updates of any shape at the shared-document library: split into
// pieces applied in turn to a document with text of its own, each piece also
// read as a relative position. Refusals are fine; a crash, a sanitizer
// report, or a document whose own full update does not rebuild its text
// aborts the run.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "crdt/text_doc.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using vessa::crdt::TextDoc;
  TextDoc doc("markdown", {"local"}, 1);
  doc.insert(0, u"seed \U0001F600 text\r\n", "seed");
  doc.replace(2, 3, u"xy", "local");
  // Pieces: a length byte, then that many bytes.
  std::size_t at = 0;
  while (at < size) {
    const std::size_t length = std::min<std::size_t>(data[at], size - at - 1);
    const std::string piece(reinterpret_cast<const char*>(data) + at + 1, length);
    at += 1 + length;
    try {
      doc.applyUpdate(piece);
    } catch (...) {
    }
    try {
      if (const auto index = doc.resolveRelativePosition(piece); index && *index > doc.length()) {
        std::fprintf(stderr, "a position resolved past the end\n");
        std::abort();
      }
    } catch (...) {
    }
  }
  doc.undo();
  TextDoc copy("markdown", {"local"}, 2);
  copy.applyUpdate(doc.encodeStateAsUpdate(std::string(1, '\0')));
  if (copy.text() != doc.text()) {
    std::fprintf(stderr, "the document's own update gives another text\n");
    std::abort();
  }
  return 0;
}
