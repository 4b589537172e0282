#pragma once

#include <gtest/gtest.h>

#include <exception>
#include <functional>
#include <string>

#include "core/base/errors.h"

namespace vessa::test {

// The message of the FormatError `action` throws; fails the test when it
// throws none.
inline std::string formatErrorOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const FormatError& error) {
    return error.message();
  }
  ADD_FAILURE() << "expected a FormatError";
  return {};
}

// The plain message of the error `error` holds (AppError's own message,
// without its kind prefix); empty for none.
inline std::string messageOf(const std::exception_ptr& error) {
  if (!error) return {};
  if (const auto* app = errorAs<AppError>(error)) return app->message();
  return describeError(error);
}

}  // namespace vessa::test
