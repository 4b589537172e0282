#include "domain/browser/favicon_candidates.h"

#include <glib.h>

#include <algorithm>
#include <limits>
#include <set>

#include "core/memory/gobject_ptr.h"
#include "core/text/ascii_text.h"
#include "core/text/regex.h"
#include "core/text/text_trim.h"
#include "core/text/utf8.h"
#include "domain/browser/web_uri.h"

namespace vessa {
namespace {

constexpr int kTouchIconScore = 3000;
constexpr int kIconScore = 1000;
constexpr int kAnySizeScore = 512;
constexpr std::int64_t kSvgWidth = 65536;
constexpr std::size_t kSvgSniffBytes = 512;

bool isHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// An href is written for browsers, which escape what an address may not
// hold (spaces, quotes, non-ASCII text) before resolving it; GUri wants it
// escaped already.
std::string escapedForUri(std::string_view text) {
  static constexpr std::string_view allowed = "-._~:/?#[]@!$&'()*+,;=";
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    const char c = text[i];
    const bool alphanumeric = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    const bool escape = c == '%' && i + 2 < text.size() && isHexDigit(text[i + 1]) && isHexDigit(text[i + 2]);
    if (alphanumeric || allowed.find(c) != std::string_view::npos || escape) {
      out += c;
    } else {
      out += '%';
      out += hex[byte >> 4];
      out += hex[byte & 0xF];
    }
  }
  return out;
}

bool isWebScheme(std::string_view scheme) { return scheme == "http" || scheme == "https"; }

std::string canonicalText(WebUri uri) {
  if ((uri.scheme == "http" && uri.port == 80) || (uri.scheme == "https" && uri.port == 443)) uri.port = -1;
  return uri.toString();
}

// `reference` resolved against `base` in canonical form; none when either
// does not parse or the result is not http(s).
std::optional<std::string> resolveWebReference(const std::string& base, std::string_view reference) {
  const std::string escapedBase = escapedForUri(base);
  const GUriPtr baseUri(g_uri_parse(escapedBase.c_str(), G_URI_FLAGS_ENCODED, nullptr));
  if (!baseUri) return std::nullopt;
  const std::string escapedReference = escapedForUri(reference);
  const GUriPtr resolved(g_uri_parse_relative(baseUri.get(), escapedReference.c_str(), G_URI_FLAGS_ENCODED, nullptr));
  if (!resolved) return std::nullopt;
  const GlibString text(g_uri_to_string(resolved.get()));
  auto parsed = parseWebUri(text.get());
  if (!parsed || !isWebScheme(parsed->scheme)) return std::nullopt;
  return canonicalText(*std::move(parsed));
}

// The first `name = value` in the tag, quoted either way or bare. The name
// is not anchored at an attribute start, so a "data-href" written first
// answers for "href".
std::optional<std::string> attributeValue(const Regex& pattern, std::string_view tag) {
  const auto found = pattern.match(tag);
  if (!found) return std::nullopt;
  for (std::size_t group = 1; group <= 3; ++group) {
    if (const auto value = found->group(group)) return std::string(*value);
  }
  return std::nullopt;
}

Regex attributePattern(std::string_view name) {
  return Regex(std::string(name) + R"re(\s*=\s*(?:"([^"]*)"|'([^']*)'|([^\s"'>]+)))re", {.caseInsensitive = true});
}

int relScore(const std::vector<std::string>& tokens) {
  const auto has = [&](std::string_view token) { return std::find(tokens.begin(), tokens.end(), token) != tokens.end(); };
  if (has("apple-touch-icon") || has("apple-touch-icon-precomposed")) return kTouchIconScore;
  if (has("mask-icon")) return 0;
  if (has("icon") || has("shortcut")) return kIconScore;
  return 0;
}

// The larger side of the largest declared size. A side too large for an
// int counts 0, as a number that does not parse.
int sizesScore(const std::optional<std::string>& sizes) {
  if (!sizes) return 0;
  const std::string lowered = lowerCaseText(*sizes);
  if (lowered.find("any") != std::string::npos) return kAnySizeScore;
  static const Regex dimension("([0-9]+)\\s*(?:x|\u00D7)\\s*([0-9]+)");
  const auto side = [](std::optional<std::string_view> digits) -> std::int64_t {
    const auto value = digits ? parseDecimalInt64(*digits) : std::nullopt;
    return value && *value <= std::numeric_limits<int>::max() - kTouchIconScore ? *value : 0;
  };
  std::int64_t best = 0;
  for (const auto& found : dimension.findAll(lowered)) {
    best = std::max({best, side(found.group(1)), side(found.group(2))});
  }
  return static_cast<int>(best);
}

std::vector<std::string> relTokens(std::string_view rel) {
  static const Regex blanks("\\s+");
  const std::string lowered = lowerCaseText(rel);
  std::vector<std::string> tokens;
  std::size_t from = 0;
  const auto take = [&](std::size_t to) {
    std::string token = lowered.substr(from, to - from);
    if (!token.empty() && std::find(tokens.begin(), tokens.end(), token) == tokens.end()) {
      tokens.push_back(std::move(token));
    }
  };
  for (const auto& gap : blanks.findAll(lowered)) {
    take(gap.start());
    from = gap.end();
  }
  take(lowered.size());
  return tokens;
}

bool isIconRel(const std::vector<std::string>& tokens) {
  static const std::set<std::string, std::less<>> iconTokens = {"icon", "shortcut", "apple-touch-icon",
                                                                "apple-touch-icon-precomposed", "mask-icon"};
  return std::any_of(tokens.begin(), tokens.end(), [](const std::string& token) { return iconTokens.contains(token); });
}

