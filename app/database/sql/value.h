#pragma once

#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <utility>

namespace vessa {

// A companion slot: absent (not written: the column keeps its stored value or
// takes its default) or present with a value. For a nullable column T is
// std::optional<U>, and a present nullopt writes NULL.
template <class T>
class Value {
 public:
  Value() = default;
  Value(T value) : value_(std::move(value)) {}
  template <class U, class = std::enable_if_t<std::is_constructible_v<T, U&&> && !std::is_same_v<std::decay_t<U>, Value>>>
  Value(U&& value) : value_(T(std::forward<U>(value))) {}

  static Value absent() { return Value(); }

  bool present() const { return value_.has_value(); }
  const T& value() const { return *value_; }

  friend bool operator==(const Value& a, const Value& b) { return a.value_ == b.value_; }

 private:
  std::optional<T> value_;
};

}  // namespace vessa
