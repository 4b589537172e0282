#pragma once

// The host chips of the add-project dialog: one label per host, which chip
// is selected, and the chip's colours.

#include <optional>
#include <string>
#include <vector>

#include "domain/hosts/host_config.h"
#include "theme/color_scheme.h"

namespace vessa {

class AppLocalizations;

// A host's name; this computer's followed once by " (This device)".
std::string projectHostLabel(const AppLocalizations& texts, const HostConfig& host);

// A lone host is always selected.
bool projectHostChipSelected(const std::vector<HostConfig>& hosts, const HostConfig& host,
                             const std::optional<std::string>& selectedHostId);

struct ProjectHostChipColors {
  // None: no fill.
  std::optional<Argb> fill;
  Argb outline = 0;
  Argb text = 0;

  bool operator==(const ProjectHostChipColors&) const = default;
};
ProjectHostChipColors projectHostChipColors(const ColorScheme& scheme, bool selected);

}  // namespace vessa
