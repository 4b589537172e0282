#include "services/session_catalog/catalog_line_reader.h"

#include <glib.h>

#include "core/base/errors.h"

namespace vessa {

Task<std::string> readCatalogLine(Stream<std::vector<std::uint8_t>> chunks, std::size_t maxBytes) {
  // The iterator cancels the subscription when it goes, on every way out.
  StreamIterator<std::vector<std::uint8_t>> iterator(chunks);
  CatalogLineBuffer buffer(maxBytes);
  while (co_await iterator.moveNext()) {
    const auto& chunk = iterator.current();
    auto line = buffer.feed(std::string_view(reinterpret_cast<const char*>(chunk.data()), chunk.size()));
    if (!line) continue;
    iterator.cancel();
    if (g_utf8_validate_len(line->data(), line->size(), nullptr) == FALSE) {
      throw FormatError("Catalog frame is not UTF-8");
    }
    co_return std::move(*line);
  }
  CatalogLineBuffer::failIncomplete();
}

}  // namespace vessa
