#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/errors.h"

// Pure planning for the Linux self-update: derived release addresses, the
// checksum lookup, AppImage detection, the install and restart commands, the
// installer's error line and the progress throttle. No I/O happens here; the
// run passes in the environment, the process id and the outputs it got.
namespace vessa {

enum class LinuxDebArch { amd64, arm64 };
std::string_view linuxDebArchName(LinuxDebArch arch);                  // "amd64" / "arm64"
std::optional<LinuxDebArch> linuxDebArchForAbi(std::string_view abi);  // "linux_x64" -> amd64, "linux_arm64" -> arm64
std::optional<LinuxDebArch> runningLinuxDebArch();                     // from the compiler's target

// A programming error in an argument: what() is the argument's name, ": " and
// the fixed message (just the name when there is no message).
class LinuxUpdateArgumentError : public ArgumentError {
 public:
  LinuxUpdateArgumentError(std::string argument, std::string message);
  const std::string& argument() const noexcept { return argument_; }

 protected:
  std::string_view prefix() const noexcept override { return argument_; }

 private:
  std::string argument_;
};

struct LinuxUpdateUrls {
  static std::string forArch(const std::string& releaseUrl, LinuxDebArch arch);
  static std::string fileNameFor(const std::string& debUrl);
  static std::string checksumsFor(const std::string& debUrl);
};

struct LinuxAppImageUrls {
  static std::string forArch(const std::string& releaseUrl, LinuxDebArch arch);
  static std::string debFor(const std::string& appImageUrl, LinuxDebArch arch);
  static std::string checksumsFor(const std::string& appImageUrl);
  // The version in a signed AppImage file name ("VessaLink-<version>-<arch>.AppImage"), or nothing.
  static std::optional<std::string> versionOf(const std::string& appImageUrl);
};

struct LinuxChecksums {
  // The expected SHA-256 (64 lower-case hex digits) of the first line naming `fileName`, or nothing.
  static std::optional<std::string> lookup(std::string_view checksumText, std::string_view fileName);
};

using ProcessEnvironment = std::map<std::string, std::string>;

struct LinuxAppImagePlan {
  std::string appImagePath;
  std::string stagingPath;  // appImagePath + ".new-" + pid
  static std::optional<LinuxAppImagePlan> select(const ProcessEnvironment& env, std::int64_t processId);
  bool operator==(const LinuxAppImagePlan&) const = default;
};

struct LinuxElevationPlan {
  std::vector<std::string> command;
  static std::optional<LinuxElevationPlan> select(const std::string& debPath, bool pkexecAvailable, bool sudoWorks);
  bool operator==(const LinuxElevationPlan&) const = default;
};

enum class LinuxRestartKind { respawn, exitForSupervisor };

struct LinuxRestartPlan {
  LinuxRestartKind kind = LinuxRestartKind::respawn;
  std::vector<std::string> command;  // respawn only
  static LinuxRestartPlan select(const ProcessEnvironment& env, std::int64_t processId);
  bool operator==(const LinuxRestartPlan&) const = default;
};

// The line of the installer's error output worth showing, or nothing when it is blank.
std::optional<std::string> linuxInstallerErrorLine(std::string_view errorOutput);

// Whether a download progress report is due: within 200 ms of the last one
// only a gain of a whole point or more is reported.
bool shouldEmitLinuxUpdateProgress(std::chrono::milliseconds lastReportedAt, double lastPercent,
                                   std::chrono::milliseconds now, double percent);

// true when `url` is https on exactly this origin ("https://host[:port]", default port 443 when absent in either).
bool onReleaseOrigin(const std::string& url, const std::string& origin);
// dpkg's version ordering (epoch, upstream, revision; the standard verrevcmp with '~'); <0, 0, >0.
int compareDebianVersions(std::string_view a, std::string_view b);
// The fields of `dpkg-deb -f <file> Package Version Architecture` output ("Name: value" lines).
std::map<std::string, std::string> parseDebControlFields(std::string_view output);

}  // namespace vessa
