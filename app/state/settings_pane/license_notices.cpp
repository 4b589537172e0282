#include "state/settings_pane/license_notices.h"

#include <algorithm>
#include <cctype>
#include <map>

#include "core/base/build_info.h"
#include "l10n/gen/app_localizations.h"

namespace vessa {

namespace {

std::string folded(const std::string& name) {
  std::string lower = name;
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lower;
}

}  // namespace

LicensePageModel licensePageModel(const AppLocalizations& texts, const std::vector<LicenseEntry>& entries) {
  LicensePageModel page;
  page.title = std::string(texts.profileOpenSourceLicenses());
  page.applicationName = std::string(texts.commonVessaLink());
  page.version = appVersion;
  page.legalNotice = std::string(texts.profileLicensesLegalNotice());
  // Keyed by the folded name, then the name itself, so that names differing
  // only in case stay apart but sort together.
  std::map<std::pair<std::string, std::string>, std::vector<std::string>> byName;
  for (const auto& entry : entries) {
    for (const auto& package : entry.packages) {
      auto& notices = byName[{folded(package), package}];
      // The same text registered twice for a package is shown once.
      if (std::find(notices.begin(), notices.end(), entry.text) == notices.end()) notices.push_back(entry.text);
    }
  }
  page.packages.reserve(byName.size());
  for (auto& [key, notices] : byName) page.packages.push_back({key.second, std::move(notices)});
  return page;
}

}  // namespace vessa
