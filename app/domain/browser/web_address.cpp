#include "domain/browser/web_address.h"

#include "core/text/ascii_text.h"
#include "core/text/utf16.h"

namespace vessa {
namespace {

constexpr std::size_t kMaxUnits = 64;
constexpr std::string_view kEllipsis = "\u2026";

bool isSchemeChar(char c, bool first) {
  const bool alpha = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  if (first) return alpha;
  return alpha || (c >= '0' && c <= '9') || c == '+' || c == '.' || c == '-';
}

}  // namespace

std::string elideUrlMiddle(std::string_view address) {
  if (utf16Length(address) <= kMaxUnits) return std::string(address);
  const std::size_t colon = address.find(':');
  bool scheme = colon != std::string_view::npos && colon > 0;
  for (std::size_t i = 0; scheme && i < colon; ++i) scheme = isSchemeChar(address[i], i == 0);
  if (scheme && address.substr(colon + 1, 2) == "//") {
    const std::size_t authorityStart = colon + 3;
    const std::size_t authorityEnd = std::min(address.find_first_of("/?#", authorityStart), address.size());
    const std::string_view head = address.substr(0, authorityEnd);
    if (authorityEnd > authorityStart) {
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
    if (lower.size() >= ending.size() && std::string_view(lower).substr(lower.size() - ending.size()) == ending) {
      return true;
    }
  }
  return false;
}

}  // namespace vessa
