#include "core/base/errors.h"

#include <typeinfo>

namespace vessa {

AppError::AppError(std::string message) : message_(std::move(message)) {}
AppError::~AppError() = default;

const char* AppError::what() const noexcept {
  if (what_.empty()) {
    try {
      what_ = std::string(prefix());
      if (!message_.empty()) what_ += ": " + message_;
    } catch (...) {
      // what() may not throw; out of memory, the caller still gets a text.
      return "error";
    }
  }
  return what_.c_str();
}

PlatformError::PlatformError(std::string code, std::string message, std::string details)
    : AppError(std::move(message)), code_(std::move(code)), details_(std::move(details)) {}

std::string describeError(const std::exception& error) noexcept {
  try {
    return error.what();
  } catch (...) {
    // Copying the text can run out of memory; this is called while handling errors.
    return "error";
  }
}

std::string describeError(const std::exception_ptr& error) noexcept {
  if (!error) return "no error";
  if (const auto* standard = errorAs<std::exception>(error)) return describeError(*standard);
  return "unknown error";
}

std::string errorMessage(const std::exception_ptr& error) noexcept {
  if (!error) return {};
  if (const auto* appError = errorAs<AppError>(error)) {
    try {
      return appError->message();
    } catch (...) {
      // Copying the text can run out of memory; this is called while handling errors.
      return "error";
    }
  }
  return describeError(error);
}

}  // namespace vessa
