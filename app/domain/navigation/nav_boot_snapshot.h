#pragma once

#include <optional>
#include <string>

#include "core/text/json.h"

namespace vessa {

// The little navigation state the next start needs before the database and
// the account answer; kept under the preference key nav_boot_v1.
struct NavBootSnapshot {
  std::optional<std::string> profileId;
  std::optional<std::string> activeNavItemKind;
  std::optional<std::string> activeProjectId;
  std::string profileSection = "devices";
  std::optional<std::string> selectedSessionKind;
  std::optional<std::string> selectedSessionId;
  std::optional<std::string> projectName;
  std::optional<std::string> projectHostId;
  std::optional<std::string> projectPath;
  bool hadHosts = false;

  bool operator==(const NavBootSnapshot&) const = default;

  // All ten keys in this order, unset texts as null.
  Json toJson() const;
  // InvalidDataError when it is not an object, FormatError when a present
  // value has the wrong type.
  static NavBootSnapshot fromJson(const Json& object);
  std::string encode() const;
  // The default snapshot for absent, empty, malformed or non-object text.
  static NavBootSnapshot decode(const std::optional<std::string>& text);
};

}  // namespace vessa
