#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "core/errors.h"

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

}  // namespace vessa::test
