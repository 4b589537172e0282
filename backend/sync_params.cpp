/*
 * Reads named parameters strictly and renders stored columns as JSON. The typed getters look keys
 * up through value(), directly or by way of another getter, and end a mismatch in invalid(), which
 * throws. The required integer and time reads build on their optional forms and refuse none.
 * RpcParams holds a reference, so the JSON it was given must outlive it.
 */
#include "backend/sync_params.h"

#include <cmath>

#include "core/log.h"

namespace vessa::backend {

namespace {

// value() returns a reference, so the null for an absent key must outlive the call.
const Json kNull = nullptr;

}  // namespace

const Json& RpcParams::value(std::string_view key) const {
  const auto found = params_.find(key);
  return found == params_.end() ? kNull : *found;
}

void RpcParams::invalid(std::string_view key) const {
  throw raised("invalid parameter " + std::string(key), "22023");
}

std::string RpcParams::text(std::string_view key) const {
  const Json& found = value(key);
  // The type is tested first because get_ref throws an error of its own on a non-string; absent
  // arrives here as null and is refused too.
  if (!found.is_string() || found.get_ref<const std::string&>().empty()) invalid(key);
  return found.get<std::string>();
}

// Unlike text(), this lets an empty string through.
std::optional<std::string> RpcParams::optionalText(std::string_view key) const {
  const Json& found = value(key);
  if (found.is_null()) return std::nullopt;
  if (!found.is_string()) invalid(key);
  return found.get<std::string>();
}

std::optional<std::int64_t> RpcParams::optionalInteger(std::string_view key) const {
  const Json& found = value(key);
  if (found.is_null()) return std::nullopt;
  if (found.is_number_integer()) return found.get<std::int64_t>();
  if (found.is_number_float()) {
    const double number = found.get<double>();
    // 3.0 gives 3, while 3.5 is refused because trunc makes it 3. The bound stays below 2^53, up
    // to which a double holds whole numbers exactly, so the cast loses nothing.
    if (std::isfinite(number) && std::trunc(number) == number && std::fabs(number) < 9.0e15) {
      return static_cast<std::int64_t>(number);
    }
  }
  invalid(key);
}

std::int64_t RpcParams::integer(std::string_view key) const {
  const auto number = optionalInteger(key);
  if (!number) invalid(key);
  return *number;
}

double RpcParams::number(std::string_view key) const {
  const Json& found = value(key);
  // Whole numbers pass as well: 3 is read as 3.0.
  if (!found.is_number() || !std::isfinite(found.get<double>())) invalid(key);
  return found.get<double>();
}

// No conversion: 1 and "true" are refused.
bool RpcParams::flag(std::string_view key) const {
  const Json& found = value(key);
  if (!found.is_boolean()) invalid(key);
  return found.get<bool>();
}

std::optional<std::int64_t> RpcParams::optionalTime(std::string_view key) const {
  const auto text = optionalText(key);
  if (!text) return std::nullopt;
  const auto micros = parseTimestamp(*text);
  // A text that does not parse is an error, not an absent time.
  if (!micros) invalid(key);
  return micros;
}

std::int64_t RpcParams::time(std::string_view key) const {
  const auto micros = optionalTime(key);
  if (!micros) invalid(key);
  return *micros;
}

std::optional<std::string> RpcParams::optionalObjectText(std::string_view key) const {
  const Json& found = value(key);
  if (found.is_null()) return std::nullopt;
  if (!found.is_object()) invalid(key);
  return toJsonText(found);
}

std::string RpcParams::oneOf(std::string_view key, std::initializer_list<std::string_view> allowed) const {
  // An empty text is refused here, even if `allowed` lists it; the comparison is exact, letter
  // case included.
  std::string chosen = text(key);
  for (std::string_view candidate : allowed) {
    if (chosen == candidate) return chosen;
  }
  invalid(key);
}

// NULL and unreadable text both give null, so callers cannot tell them apart.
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

// {"b":1,"a":2} becomes {"a":2,"b":1}; arrays keep their order.
std::string canonicalJsonText(const Json& value) {
  // The unordered flavour keeps object keys sorted.
  return nlohmann::json::parse(toJsonText(value)).dump();
}

// None covers an unknown installation, one of another account and a retired device alike.
std::optional<ResultRow> accountDevice(Backend& backend, const std::string& userId, const std::string& installationId) {
  return backend.store().selectOne(
      "SELECT * FROM devices WHERE user_id = ? AND installation_id = ? AND retired_at IS NULL", {userId, installationId});
}

}  // namespace vessa::backend
