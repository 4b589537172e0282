#pragma once

// The open-source licences page, apart from GTK: the notices registered with
// the licence registry, one entry per package, under the application's name.

#include <string>
#include <vector>

#include "core/providers/license_registry.h"

namespace vessa {

class AppLocalizations;

struct LicensePackage {
  std::string name;
  // Its notices in the order they were registered, line breaks kept.
  std::vector<std::string> notices;

  bool operator==(const LicensePackage&) const = default;
};

struct LicensePageModel {
  std::string title;
  std::string applicationName;
  std::string version;
  std::string legalNotice;
  // By name, ignoring case; a notice that covers several packages is listed
  // under each of them.
  std::vector<LicensePackage> packages;

  bool operator==(const LicensePageModel&) const = default;
};

LicensePageModel licensePageModel(const AppLocalizations& texts, const std::vector<LicenseEntry>& entries);

}  // namespace vessa
