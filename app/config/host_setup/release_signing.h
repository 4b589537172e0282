#pragma once

// What this build trusts for its own updates, fixed when it is configured
// (VESSA_RELEASE_ORIGIN, VESSA_RELEASE_PUBLIC_KEY, VESSA_RELEASE_CA_FILE,
// VESSA_DOWNLOAD_PAGE_URL; VESSA_RELEASE_TEST_KEYS swaps in the test
// release server's).

#include <string_view>

namespace vessa {

// "https://host[:port]": every address of an update lies on it.
extern const std::string_view releaseOrigin;
// Standard Base64 of the Ed25519 key the release checksum files are signed with.
extern const std::string_view releaseSigningPublicKey;
// The CA certificates the release server is checked against; empty: the system's.
extern const std::string_view releaseCaFile;
// The page users are sent to when this computer cannot update in place.
extern const std::string_view downloadPageUrl;

}  // namespace vessa
