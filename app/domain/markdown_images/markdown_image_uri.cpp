/*
 * Answers questions about an image's URI by scanning its text alone, without loading anything. The
 * scheme is read first and decides the path: data URIs go through the split at the comma, http and
 * https addresses through the host cut, and other URIs are judged by their path. Text that does
 * not fit yields an empty string, none or false.
 */
#include "domain/markdown_images/markdown_image_uri.h"

#include <algorithm>

#include "core/text/base64.h"

namespace vessa {
namespace {

// ASCII only, whatever the locale, so the bytes of multi-byte UTF-8 characters pass unchanged.
char lowered(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lowerCase(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), lowered);
  return out;
}

bool isSchemeCharacter(char c, bool first) {
  const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  if (first) return letter;
  return letter || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

// The value 0 to 15, or -1 for a character that is no hex digit; callers test the sign.
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = lowered(c);
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The header of a data URI: what lies between "data:" and the comma.
std::optional<std::string_view> dataHeader(std::string_view uri, std::string_view* payload) {
  // The scheme comes back lower-cased, so "DATA:" passes too; in any case the prefix is five
  // characters long.
  if (imageUriScheme(uri) != "data") return std::nullopt;
  const std::string_view rest = uri.substr(5);
  const auto comma = rest.find(',');
  if (comma == std::string_view::npos) return std::nullopt;
  if (payload) *payload = rest.substr(comma + 1);
  return rest.substr(0, comma);
}

}  // namespace

std::string imageUriScheme(std::string_view uri) {
  const auto colon = uri.find(':');
  if (colon == std::string_view::npos || colon == 0) return {};
  // One invalid character before the colon means there is no scheme: "a/b:c" is a relative path
  // because of the slash.
  for (std::size_t i = 0; i < colon; ++i) {
    if (!isSchemeCharacter(uri[i], i == 0)) return {};
  }
  return lowerCase(uri.substr(0, colon));
}

bool isSvgImageUri(std::string_view uri) {
  if (imageUriScheme(uri) == "data") {
    const auto header = dataHeader(uri, nullptr);
    if (!header) return false;
    // Parameters after the first ";" are cut off; without one, find gives npos and substr keeps
    // the whole header.
    const std::string mediaType = lowerCase(header->substr(0, header->find(';')));
    return mediaType == "image/svg+xml" || mediaType == "image/svg";
  }
  std::string_view path = uri;
  // Query and fragment go first, so "a.SVG?v=2" is tested as "a.svg".
  path = path.substr(0, path.find_first_of("?#"));
  const std::string lower = lowerCase(path);
  return lower.ends_with(".svg") || lower.ends_with(".svgz");
}

std::optional<std::string> dataUriBytes(std::string_view uri) {
  std::string_view payload;
  const auto header = dataHeader(uri, &payload);
  if (!header) return std::nullopt;
  const bool base64 = lowerCase(*header).ends_with(";base64");
  std::string decoded;
  decoded.reserve(payload.size());
  for (std::size_t i = 0; i < payload.size(); ++i) {
    if (payload[i] != '%') {
      decoded += payload[i];
      continue;
    }
    // Both digits must lie inside the payload, so a trailing "%4" fails the whole URI. "%4a" gives
    // 4 * 16 + 10 = 74, and the extra step of 2 passes the digits.
    const int high = i + 1 < payload.size() ? hexValue(payload[i + 1]) : -1;
    const int low = i + 2 < payload.size() ? hexValue(payload[i + 2]) : -1;
    if (high < 0 || low < 0) return std::nullopt;
    decoded += static_cast<char>(high * 16 + low);
    i += 2;
  }
  // Percent escapes are undone before the base64 step, since padding may arrive as "%3D".
  if (!base64) return decoded;
  // Line breaks and spaces are common in pasted base64; the decoder is strict.
  std::erase_if(decoded, [](char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; });
  return base64Decode(decoded);
}

std::string webImageHost(std::string_view uri) {
  const std::string scheme = imageUriScheme(uri);
  if (scheme != "http" && scheme != "https") return {};
  std::string_view rest = uri.substr(scheme.size() + 1);
  if (!rest.starts_with("//")) return {};
  rest = rest.substr(2);
  // The authority ends here, before the search for "@", so that an "@" in the path or query is not
  // taken for the end of user information.
  rest = rest.substr(0, rest.find_first_of("/?#"));
  if (const auto at = rest.rfind('@'); at != std::string_view::npos) rest = rest.substr(at + 1);
  // A bracketed IPv6 host contains colons itself, so it is cut at "]" before the port rule below
  // can split it; the brackets stay in the result.
  if (rest.starts_with('[')) {
    const auto close = rest.find(']');
    return close == std::string_view::npos ? std::string() : lowerCase(rest.substr(0, close + 1));
  }
  return lowerCase(rest.substr(0, rest.find(':')));
}

}  // namespace vessa
