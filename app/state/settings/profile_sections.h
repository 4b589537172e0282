#pragma once

// The sections of the settings area, in display order, with their texts in
// the current language.

#include <string>
#include <vector>

#include "state/kit/kit_icon.h"

namespace vessa {

class AppLocalizations;

struct ProfileSectionSpec {
  std::string id;
  std::string title;
  std::string subtitle;
  KitIcon icon = KitIcon::settings;

  bool operator==(const ProfileSectionSpec&) const = default;
};

// "account", "devices", "appearance", "keyboard", "sessions", "about".
std::vector<ProfileSectionSpec> profileSections(const AppLocalizations& texts);
// An unknown id gives the first section, "account".
ProfileSectionSpec profileSectionFor(const AppLocalizations& texts, const std::string& id);

// The section the frame's bars stand for: signed out, only "appearance",
// "keyboard" and "about" keep their own, every other is "account".
std::string effectiveProfileSection(bool signedOut, const std::string& section);

}  // namespace vessa
