#pragma once

#include <string>

#include "domain/host_install_target/makers_web_site.h"

namespace vessa {

// The makers' web site; the legal and support pages live below it.
inline const std::string kMakersWebSite(kMakersWebSiteAddress);

inline const std::string kPrivacyPolicyUri = kMakersWebSite + "/privacy";
inline const std::string kTermsOfServiceUri = kMakersWebSite + "/tos";
inline const std::string kSupportUri = kMakersWebSite + "/support";
// Where the desktop application is downloaded, for the account's other devices.
inline const std::string kDownloadPageUri = kMakersWebSite + "/download/macos";

}  // namespace vessa
