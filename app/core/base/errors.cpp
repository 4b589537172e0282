#include "core/base/errors.h"

#include <cxxabi.h>

#include <cstdlib>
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

std::string errorTypeName(const std::exception_ptr& error) noexcept {
  const auto* caught = errorAs<std::exception>(error);
  if (caught == nullptr) return "unknown";
  try {
    const std::type_info& type = typeid(*caught);
    int status = 0;
    char* demangled = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
    std::string name = status == 0 && demangled != nullptr ? demangled : type.name();
    std::free(demangled);
    if (const auto colons = name.rfind("::"); colons != std::string::npos) name.erase(0, colons + 2);
    return name;
  } catch (...) {
    // Out of memory while handling an error: a name is still owed.
    return "unknown";
  }
}

}  // namespace vessa
