#pragma once

// What the "Screen" pill beside a session shows for its host's screen
// access state. GTK-free.

#include <optional>
#include <string>

#include "domain/virtual_display/host_screen_access.h"

namespace vessa {

class AppLocalizations;

enum class ScreenAccessPillTone { muted, warning };

struct ScreenAccessPillLook {
  // The eye is open only while the session can see the screen.
  bool eyeOpen = false;
  std::string label;
  std::string tooltip;
  ScreenAccessPillTone tone = ScreenAccessPillTone::muted;
  bool operator==(const ScreenAccessPillLook&) const = default;
};

// None for `unavailable`: the views leave the pill out then.
std::optional<ScreenAccessPillLook> screenAccessPillLook(HostScreenAccessState state, const AppLocalizations& texts);

}  // namespace vessa
