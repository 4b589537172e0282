/*
 * Converts between the bytes of an awareness message body and a list of entries. Both directions
 * keep one layout: a count, then client id, clock and length-prefixed state JSON for each entry.
 * The reader takes a body without its message header, while the writer returns a complete message.
 */
#include "backend/doc_awareness.h"

#include <string_view>

#include "core/base/errors.h"
#include "core/text/json.h"

namespace vessa::backend {

std::vector<AwarenessEntry> readAwarenessEntries(ByteView body) {
  YProtocolReader reader(body);
  const std::uint64_t count = reader.readVarUint();
  // The count is checked before the reserve, so a made-up number cannot ask for a huge allocation.
  // A body of 10 bytes may claim at most 3 entries.
  std::vector<AwarenessEntry> entries;
  // Each entry takes three bytes at least; a count past that is a lie.
  if (count > body.size() / 3) throw FormatError("Truncated byte array");
  entries.reserve(static_cast<std::size_t>(count));
  for (std::uint64_t i = 0; i < count; ++i) {
    AwarenessEntry entry;
    entry.clientId = reader.readVarUint();
    entry.clock = reader.readVarUint();
    const ByteView state = reader.readBytes();
    entry.stateJson.assign(state.begin(), state.end());
    // Parsed for the check alone; the entry keeps the text exactly as it was sent.
    const Json parsed = parseJson(entry.stateJson);
    if (!parsed.is_object() && !parsed.is_null()) throw FormatError("Awareness state must be a JSON object or null");
    entries.push_back(std::move(entry));
  }
  if (!reader.atEnd()) throw FormatError("Trailing protocol bytes");
  return entries;
}

Bytes awarenessMessage(const std::vector<AwarenessEntry>& entries) {
  YProtocolWriter body;
  body.writeVarUint(static_cast<std::int64_t>(entries.size()));
  for (const AwarenessEntry& entry : entries) {
    // The writer takes signed numbers, so ids and clocks should stay within the signed 64-bit
    // range.
    body.writeVarUint(static_cast<std::int64_t>(entry.clientId));
    body.writeVarUint(static_cast<std::int64_t>(entry.clock));
    const auto* text = reinterpret_cast<const std::uint8_t*>(entry.stateJson.data());
    body.writeBytes(ByteView(text, entry.stateJson.size()));
  }
  const Bytes bytes = body.takeBytes();
  return YProtocol::encodeAwareness(bytes);
}

}  // namespace vessa::backend
