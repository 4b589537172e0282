#pragma once

#include <exception>
#include <string>
#include <string_view>

namespace vessa {

// The one error family. Later layers derive their own kinds (SSH, transfer, ...)
// from AppError so that every failure carries a kind and a plain message.
class AppError : public std::exception {
 public:
  explicit AppError(std::string message);
  ~AppError() override;

  // Short stable name of the kind, e.g. "state" or "timeout".
  virtual std::string_view kind() const noexcept = 0;
  const std::string& message() const noexcept { return message_; }
  // "Kind prefix: message", the form written to logs.
  const char* what() const noexcept override;

 protected:
  // Readable prefix of what(); defaults to the kind name.
  virtual std::string_view prefix() const noexcept { return kind(); }

 private:
  std::string message_;
  mutable std::string what_;
};

#define VESSA_DECLARE_ERROR(ClassName, kindName, prefixText)                   \
  class ClassName : public AppError {                                         \
   public:                                                                     \
    using AppError::AppError;                                                  \
    std::string_view kind() const noexcept override { return kindName; }       \
                                                                               \
   protected:                                                                  \
    std::string_view prefix() const noexcept override { return prefixText; }   \
  };

VESSA_DECLARE_ERROR(StateError, "state", "Bad state")
VESSA_DECLARE_ERROR(ArgumentError, "argument", "Invalid argument")
VESSA_DECLARE_ERROR(FormatError, "format", "Format error")
VESSA_DECLARE_ERROR(TimeoutError, "timeout", "Timed out")
VESSA_DECLARE_ERROR(UnsupportedError, "unsupported", "Unsupported operation")
VESSA_DECLARE_ERROR(NotImplementedError, "not-implemented", "Not implemented")
VESSA_DECLARE_ERROR(InvalidDataError, "invalid-data", "Invalid data")
VESSA_DECLARE_ERROR(CancelledError, "cancelled", "Cancelled")

// A failure reported by the platform or a native library.
class PlatformError : public AppError {
 public:
  PlatformError(std::string code, std::string message, std::string details = {});
  std::string_view kind() const noexcept override { return "platform"; }
  const std::string& code() const noexcept { return code_; }
  const std::string& details() const noexcept { return details_; }

 protected:
  std::string_view prefix() const noexcept override { return code_; }

 private:
  std::string code_;
  std::string details_;
};

// The error `error` holds when it is an E or derives from one; null for a
// null pointer or any other error. The pointer is into the exception object
// `error` keeps alive, so it is valid while `error` is.
template <class E>
const E* errorAs(const std::exception_ptr& error) noexcept {
  if (!error) return nullptr;
  try {
    std::rethrow_exception(error);
  } catch (const E& typed) {
    return &typed;
  } catch (...) {
    return nullptr;
  }
}
// A temporary exception_ptr would leave the pointer dangling.
template <class E>
const E* errorAs(const std::exception_ptr&& error) = delete;

// Text of any caught error, for log lines; never throws.
std::string describeError(const std::exception_ptr& error) noexcept;
std::string describeError(const std::exception& error) noexcept;

// Text of an error for the user: an AppError's own message, without the kind
// prefix of what(); another exception's what(); empty for no error. Never
// throws.
std::string errorMessage(const std::exception_ptr& error) noexcept;

// The caught error's own class name without its namespace ("TimeoutError"),
// "unknown" for a throw that is no std::exception. Never throws.
std::string errorTypeName(const std::exception_ptr& error) noexcept;

}  // namespace vessa
