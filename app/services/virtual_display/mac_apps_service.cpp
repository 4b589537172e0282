/*
 * Runs scripts on a host over SSH and turns their text answers into application lists, Dock items,
 * identifiers and icon data. Each method builds a command, sends it through runScript, which sets
 * the time limit and folds failures into MacAppsException, and gives the answer to a matching
 * parser. A script can finish and still report a failure in its text, so listApps and openApp
 * inspect the answer before using it. listApps chains its scripts, each working on the paths the
 * step before left over. listDock and bundleIdForPath turn an AppError into an empty result, while
 * the other methods let it reach the caller.
 */
#include "services/virtual_display/mac_apps_service.h"

#include <chrono>
#include <set>
#include <utility>

#include "core/async/async.h"
#include "core/base/log.h"
#include "core/io/sh_command.h"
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
    co_return co_await withTimeout(handle->run(shCommand(script)), limit, "mac app script");
  } catch (const TimeoutError&) {
    throw MacAppsException(std::move(timeoutMessage));
  } catch (const MacAppsException&) {
    // Has to stand before the AppError handler: MacAppsException derives from AppError and would
    // otherwise be rebuilt from its message.
    throw;
  } catch (const AppError& error) {
    throw MacAppsException(error.message());
  }
}

std::string trimmedText(std::string_view text) { return std::string(trimWhiteSpace(text)); }

}  // namespace

Task<std::vector<MacAppInfo>> MacAppsService::listApps(std::shared_ptr<SshHandle> handle) {
  const std::string found = co_await runScript(handle, macAppSearchCommand(), std::chrono::seconds(15),
                                               "Timed out while finding Mac applications");
  // The two markers cannot be confused: after "mdfind" this one goes on with "-" and the next with
  // ":". Only the second carries details worth quoting.
  if (found.starts_with("###ERR:mdfind-unavailable")) {
    throw MacAppsException("Application listing requires a macOS host with mdfind");
  }
  if (found.starts_with("###ERR:mdfind:")) {
    throw MacAppsException("Could not search for Mac applications (" + trimmedText(found) + ")");
  }
  const std::vector<std::string> paths = parseMacAppSearchPaths(found);

  // Stays empty when the search found nothing or the check below failed, and the filter then lets
  // every path through.
  std::set<std::string> excluded;
  if (!paths.empty()) {
    // Leaving out windowless helpers is a nicety; listing all is better than none.
    try {
      const std::string answer = co_await runScript(handle, macAppExclusionCommand(paths), std::chrono::seconds(10),
                                                    "Timed out while checking which Mac apps can show a window");
      excluded = parseMacAppExclusions(answer);
    } catch (const AppError& error) {
      logFailure("mac apps", "checking which apps show a window", error.what());
    }
  }
  std::vector<std::string> shown;
  // Walks the search result rather than the set, so the paths keep the order in which they were
  // found.
  for (const auto& path : paths) {
    if (!excluded.contains(path)) shown.push_back(path);
  }

  std::string metadataScript;
  // The metadata step also runs with no paths left, so its error markers are still checked and the
  // parser still gets an answer.
  if (shown.empty()) {
    metadataScript = macAppEmptyMdlsCommand();
  } else {
    metadataScript = macAppMdlsCommand(shown);
  }
  const std::string metadata =
      co_await runScript(std::move(handle), std::move(metadataScript), std::chrono::seconds(15),
                         "Timed out while reading Mac application metadata");
  if (metadata.starts_with("###ERR:mdls-unavailable")) {
    throw MacAppsException("Application listing requires a macOS host with mdls");
  }
  if (metadata.starts_with("###ERR:mdls:")) {
    throw MacAppsException("Could not read Mac application metadata (" + trimmedText(metadata) + ")");
  }
  // The parser gets the same list the command was built from, so `shown` must not change between
  // the two.
  co_return parseMacAppsMdls(metadata, shown);
}

Task<std::vector<MacDockItem>> MacAppsService::listDock(std::shared_ptr<SshHandle> handle) {
  try {
    // Both the script and the parser run inside the try, so an AppError from either is logged and
    // ends in the empty list below.
    const std::string dock = co_await runScript(std::move(handle), macDockCommand(), std::chrono::seconds(10),
                                                "Timed out while reading the Mac Dock");
    co_return parseMacDockItems(dock);
  } catch (const AppError& error) {
    logFailure("mac apps", "reading the Dock", error.what());
  }
  co_return std::vector<MacDockItem>{};
}

Task<void> MacAppsService::openApp(std::shared_ptr<SshHandle> handle, std::string bundlePath) {
  // Checked before the command is built, so a refused path never becomes part of a script.
  if (!isMacAppBundlePath(bundlePath)) throw MacAppsException("Invalid Mac application path");
  const std::string answer = co_await runScript(std::move(handle), macAppOpenCommand(bundlePath),
                                                std::chrono::seconds(15), "Timed out while opening the Mac application");
  // The whole answer must equal the marker. "###OK" followed by a warning, or even by a line
  // break, counts as a failure and is quoted in the message.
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
    // Not logged, unlike a failed Dock read: the caller just sees no identifier.
    co_return std::nullopt;
  }
}

Task<MacAppIconMap> MacAppsService::fetchIcons(std::shared_ptr<SshHandle> handle, std::vector<std::string> paths) {
  if (paths.empty()) co_return MacAppIconMap{};
  const std::string answer = co_await runScript(std::move(handle), macAppIconCommand(paths), std::chrono::seconds(30),
                                                "Timed out while fetching Mac application icons");
  // Only parsing needs this translation, since runScript already reports an AppError as
  // MacAppsException. Callers thus meet one exception type for a bad answer and a failed script.
  try {
    co_return parseMacAppIconAnswer(answer);
  } catch (const InvalidDataError& error) {
    throw MacAppsException(error.message());
  }
}

Task<MacAppIconTimes> MacAppsService::statIcons(std::shared_ptr<SshHandle> handle, std::vector<std::string> paths) {
  if (paths.empty()) co_return MacAppIconTimes{};
  const std::string answer = co_await runScript(std::move(handle), macAppIconStatCommand(paths),
                                                std::chrono::seconds(15), "Timed out while checking Mac application icons");
  // Unreadable answers are translated here in the same way as in fetchIcons.
  try {
    co_return parseMacAppIconTimesAnswer(answer);
  } catch (const InvalidDataError& error) {
    throw MacAppsException(error.message());
  }
}

}  // namespace vessa
