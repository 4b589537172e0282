#pragma once

// Stored values rendered back, and the caller's live device, shared by the
// synced-data, report and hosted-endpoint handlers.

#include <cstdint>
#include <optional>
#include <string>

#include "backend/backend.h"

namespace vessa::backend {

// A stored JSON column back as JSON; null for NULL.
Json storedJson(const std::optional<std::string>& text);
// A stored time as its text; null for NULL.
Json storedTime(const std::optional<std::int64_t>& micros);
// Sorted keys, no spaces: the same value always gives the same text.
std::string canonicalJsonText(const Json& value);

// The caller's device of that installation, unless it was retired.
std::optional<ResultRow> accountDevice(Backend& backend, const std::string& userId, const std::string& installationId);

}  // namespace vessa::backend
