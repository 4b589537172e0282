/*
 * Reads typed values out of a JSON object of call parameters and raises an error naming the key
 * when a value does not fit. Every reader goes through value(), which turns an absent key into
 * null, so absent and null mean the same throughout. The required integer, flag and time readers
 * call their optional forms and refuse an empty result. The reader keeps only a reference, so the
 * JSON must outlive it and any reference it hands out.
 */
#include "backend/rpc_params.h"

#include <cmath>
#include <utility>

#include "backend/api.h"
#include "backend/backend_time.h"
#include "backend/json_integer.h"

namespace vessa::backend {

namespace {

// Lives as long as the program, because value() returns a reference to it for absent keys.
const Json kNull = nullptr;

}  // namespace

const Json& RpcParams::value(std::string_view key) const {
  const auto found = params_.find(key);
  return found == params_.end() ? kNull : *found;
}

// Never returns, so callers can use the value right after their check without an else branch.
void RpcParams::invalid(std::string_view key, std::optional<std::string> details) const {
  throw raised("invalid " + std::string(key), "22023", std::move(details));
}

std::string RpcParams::anyText(std::string_view key) const {
  const Json& found = value(key);
  if (!found.is_string()) invalid(key);
  return found.get<std::string>();
}

std::string RpcParams::text(std::string_view key) const {
  std::string found = anyText(key);
  if (found.empty()) invalid(key);
  return found;
}

std::optional<std::string> RpcParams::optionalText(std::string_view key) const {
  if (value(key).is_null()) return std::nullopt;
  return anyText(key);
}

std::string RpcParams::identifier(std::string_view key, std::size_t maxBytes) const {
  const Json& found = value(key);
  if (!found.is_string() || found.get_ref<const std::string&>().empty() ||
      found.get_ref<const std::string&>().size() > maxBytes) {
    invalid(key, "expected 1 to " + std::to_string(maxBytes) + " characters");
  }
  return found.get<std::string>();
}

// With floats accepted, 3.0 gives 3 while 3.5 is refused. The bound of 9.0e15 lies just below
// 2^53, up to which a double holds every whole number exactly, and keeps the cast in range.
std::optional<std::int64_t> RpcParams::optionalInteger(std::string_view key, WholeFloats floats) const {
  const Json& found = value(key);
  if (found.is_null()) return std::nullopt;
  if (const auto whole = jsonInteger(found)) return whole;
  if (found.is_number_float() && floats == WholeFloats::accepted) {
    const double number = found.get<double>();
    if (std::isfinite(number) && std::trunc(number) == number && std::fabs(number) < 9.0e15) {
      return static_cast<std::int64_t>(number);
    }
  }
  invalid(key);
}

std::int64_t RpcParams::integer(std::string_view key, WholeFloats floats) const {
  const auto number = optionalInteger(key, floats);
  if (!number) invalid(key);
  return *number;
}

double RpcParams::number(std::string_view key) const {
  const Json& found = value(key);
  if (!found.is_number() || !std::isfinite(found.get<double>())) invalid(key);
  return found.get<double>();
}

std::optional<bool> RpcParams::optionalFlag(std::string_view key) const {
  const Json& found = value(key);
  if (found.is_null()) return std::nullopt;
  if (!found.is_boolean()) invalid(key);
  return found.get<bool>();
}

bool RpcParams::flag(std::string_view key) const {
  const auto found = optionalFlag(key);
  if (!found) invalid(key);
  return *found;
}

// Text that does not parse, the empty one included, is an error and not an absent time.
std::optional<std::int64_t> RpcParams::optionalTime(std::string_view key) const {
  const auto text = optionalText(key);
  if (!text) return std::nullopt;
  const auto micros = parseTimestamp(*text);
  if (!micros) invalid(key, "expected an ISO 8601 time");
  return micros;
}

std::int64_t RpcParams::time(std::string_view key) const {
  const auto micros = optionalTime(key);
  if (!micros) invalid(key);
  return *micros;
}

const Json& RpcParams::object(std::string_view key) const {
  const Json& found = value(key);
  if (!found.is_object()) invalid(key);
  return found;
}

// Null is handled first because object() would refuse it.
std::optional<std::string> RpcParams::optionalObjectText(std::string_view key) const {
  if (value(key).is_null()) return std::nullopt;
  return toJsonText(object(key));
}

std::string RpcParams::oneOf(std::string_view key, std::initializer_list<std::string_view> allowed) const {
  const Json& found = value(key);
  if (found.is_string()) {
    for (std::string_view candidate : allowed) {
      if (found.get_ref<const std::string&>() == candidate) return found.get<std::string>();
    }
  }
  std::string expected = "expected ";
  std::size_t index = 0;
  for (std::string_view candidate : allowed) {
    // Joins the names into a phrase: three values read "expected allow, decline or dismissed", two
    // read "expected a or b".
    if (index > 0) expected += index + 1 == allowed.size() ? " or " : ", ";
    expected += candidate;
    ++index;
  }
  invalid(key, expected);
}

}  // namespace vessa::backend
