/*
 * Settles the relay's base address, from the environment or the backend's own URL, by one shared
 * check that stops the access token from crossing a network in the clear.
 */
#include "config/backend_client/relay_settings.h"

#include <glib.h>

#include <cstdlib>

#include "config/backend_client/supabase_inner_client_io.h"
#include "config/backend_client/supabase_runtime.h"
#include "core/base/errors.h"
#include "core/memory/gobject_ptr.h"

namespace vessa {

// Drops trailing slashes first, so that a path such as "/notify" can be appended without doubling
// one.
std::string checkedRelayBaseUrl(std::string url) {
  while (!url.empty() && url.back() == '/') url.pop_back();
  const GUriPtr parsed(g_uri_parse(url.c_str(), G_URI_FLAGS_NONE, nullptr));
  const char* scheme = parsed != nullptr ? g_uri_get_scheme(parsed.get()) : nullptr;
  const char* host = parsed != nullptr ? g_uri_get_host(parsed.get()) : nullptr;
  if (scheme == nullptr || host == nullptr || *host == '\0') {
    throw ArgumentError("the relay address is not a URL: " + url);
  }
  const std::string kind = scheme;
  // GLib reports the scheme in lower case, so "HTTPS" passes here too.
  if (kind == "https") return url;
  if (kind == "http" && isLoopbackHost(host)) return url;
  throw ArgumentError("the relay address must be https, or http to this computer: " + url);
}

std::string relayBaseUrlFromEnvironment() {
  const char* configured = std::getenv("VESSA_RELAY_URL");
  // A variable that is set but empty counts as not set.
  if (configured != nullptr && *configured != '\0') return checkedRelayBaseUrl(configured);
  return checkedRelayBaseUrl(supabaseClientConfigFromEnvironment().projectUrl);
}

}  // namespace vessa
