#pragma once

#include <cstddef>

#include "core/text/json.h"

namespace vessa {

// The UTF-8 length of the snapshot's JSON text pretty-printed with a
// one-space indent; the size every health limit is measured in.
std::size_t connectionHealthBytes(const Json& snapshot);

// Whether a host's connection health snapshot may be stored, sent or
// trusted. Null stands for an absent snapshot and is valid; anything else
// must be a version-1 object of known keys with allowed values, at most
// 8192 bytes by `connectionHealthBytes`.
bool connectionHealthValid(const Json& snapshot);

// A copy of a valid snapshot object; null for anything else.
Json sanitizeConnectionHealth(const Json& snapshot);

}  // namespace vessa
