/*
 * Reads, shortens and compares web addresses for display and navigation. Most functions parse with
 * parseWebUri and work on its parts, each choosing its own answer when parsing fails: none, an
 * empty label, a plain text comparison or the input unchanged. elideUrlMiddle parses only to learn
 * whether there is an authority and then cuts the original text. Loopback decisions are left to
 * isHostLocalUrl, so typed links and tunnel addresses follow the same rule.
 */
#include "domain/browser/web_address.h"

#include <algorithm>
#include <vector>

#include "core/text/ascii_text.h"
#include "core/text/text_trim.h"
#include "core/text/utf16.h"
#include "domain/browser/host_local_address.h"
#include "domain/browser/web_uri.h"

namespace vessa {
namespace {

constexpr std::size_t kMaxUnits = 64;
constexpr std::string_view kEllipsis = "\u2026";

bool isSchemeChar(char c, bool first) {
  const bool alpha = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  if (first) return alpha;
  return alpha || (c >= '0' && c <= '9') || c == '+' || c == '.' || c == '-';
}

// The length of a leading scheme ("http"), 0 when the text has none.
std::size_t schemeLength(std::string_view text) {
  // A plain host name also counts as a scheme by its characters: "example.org" gives 11. Callers
  // must look at what follows before treating it as one.
  std::size_t length = 0;
  while (length < text.size() && isSchemeChar(text[length], length == 0)) ++length;
  return length;
}

bool isAllDigits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

std::string elideUrlMiddle(std::string_view address) {
  if (utf16Length(address) <= kMaxUnits) return std::string(address);
  const auto parsed = parseWebUri(address);
  if (parsed && parsed->hasAuthority && !parsed->scheme.empty()) {
    // The head and the last segment as written, not as the parser rebuilds them.
    const std::size_t authorityStart = address.find("://");
    if (authorityStart != std::string_view::npos) {
      // With no path, query or fragment the search gives npos, and the minimum turns that into the
      // end of the text.
      const std::size_t authorityEnd = std::min(address.find_first_of("/?#", authorityStart + 3), address.size());
      const std::string_view head = address.substr(0, authorityEnd);
      const std::size_t pathEnd = std::min(address.find_first_of("?#", authorityEnd), address.size());
      std::string_view path = address.substr(authorityEnd, pathEnd - authorityEnd);
      while (!path.empty() && path.back() == '/') path.remove_suffix(1);
      const std::size_t lastSlash = path.rfind('/');
      const std::string_view last = lastSlash == std::string_view::npos ? path : path.substr(lastSlash + 1);
      if (!last.empty() && utf16Length(head) + 3 + utf16Length(last) <= kMaxUnits) {
        return std::string(head) + "/" + std::string(kEllipsis) + "/" + std::string(last);
      }
      if (utf16Length(head) <= kMaxUnits - 1) return std::string(head) + std::string(kEllipsis);
    }
  }
  return std::string(utf16Truncate(address, kMaxUnits - 1)) + std::string(kEllipsis);
}

bool shouldForceStaticWebPreview(std::string_view name) {
  static constexpr std::string_view endings[] = {".svg",  ".pdf", ".ico", ".avif", ".heic", ".heif",
                                                 ".mp3",  ".m4a", ".aac", ".wav",  ".ogg",  ".oga",
                                                 ".flac", ".mp4", ".m4v", ".mov",  ".webm", ".ogv"};
  const std::string lower = lowerCaseAscii(name);
  for (const auto ending : endings) {
    // The length test comes first because the subtraction would wrap for a name shorter than the
    // ending. The dot is part of the ending, so a name such as "mysvg" does not match.
    if (lower.size() >= ending.size() && std::string_view(lower).substr(lower.size() - ending.size()) == ending) {
      return true;
    }
  }
  return false;
}

std::optional<std::string> parseTypedWebLink(std::string_view text) {
  const std::string_view typed = trimWhiteSpace(text);
  if (typed.empty()) return std::nullopt;
  const std::size_t scheme = schemeLength(typed);
  std::optional<WebUri> parsed;
  if (scheme > 0 && typed.substr(scheme).starts_with("://")) {
    parsed = parseWebUri(typed);
  } else if (scheme > 0 && scheme < typed.size() && typed[scheme] == ':' &&
             !(scheme + 1 < typed.size() && typed[scheme + 1] >= '0' && typed[scheme + 1] <= '9')) {
    // mailto:, about:blank and the like; "localhost:3000" is a host and a port.
    return std::nullopt;
  } else {
    // The https form is parsed first to find the host; only a loopback host is then parsed again
    // with http. "localhost:3000" takes this way, as the digit after its colon marks a port.
    const std::string secure = "https://" + std::string(typed);
    parsed = parseWebUri(secure);
    if (parsed && isHostLocalUrl(secure)) parsed = parseWebUri("http://" + std::string(typed));
  }
  if (!parsed || (parsed->scheme != "http" && parsed->scheme != "https")) return std::nullopt;
  if (parsed->host.empty() || (parsed->host != "localhost" && parsed->host.find('.') == std::string::npos)) {
    return std::nullopt;
  }
  return parsed->toString();
}

std::string siteLabelForUrl(std::string_view text) {
  const auto parsed = parseWebUri(text);
  if (!parsed || parsed->host.empty()) return {};
  // The labels are views into this string, so `parsed` must outlive them.
  const std::string& host = parsed->host;
  std::vector<std::string_view> labels;
  std::string_view rest = host;
  while (!rest.empty()) {
    const auto dot = rest.find('.');
    const auto label = rest.substr(0, dot);
    if (!label.empty()) labels.push_back(label);
    rest = dot == std::string_view::npos ? std::string_view() : rest.substr(dot + 1);
  }
  if (labels.size() < 2 || std::all_of(labels.begin(), labels.end(), isAllDigits)) return host;
  labels.pop_back();
  std::string_view longest = labels.front();
  for (const auto label : labels) {
    // Strictly longer, so the first label wins a tie: "docs.main.org" gives "docs".
    if (label.size() > longest.size()) longest = label;
  }
  return std::string(longest);
}

bool navigatedAwayFrom(std::string_view start, std::string_view current) {
  const auto from = parseWebUri(start);
  const auto to = parseWebUri(current);
  // When either address does not parse, any difference in the text counts as having left, fragment
  // included.
  if (!from || !to) return start != current;
  return from->host != to->host || from->effectivePort() != to->effectivePort() || from->path != to->path;
}

bool webPreviewKindIsSite(std::string_view kind) {
  static constexpr std::string_view viewers[] = {"comic",   "drawio",    "epub",   "excalidraw", "graphviz", "jupyter",
                                                 "map",     "mermaid",   "odf",    "office",     "openapi",  "rmarkdown",
                                                 "static",  "svgz",      "webarchive", "xlsx"};
  if (kind.empty()) return false;
  // Kinds not in the list count as sites, so a new viewer of single files has to be added above.
  return std::find(std::begin(viewers), std::end(viewers), kind) == std::end(viewers);
}

std::string unproxyToRemote(std::string_view uri, int proxyPort, std::string_view remoteHost, int remotePort) {
  auto parsed = parseWebUri(uri);
  if (!parsed || parsed->effectivePort() != proxyPort || !isHostLocalUrl(uri)) return std::string(uri);
  parsed->host = std::string(remoteHost);
  parsed->port = remotePort;
  return parsed->toString();
}

}  // namespace vessa
