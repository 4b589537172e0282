/*
 * Builds the sync service's base address from the environment and judges whether an address may be
 * given the access token. The first function returns its result unjudged, even a configured one,
 * so a caller has to put it through the second before connecting.
 */
#include "config/backend_client/sync_settings.h"

#include <glib.h>

#include <cstdlib>

#include "config/backend_client/supabase_inner_client_io.h"
#include "config/backend_client/supabase_runtime.h"
#include "core/memory/gobject_ptr.h"

namespace vessa {

std::string syncBaseUrlFromEnvironment() {
  const char* configured = std::getenv("VESSA_SYNC_URL");
  if (configured != nullptr && *configured != '\0') return configured;
  std::string origin = supabaseClientConfigFromEnvironment().projectUrl;
  while (!origin.empty() && origin.back() == '/') origin.pop_back();
  if (origin.starts_with("https://")) return "wss://" + origin.substr(8) + "/doc";
  if (origin.starts_with("http://")) return "ws://" + origin.substr(7) + "/doc";
  return origin + "/doc";
}

bool isTrustedSyncBaseUrl(std::string_view url) {
  const std::string text(url);
  const GUriPtr parsed(g_uri_parse(text.c_str(), G_URI_FLAGS_NONE, nullptr));
  if (parsed == nullptr) return false;
  const char* scheme = g_uri_get_scheme(parsed.get());
  const char* host = g_uri_get_host(parsed.get());
  if (scheme == nullptr || host == nullptr || *host == '\0') return false;
  // GLib gives the scheme in lower case.
  const std::string kind = scheme;
  if (kind == "wss" || kind == "https") return true;
  // Unencrypted schemes pass only for this computer; any other scheme is refused.
  return (kind == "ws" || kind == "http") && isLoopbackHost(host);
}

}  // namespace vessa
