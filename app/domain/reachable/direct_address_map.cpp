/*
 * Converts remembered addresses to and from a JSON object keyed by address, so when an address is
 * repeated the time written last wins.
 */
#include "domain/reachable/direct_address_map.h"

#include "core/text/json.h"

namespace vessa {

std::string encodeDirectAddressMap(const std::vector<DirectAddressEntry>& entries) {
  Json members = Json::object();
  for (const auto& entry : entries) members[entry.address] = entry.at.toUtc().toIso8601();
  return toJsonText(members);
}

std::vector<DirectAddressEntry> decodeDirectAddressMap(std::string_view text) {
  auto decoded = parseJson(text);
  std::vector<DirectAddressEntry> entries;
  // Text that is not JSON has already thrown in parseJson; valid JSON of another kind, such as []
  // or null, ends here.
  if (!decoded.is_object()) return entries;
  for (const auto& [address, value] : decoded.items()) {
    if (address.empty()) continue;
    auto at = Instant::parseIso8601(value.is_string() ? value.get<std::string>() : toJsonText(value));
    if (at) entries.push_back(DirectAddressEntry{address, at->toUtc()});
  }
  return entries;
}

}  // namespace vessa
