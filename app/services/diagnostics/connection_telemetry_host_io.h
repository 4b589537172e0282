#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/text/json.h"

namespace vessa {

// The host side of telemetry forwarding on disk: a private inbox directory
// below the native home's ".vessalink", the bridge command devices run over
// SSH beside it, and the request and answer files the two exchange.
inline constexpr char kTelemetryInboxDirectory[] = "telemetry-inbox-v1";
inline constexpr char kTelemetryBridgeFile[] = "telemetry-forward-v1";

std::filesystem::path telemetryInboxDirectory(const std::filesystem::path& nativeHome);

// The Python 3 program that makes both homes' ".vessalink" and the inbox
// private and writes its standard input as the bridge command; its
// arguments are the host file home and the native home. It refuses a home
// that is not its own canonical path, a ".vessalink" or inbox that is a
// link (save the host file home's link to the native home's ".vessalink"),
// not a directory or owned by someone else.
std::string telemetryForwardInstallerScript();
// "python3 -c <installer> <host file home> <native home>", each a shell word.
std::string telemetryForwardInstallCommand(const std::string& hostFileHome, const std::string& nativeHome);

// The bridge command: a Python 3 program, run once per device request, that
// drops the request into the inbox of `nativeHome`, waits at most 12 s for
// its answer, prints it (or the bridge's own "bridge_unavailable" answer)
// and removes every file it made.
std::string telemetryForwardBridgeScript(const std::string& nativeHome);

// Whether the path (either slash) ends in "/", 32 lower-case hex digits and
// ".json": the only names the bridge gives its requests.
bool isTelemetryRequestPath(std::string_view path);

// The blocking steps of one inbox pass; none of them follows a link.
// The names of the regular files that are requests; none when the inbox is
// not a directory or cannot be listed.
std::optional<std::vector<std::string>> listTelemetryInboxRequests(const std::filesystem::path& inbox);
// The request as a JSON object, or none to skip it: its ".ack" exists, it
// is not a regular file, it is over 65536 bytes before or after reading, or
// it is not strict UTF-8 JSON of an object.
std::optional<Json> readTelemetryInboxRequest(const std::filesystem::path& inbox, const std::string& name);
// Whether the request file is still a regular file.
bool telemetryInboxRequestPresent(const std::filesystem::path& inbox, const std::string& name);
// Writes the answer through "<name>.ack.tmp" renamed to "<name>.ack", but
// only while the request is there and neither companion exists; true when
// it was written.
bool writeTelemetryInboxAnswer(const std::filesystem::path& inbox, const std::string& name, std::string_view answer);

// Calls `onChange` on the main loop whenever a file is made in the
// directory or moved into it (a rename inside it included). Watching stops
// when this goes.
class TelemetryInboxMonitor {
 public:
  // Fails with PlatformError when the directory cannot be watched.
  static std::unique_ptr<TelemetryInboxMonitor> watch(const std::filesystem::path& directory,
                                                      std::function<void()> onChange);
  virtual ~TelemetryInboxMonitor() = default;

 protected:
  TelemetryInboxMonitor() = default;
};

}  // namespace vessa
