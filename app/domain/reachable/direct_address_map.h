#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "domain/reachable/direct_address.h"

namespace vessa {

// The stored form of a device's remembered direct addresses: a JSON object
// with one member per address, valued by the ISO 8601 text of its UTC time,
// members in the order given.
std::string encodeDirectAddressMap(const std::vector<DirectAddressEntry>& entries);

// The members in document order, times in UTC. A member with an empty name or
// a value that does not parse as a date-time (a non-text value is tried in
// its text form) is skipped; a JSON value other than an object gives no
// entries. Addresses come back as stored, untrimmed. Text that is not JSON
// throws FormatError.
std::vector<DirectAddressEntry> decodeDirectAddressMap(std::string_view text);

}  // namespace vessa
