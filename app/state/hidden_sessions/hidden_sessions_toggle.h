#pragma once

// The session list's switch that shows hidden sessions: there only while the
// profile has some to show or they are shown. GTK-free; the new-session card
// draws it.

#include <cstdint>
#include <optional>
#include <string>

namespace vessa {

class AppLocalizations;

struct HiddenSessionsToggleView {
  bool shown = false;
  // Hidden sessions are in the list now.
  bool active = false;
  std::string name;
  std::string tooltip;
  bool operator==(const HiddenSessionsToggleView&) const = default;
};

// `hiddenCount` is none while it loads.
HiddenSessionsToggleView hiddenSessionsToggleView(std::optional<std::int64_t> hiddenCount, bool revealed,
                                                  const AppLocalizations& texts);

}  // namespace vessa
