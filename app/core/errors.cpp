#include "core/errors.h"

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
    return "error";
  }
}

std::string describeError(const std::exception_ptr& error) noexcept {
  if (!error) return "no error";
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return describeError(e);
  } catch (...) {
    return "unknown error";
  }
}

}  // namespace vessa
