#pragma once

// Reading the named parameters of a database function.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "core/text/json.h"

namespace vessa::backend {

// Strict reads: a missing or mistyped parameter is the caller's error,
// raised with SQLSTATE 22023 as "invalid <name>". "optional" accepts absent
// or null, nothing of another type.
class RpcParams {
 public:
  // Clients written in JavaScript may send 3.0 for 3; the device functions
  // take integers only as integers.
  enum class WholeFloats { accepted, refused };

  explicit RpcParams(const Json& params) : params_(params) {}

  // Null when absent.
  const Json& value(std::string_view key) const;
  // A non-empty text.
  std::string text(std::string_view key) const;
  // Any text, the empty one too: for codes and ids that are looked up, where
  // an empty one is refused the way an unknown one is.
  std::string anyText(std::string_view key) const;
  std::optional<std::string> optionalText(std::string_view key) const;
  // A text of 1 to maxBytes bytes; the bounds are the error's details.
  std::string identifier(std::string_view key, std::size_t maxBytes) const;
  std::int64_t integer(std::string_view key, WholeFloats floats = WholeFloats::accepted) const;
  std::optional<std::int64_t> optionalInteger(std::string_view key, WholeFloats floats = WholeFloats::accepted) const;
  double number(std::string_view key) const;
  bool flag(std::string_view key) const;
  std::optional<bool> optionalFlag(std::string_view key) const;
  // An ISO 8601 time, as microseconds.
  std::int64_t time(std::string_view key) const;
  std::optional<std::int64_t> optionalTime(std::string_view key) const;
  const Json& object(std::string_view key) const;
  // A JSON object or null, as the text a JSON column stores.
  std::optional<std::string> optionalObjectText(std::string_view key) const;
  // The text, which must be one of the allowed values; they are the error's
  // details.
  std::string oneOf(std::string_view key, std::initializer_list<std::string_view> allowed) const;

  [[noreturn]] void invalid(std::string_view key, std::optional<std::string> details = std::nullopt) const;

 private:
  const Json& params_;
};

}  // namespace vessa::backend
