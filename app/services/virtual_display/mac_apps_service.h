#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/async/task.h"
#include "core/base/errors.h"
#include "domain/virtual_display/mac_app_catalogue.h"
#include "domain/virtual_display/mac_app_icons.h"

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

// Lists a macOS host's applications and Dock, opens application bundles and
// reads their identifiers, each through host scripts run one after another.
// Holds nothing, so calls for one host are independent.
class MacAppsService {
 public:
  // In the order the host's metadata lists them, without bundles that show
  // no window. MacAppsException "Application listing requires a macOS host
  // with mdfind" (or "… mdls") elsewhere, and for a failed search or read.
  static Task<std::vector<MacAppInfo>> listApps(std::shared_ptr<SshHandle> handle);
  // The Finder first; empty on any failure.
  static Task<std::vector<MacDockItem>> listDock(std::shared_ptr<SshHandle> handle);
  // MacAppsException "Invalid Mac application path" without reaching the
  // host for anything but an absolute ".app" path; "Could not open the Mac
  // application (…)" when `open` failed or printed anything, a warning
  // included.
  static Task<void> openApp(std::shared_ptr<SshHandle> handle, std::string bundlePath);
  // None for a path that is no bundle, an unknown identifier or any failure.
  static Task<std::optional<std::string>> bundleIdForPath(std::shared_ptr<SshHandle> handle, std::string bundlePath);
  // Each bundle's icon as the host converted it (PNG, at most 128 pixels a
  // side), not yet normalised; bundles without an icon are absent. No path:
  // empty without reaching the host. MacAppsException "Application icons
  // require macOS icon tools", "Invalid icon response from host", or the
  // time-out.
  static Task<MacAppIconMap> fetchIcons(std::shared_ptr<SshHandle> handle, std::vector<std::string> paths);
  // The icon files' modification times; empty without reaching the host for
  // no path. MacAppsException "Application icon metadata requires macOS
  // tools", "Invalid icon metadata response from host", or the time-out.
  static Task<MacAppIconTimes> statIcons(std::shared_ptr<SshHandle> handle, std::vector<std::string> paths);
};

}  // namespace vessa
