#pragma once

// Reading the named parameters of a database function and rendering stored
// values back, shared by the synced-data and report functions.

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "backend/backend.h"

namespace vessa::backend {

// Strict reads: a missing or mistyped parameter is the caller's error,
// raised with SQLSTATE 22023 and the parameter's name. "optional" accepts
// absent or null, nothing of another type.
class RpcParams {
 public:
  explicit RpcParams(const Json& params) : params_(params) {}

  // Null when absent.
  const Json& value(std::string_view key) const;
  // A non-empty text.
  std::string text(std::string_view key) const;
  std::optional<std::string> optionalText(std::string_view key) const;
  // A whole number; clients written in JavaScript may send 3.0.
  std::int64_t integer(std::string_view key) const;
  std::optional<std::int64_t> optionalInteger(std::string_view key) const;
  double number(std::string_view key) const;
  bool flag(std::string_view key) const;
  // An ISO 8601 time, as microseconds.
  std::int64_t time(std::string_view key) const;
  std::optional<std::int64_t> optionalTime(std::string_view key) const;
  // A JSON object or null, as the text a JSON column stores.
  std::optional<std::string> optionalObjectText(std::string_view key) const;
  // The text, which must be one of the allowed values.
  std::string oneOf(std::string_view key, std::initializer_list<std::string_view> allowed) const;

  [[noreturn]] void invalid(std::string_view key) const;

 private:
  const Json& params_;
};

// A stored JSON column back as JSON; null for NULL.
Json storedJson(const std::optional<std::string>& text);
// A stored time as its text; null for NULL.
Json storedTime(const std::optional<std::int64_t>& micros);
// Sorted keys, no spaces: the same value always gives the same text.
std::string canonicalJsonText(const Json& value);

// The caller's device of that installation, unless it was retired.
std::optional<ResultRow> accountDevice(Backend& backend, const std::string& userId, const std::string& installationId);

}  // namespace vessa::backend
