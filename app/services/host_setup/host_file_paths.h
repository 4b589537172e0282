#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/errors.h"

namespace vessa {

VESSA_DECLARE_ERROR(HostHomeUnavailableError, "host-home", "Host home unavailable")

// Where this computer's agent CLIs keep their folders: the home directory and
// the environment the process was started with, read once so every watch and
// refresh of one run sees the same values.
struct HostFilePaths {
  std::filesystem::path home;
  std::map<std::string, std::string> environment;

  // Set counts even when empty: callers tell "unset" from "set to nothing".
  std::optional<std::string> variable(std::string_view name) const;

  bool operator==(const HostFilePaths&) const = default;
};

// HOME of `environment`; none when it is unset or empty.
std::optional<std::string> nativeHostHomeFor(const std::map<std::string, std::string>& environment);

// The paths of this process. Throws HostHomeUnavailableError "Host home is
// unavailable" when HOME is unset or empty.
HostFilePaths resolveHostFilePaths();
HostFilePaths resolveHostFilePaths(std::map<std::string, std::string> environment);

}  // namespace vessa
