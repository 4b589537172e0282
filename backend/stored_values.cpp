#include "backend/stored_values.h"

#include "core/base/log.h"

namespace vessa::backend {

Json storedJson(const std::optional<std::string>& text) {
  if (!text) return nullptr;
  try {
    return parseJson(*text);
  } catch (const std::exception& error) {
    // Only this server writes these columns, from values it parsed itself;
    // a damaged one reads as absent rather than failing every pull.
    logFailure("backend", "stored JSON column", error.what());
    return nullptr;
  }
}

Json storedTime(const std::optional<std::int64_t>& micros) {
  return micros ? Json(formatTimestamp(*micros)) : Json(nullptr);
}

std::string canonicalJsonText(const Json& value) {
  // The unordered flavour keeps object keys sorted.
  return nlohmann::json::parse(toJsonText(value)).dump();
}

std::optional<ResultRow> accountDevice(Backend& backend, const std::string& userId, const std::string& installationId) {
  return backend.store().selectOne(
      "SELECT * FROM devices WHERE user_id = ? AND installation_id = ? AND retired_at IS NULL", {userId, installationId});
}

}  // namespace vessa::backend
