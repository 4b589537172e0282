#pragma once

// Where the makers' relay service is: its HTTP routes (needs-input reports
// go to "/notify" below it) share this one base URL.

#include <string>

namespace vessa {

// VESSA_RELAY_URL, else the backend's own URL (VESSA_BACKEND_URL, else the
// local backend), which serves the relay's routes too. Without a trailing
// "/". Throws ArgumentError for an address that is neither https nor http
// to a loopback host: the relay is sent the session's access token.
std::string relayBaseUrlFromEnvironment();

// The same check for a given address.
std::string checkedRelayBaseUrl(std::string url);

}  // namespace vessa
