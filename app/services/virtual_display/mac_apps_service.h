#pragma once

#include <memory>
#include <optional>
#include <string>

#include "core/async/task.h"
#include "core/base/errors.h"

namespace vessa {

class SshHandle;

// A macOS application step that failed, in plain words.
class MacAppsException : public AppError {
 public:
  using AppError::AppError;
  std::string_view kind() const noexcept override { return "mac-apps"; }

 protected:
  std::string_view prefix() const noexcept override { return "MacAppsException"; }
};

// Opens application bundles on a host and reads their identifiers, one
// script each.
class MacAppsService {
 public:
  // MacAppsException "Invalid Mac application path" without reaching the
  // host for anything but an absolute ".app" path; "Could not open the Mac
  // application (…)" when `open` failed or printed anything, a warning
  // included.
  static Task<void> openApp(std::shared_ptr<SshHandle> handle, std::string bundlePath);
  // None for a path that is no bundle, an unknown identifier or any failure.
  static Task<std::optional<std::string>> bundleIdForPath(std::shared_ptr<SshHandle> handle, std::string bundlePath);
};

}  // namespace vessa
