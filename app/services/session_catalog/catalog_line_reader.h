#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/async/stream.h"
#include "core/async/task.h"
#include "domain/session_catalog/host_catalog_protocol.h"

namespace vessa {

// The first line of a catalog connection, without its line feed. Fails with
// FormatError "Catalog frame too large" as soon as the line passes
// `maxBytes`, "Incomplete catalog frame" when the stream ends first and
// "Catalog frame is not UTF-8". The subscription ends with the line, also
// when the stream stays open.
Task<std::string> readCatalogLine(Stream<std::vector<std::uint8_t>> chunks,
                                  std::size_t maxBytes = kCatalogReplyMaxBytes);

}  // namespace vessa