// The `<link ...>` tags in document order. Each tag ends at the first ">"
// after its name; once no ">" is left no later tag can close either, which
// keeps a page full of unclosed tags linear to scan.
std::vector<std::string_view> linkTags(std::string_view html) {
  static const Regex linkStart("<link\\b", {.caseInsensitive = true});
  std::vector<std::string_view> tags;
  std::size_t scannedTo = 0;
  for (const auto& start : linkStart.findAll(html)) {
    if (start.start() < scannedTo) continue;
    const std::size_t close = html.find('>', start.end());
    if (close == std::string_view::npos) break;
    tags.push_back(html.substr(start.start(), close + 1 - start.start()));
    scannedTo = close + 1;
  }
  return tags;
}

std::uint32_t readLittleEndian(std::span<const std::uint8_t> bytes, std::size_t offset, std::size_t width) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < width; ++i) value |= static_cast<std::uint32_t>(bytes[offset + i]) << (8 * i);
  return value;
}

bool startsWith(std::span<const std::uint8_t> bytes, std::initializer_list<std::uint8_t> prefix) {
  return bytes.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), bytes.begin());
}

}  // namespace

std::string FaviconCandidate::toString() const { return "FaviconCandidate(" + uri + ", " + std::to_string(score) + ")"; }

std::vector<FaviconCandidate> faviconCandidatesFromHtml(std::string_view html, const std::string& pageUri) {
  static const Regex relAttribute = attributePattern("rel");
  static const Regex hrefAttribute = attributePattern("href");
  static const Regex sizesAttribute = attributePattern("sizes");
  // The patterns match only valid UTF-8; a stray byte must not hide the page.
  const std::string text = decodeUtf8Lenient(html);
  std::vector<FaviconCandidate> candidates;
  std::set<std::string, std::less<>> taken;
  for (const auto tag : linkTags(text)) {
    const auto rel = attributeValue(relAttribute, tag);
    if (!rel) continue;
    const auto tokens = relTokens(*rel);
    if (!isIconRel(tokens)) continue;
    const auto href = attributeValue(hrefAttribute, tag);
    if (!href) continue;
    const std::string_view trimmed = trimWhiteSpace(*href);
    if (trimmed.empty()) continue;
    if (lowerCaseText(trimLeadingWhiteSpace(*href)).starts_with("data:")) continue;
    auto resolved = resolveWebReference(pageUri, trimmed);
    if (!resolved || taken.contains(*resolved)) continue;
    taken.insert(*resolved);
    candidates.push_back({*std::move(resolved), relScore(tokens) + sizesScore(attributeValue(sizesAttribute, tag))});
  }
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const FaviconCandidate& a, const FaviconCandidate& b) { return a.score > b.score; });
  return candidates;
}

std::optional<std::string> defaultFaviconUrl(const std::string& pageUri) {
  auto page = parseWebUri(pageUri);
  if (!page || !page->hasAuthority || !isWebScheme(page->scheme)) return std::nullopt;
  WebUri icon;
  icon.scheme = page->scheme;
  icon.hasAuthority = true;
  icon.userInfo = page->userInfo;
  icon.host = page->host;
  icon.port = page->port;
  icon.path = "/favicon.ico";
  return canonicalText(std::move(icon));
}

std::vector<std::string> fallbackFaviconUrls(const std::string& pageUri) {
  const auto icon = defaultFaviconUrl(pageUri);
  if (!icon) return {};
  auto touchIcon = parseWebUri(*icon);
  touchIcon->path = "/apple-touch-icon.png";
  return {touchIcon->toString(), *icon};
}

std::optional<std::string> sniffImageKind(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < 4) return std::nullopt;
  if (startsWith(bytes, {137, 80, 78, 71})) return "png";
  if (startsWith(bytes, {255, 216, 255})) return "jpeg";
  if (startsWith(bytes, {'G', 'I', 'F', '8'})) return "gif";
  if (startsWith(bytes, {'R', 'I', 'F', 'F'}) && bytes.size() >= 12 &&
      std::equal(bytes.begin() + 8, bytes.begin() + 12, std::string_view("WEBP").begin())) {
    return "webp";
  }
  if (startsWith(bytes, {'B', 'M'})) return "bmp";
  if (startsWith(bytes, {0, 0, 1, 0})) return "ico";
  const auto head = bytes.first(std::min(bytes.size(), kSvgSniffBytes));
  const std::string text =
      lowerCaseText(decodeUtf8Lenient(std::string_view(reinterpret_cast<const char*>(head.data()), head.size())));
  if (text.find("<svg") != std::string::npos) return "svg";
  return std::nullopt;
}

bool isEngineDecodableImage(const std::optional<std::string>& kind) {
  return kind == "png" || kind == "jpeg" || kind == "gif" || kind == "webp" || kind == "bmp";
}

std::optional<std::int64_t> imagePixelWidth(std::span<const std::uint8_t> bytes, const std::optional<std::string>& kind) {
  if (kind == "svg") return kSvgWidth;
  if (kind == "png" && bytes.size() >= 24) {
    return (static_cast<std::int64_t>(bytes[16]) << 24) | (bytes[17] << 16) | (bytes[18] << 8) | bytes[19];
  }
  if (kind == "gif" && bytes.size() >= 8) return readLittleEndian(bytes, 6, 2);
  if (kind == "bmp" && bytes.size() >= 22) return readLittleEndian(bytes, 18, 4);
  if (kind == "ico" && bytes.size() >= 7) return bytes[6] == 0 ? 256 : bytes[6];
  return std::nullopt;
}

std::optional<std::string> canonicalWebUri(const std::string& uri) {
  auto parsed = parseWebUri(uri);
  if (!parsed) return std::nullopt;
  return canonicalText(*std::move(parsed));
}

}  // namespace vessa
