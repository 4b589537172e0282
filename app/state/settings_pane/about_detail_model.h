#pragma once

// What the about section of the settings shows, apart from GTK: the legal
// pages, the open-source licences and support.

#include <optional>
#include <string>
#include <vector>

#include "state/kit/kit_icon.h"

namespace vessa {

class AppLocalizations;

struct AboutRow {
  // The accessible id of the row.
  std::string key;
  KitIcon icon = KitIcon::info;
  std::string title;
  std::optional<std::string> subtitle;
  // The web page the row opens, outside the application; none for the
  // licences, which open in the application.
  std::optional<std::string> uri;

  bool operator==(const AboutRow&) const = default;
};

struct AboutSection {
  std::string heading;
  std::vector<AboutRow> rows;

  bool operator==(const AboutSection&) const = default;
};

// Legal (privacy, terms, licences), then help (support).
std::vector<AboutSection> aboutDetailModel(const AppLocalizations& texts);

}  // namespace vessa
