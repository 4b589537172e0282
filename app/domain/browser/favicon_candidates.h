#pragma once

// Reading a page for its site icon: the icon links of its HTML ranked, the
// two conventional addresses every site may serve, and what the first bytes
// of a download say about the picture.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vessa {

struct FaviconCandidate {
  // An absolute http(s) address.
  std::string uri;
  int score = 0;

  bool operator==(const FaviconCandidate&) const = default;
  // "FaviconCandidate(<uri>, <score>)".
  std::string toString() const;
};

// The icon links of a page (`<link rel=icon ...>` and its kin), resolved
// against `pageUri`, each address once, highest score first and in
// document order among equals. Touch icons rank above plain icons, declared
// sizes add their larger side ("any" counts 512), mask icons rank lowest.
std::vector<FaviconCandidate> faviconCandidatesFromHtml(std::string_view html, const std::string& pageUri);

// "/favicon.ico" on the page's origin; none unless the page is http(s)
// with an authority.
std::optional<std::string> defaultFaviconUrl(const std::string& pageUri);
// "/apple-touch-icon.png", then "/favicon.ico", on the page's origin; empty
// when `defaultFaviconUrl` gives none.
std::vector<std::string> fallbackFaviconUrls(const std::string& pageUri);

// "png", "jpeg", "gif", "webp", "bmp", "ico" or "svg" by the first bytes;
// none for anything else.
std::optional<std::string> sniffImageKind(std::span<const std::uint8_t> bytes);
// Whether the views decode the kind directly; ICO and SVG need a step first.
bool isEngineDecodableImage(const std::optional<std::string>& kind);
// The width the file's header declares (an SVG counts as 65536, being
// scalable); none for kinds without one in a fixed place (JPEG, WebP) and
// for bytes too short to hold it.
std::optional<std::int64_t> imagePixelWidth(std::span<const std::uint8_t> bytes, const std::optional<std::string>& kind);

// An address written out in one canonical form (scheme and host lower case,
// the scheme's own port dropped), so that two spellings of one address
// compare equal; none when it does not parse.
std::optional<std::string> canonicalWebUri(const std::string& uri);

}  // namespace vessa
