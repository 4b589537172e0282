#include "config/host_setup/release_signing.h"

// The build sets these on this file alone, so a change rebuilds one file.
#ifndef VESSA_RELEASE_ORIGIN
#error "VESSA_RELEASE_ORIGIN is set by the build"
#endif

namespace vessa {

const std::string_view releaseOrigin = VESSA_RELEASE_ORIGIN;
const std::string_view releaseSigningPublicKey = VESSA_RELEASE_PUBLIC_KEY;
const std::string_view releaseCaFile = VESSA_RELEASE_CA_FILE;
const std::string_view downloadPageUrl = VESSA_DOWNLOAD_PAGE_URL;

}  // namespace vessa
