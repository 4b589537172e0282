/*
 * Splits address text into a WebUri with GLib's GUri and writes such a value back as text.
 * parseWebUri filters the characters first, lets g_uri_parse do the splitting and copies the parts
 * out, so the result owns its strings and needs no GUri afterwards.
 */
#include "domain/browser/web_uri.h"

#include <glib.h>

#include "core/memory/gobject_ptr.h"
#include "core/text/ascii_text.h"

namespace vessa {
namespace {

// GUri takes blanks and other characters RFC 3986 leaves out (in a host,
// too); an address here holds none of them.
bool holdsOnlyUriCharacters(std::string_view text) {
  static constexpr std::string_view marks = "-._~:/?#[]@!$&'()*+,;=%";
  for (const char c : text) {
    const bool alphanumeric = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!alphanumeric && marks.find(c) == std::string_view::npos) return false;
  }
  return true;
}

}  // namespace

int WebUri::effectivePort() const {
  if (port >= 0) return port;
  if (scheme == "http") return 80;
  if (scheme == "https") return 443;
  return -1;
}

std::string WebUri::originForm() const {
  std::string out = path.empty() ? std::string("/") : path;
  // A query that is present but empty still writes its "?": path "/x" with an empty query gives
  // "/x?".
  if (query) out += "?" + *query;
  return out;
}

std::string WebUri::toString() const {
  std::string out = scheme + ":";
  if (hasAuthority) {
    out += "//";
    if (!userInfo.empty()) out += userInfo + "@";
    // A colon marks an IPv6 literal, which needs brackets to keep its colons apart from the
    // port's.
    out += host.find(':') != std::string::npos ? "[" + host + "]" : host;
    if (port >= 0) out += ":" + std::to_string(port);
  }
  out += path;
  if (query) out += "?" + *query;
  if (fragment) out += "#" + *fragment;
  return out;
}

std::optional<WebUri> parseWebUri(std::string_view text) {
  if (!holdsOnlyUriCharacters(text)) return std::nullopt;
  // g_uri_parse needs a terminated string, which a view may not be. The check above has already
  // turned away NUL bytes, so none cuts the text short.
  const std::string owned(text);
  GErrorPtr error;
  const GUriPtr parsed(g_uri_parse(owned.c_str(), G_URI_FLAGS_ENCODED, outPtr(error)));
  if (!parsed) return std::nullopt;
  WebUri uri;
  const auto textOrEmpty = [](const char* value) { return value == nullptr ? std::string() : std::string(value); };
  uri.scheme = lowerCaseAscii(textOrEmpty(g_uri_get_scheme(parsed.get())));
  const char* host = g_uri_get_host(parsed.get());
  uri.hasAuthority = host != nullptr;
  uri.host = lowerCaseAscii(textOrEmpty(host));
  uri.userInfo = textOrEmpty(g_uri_get_userinfo(parsed.get()));
  uri.port = g_uri_get_port(parsed.get());
  uri.path = textOrEmpty(g_uri_get_path(parsed.get()));
  if (const char* query = g_uri_get_query(parsed.get())) uri.query = query;
  if (const char* fragment = g_uri_get_fragment(parsed.get())) uri.fragment = fragment;
  return uri;
}

}  // namespace vessa
