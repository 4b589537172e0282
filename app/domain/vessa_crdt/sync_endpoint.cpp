#include "domain/vessa_crdt/sync_endpoint.h"

#include <glib.h>

#include <algorithm>

#include "core/memory/gobject_ptr.h"

namespace vessa {
namespace {

// Strict parsing that keeps percent-encoding as written, so rebuilding the
// address does not decode it.
GUriPtr parseUrl(std::string_view text) {
  if (text.find('\0') != std::string_view::npos) return nullptr;
  const std::string owned(text);
  return GUriPtr(g_uri_parse(owned.c_str(), G_URI_FLAGS_ENCODED, nullptr));
}

// Every byte but the unreserved ones escaped: the value is one path segment
// or one query value, whatever it holds.
std::string escapedComponent(std::string_view value) {
  const std::string owned(value);
  return GlibString(g_uri_escape_string(owned.c_str(), nullptr, FALSE)).get();
}

std::optional<std::string> controlSchemeFor(std::string_view scheme) {
  if (scheme == "wss" || scheme == "https") return "https";
  if (scheme == "ws" || scheme == "http") return "http";
  return std::nullopt;
}

}  // namespace

std::optional<std::string> syncControlEndpoint(std::string_view syncBaseUrl, std::string_view docId) {
  if (docId.empty()) return std::nullopt;
  const GUriPtr base = parseUrl(syncBaseUrl);
  if (base == nullptr) return std::nullopt;
  // GLib hands the scheme back in lowercase.
  const std::optional<std::string> scheme = controlSchemeFor(g_uri_get_scheme(base.get()));
  const char* host = g_uri_get_host(base.get());
  if (!scheme || host == nullptr || *host == '\0') return std::nullopt;
  const std::string path = "/seed/" + escapedComponent(docId);
  const GUriPtr endpoint(g_uri_build(G_URI_FLAGS_ENCODED, scheme->c_str(), g_uri_get_userinfo(base.get()), host,
                                     g_uri_get_port(base.get()), path.c_str(), nullptr, nullptr));
  return std::string(GlibString(g_uri_to_string(endpoint.get())).get());
}

std::optional<std::string> syncDocumentUrl(std::string_view syncBaseUrl, std::string_view docId,
                                           std::string_view token) {
  if (parseUrl(syncBaseUrl) == nullptr) return std::nullopt;
  std::string url(syncBaseUrl);
  if (!url.empty() && url.back() == '/') url.pop_back();
  url += '/';
  url += escapedComponent(docId);
  if (!token.empty()) {
    url += "?token=";
    url += escapedComponent(token);
  }
  return url;
}

void appendSyncQuery(std::string& url, std::string_view name, std::string_view value) {
  url += url.find('?') == std::string::npos ? '?' : '&';
  url += name;
  url += '=';
  url += escapedComponent(value);
}

std::string collabClientId(std::uint32_t random, std::int64_t microsSinceEpoch) {
  const auto base36 = [](std::uint64_t value) {
    std::string digits;
    do {
      digits.insert(digits.begin(), "0123456789abcdefghijklmnopqrstuvwxyz"[value % 36]);
      value /= 36;
    } while (value > 0);
    return digits;
  };
  return "c" + base36(random) + base36(static_cast<std::uint64_t>(std::max<std::int64_t>(microsSinceEpoch, 0)));
}

}  // namespace vessa
