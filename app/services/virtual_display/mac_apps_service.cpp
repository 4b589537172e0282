#include "services/virtual_display/mac_apps_service.h"

#include <chrono>
#include <utility>

#include "core/async/async.h"
#include "core/text/text_trim.h"
#include "domain/virtual_display/mac_app_scripts.h"
#include "services/ssh/ssh_handle.h"

namespace vessa {
namespace {

// The script's output, waited for at most `limit`; a time-out and any other
// failure become a MacAppsException.
Task<std::string> runScript(std::shared_ptr<SshHandle> handle, std::string script, Duration limit,
                            std::string timeoutMessage) {
  try {
    co_return co_await withTimeout(handle->run(std::move(script)), limit, "mac app script");
  } catch (const TimeoutError&) {
    throw MacAppsException(std::move(timeoutMessage));
  } catch (const MacAppsException&) {
    throw;
  } catch (const AppError& error) {
    throw MacAppsException(error.message());
  }
}

}  // namespace

Task<void> MacAppsService::openApp(std::shared_ptr<SshHandle> handle, std::string bundlePath) {
  if (!isMacAppBundlePath(bundlePath)) throw MacAppsException("Invalid Mac application path");
  const std::string answer = co_await runScript(std::move(handle), macAppOpenCommand(bundlePath),
                                                std::chrono::seconds(15), "Timed out while opening the Mac application");
  if (answer != "###OK") {
    throw MacAppsException("Could not open the Mac application (" + std::string(trimWhiteSpace(answer)) + ")");
  }
}

Task<std::optional<std::string>> MacAppsService::bundleIdForPath(std::shared_ptr<SshHandle> handle,
                                                                 std::string bundlePath) {
  if (!isMacAppBundlePath(bundlePath)) co_return std::nullopt;
  try {
    const std::string answer =
        co_await runScript(std::move(handle), macAppBundleIdCommand(bundlePath), std::chrono::seconds(10),
                           "Timed out while reading the Mac application identifier");
    co_return parseMacAppBundleIdRaw(answer);
  } catch (const AppError&) {
    co_return std::nullopt;
  }
}

}  // namespace vessa
