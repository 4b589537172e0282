#pragma once

#include <exception>
#include <memory>
#include <utility>

#include "core/base/errors.h"

namespace vessa {

// The state of something loaded asynchronously. While reloading, or after a
// failure, it keeps the last value so that views can go on showing it.
template <class T>
class AsyncValue {
 public:
  static AsyncValue loading() { return AsyncValue(nullptr, nullptr, true); }
  static AsyncValue data(std::shared_ptr<const T> value) { return AsyncValue(std::move(value), nullptr, false); }
  static AsyncValue data(T value) { return data(std::make_shared<const T>(std::move(value))); }
  static AsyncValue error(std::exception_ptr error) { return AsyncValue(nullptr, std::move(error), false); }

  // This state, keeping the previous state's value (and, while loading, its
  // error) where this one has none.
  AsyncValue withPrevious(const AsyncValue& previous) const {
    AsyncValue result = *this;
    if (!result.value_) result.value_ = previous.value_;
    if (isLoading_ && !result.error_) result.error_ = previous.error_;
    result.isRetrying_ = false;
    return result;
  }

  // The error state with a retry scheduled by the provider's retry policy.
  AsyncValue withRetrying(bool retrying) const {
    AsyncValue result = *this;
    result.isRetrying_ = retrying && error_ != nullptr;
    return result;
  }

  bool isLoading() const { return isLoading_; }
  bool isRetrying() const { return isRetrying_; }
  bool hasValue() const { return value_ != nullptr; }
  bool hasError() const { return error_ != nullptr; }
  // Loading again while an earlier value or error is still shown.
  bool isReloading() const { return isLoading_ && (hasValue() || hasError()); }

  const T* valueOrNull() const { return value_.get(); }
  const std::shared_ptr<const T>& sharedValue() const { return value_; }
  // The value; rethrows the error when there is no value; StateError while
  // loading for the first time.
  const T& requireValue() const {
    if (value_) return *value_;
    if (error_) std::rethrow_exception(error_);
    throw StateError("value requested while loading");
  }
  const std::exception_ptr& error() const { return error_; }

  // Same state: same value object, same error object, same loading flag.
  friend bool operator==(const AsyncValue& a, const AsyncValue& b) {
    return a.value_ == b.value_ && a.error_ == b.error_ && a.isLoading_ == b.isLoading_ &&
           a.isRetrying_ == b.isRetrying_;
  }

 private:
  AsyncValue(std::shared_ptr<const T> value, std::exception_ptr error, bool loading)
      : value_(std::move(value)), error_(std::move(error)), isLoading_(loading) {}

  std::shared_ptr<const T> value_;
  std::exception_ptr error_;
  bool isLoading_ = true;
  bool isRetrying_ = false;
};

}  // namespace vessa
