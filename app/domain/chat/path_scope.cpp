/*
 * Compares and cuts paths as plain strings after both sides are brought to one form by the same
 * helpers: trimmed, forward slashes, no trailing slash. Containment also lowers the case, while
 * the relative path is matched in lower case but cut from the path's own letters. No state is kept
 * between calls.
 */
#include "domain/chat/path_scope.h"

#include <algorithm>
#include <array>

#include "core/text/text_trim.h"
#include "core/text/utf16.h"
#include "core/text/utf8.h"

namespace vessa {
namespace {

std::string unifySeparators(std::string_view path) {
  std::string unified(path);
  std::replace(unified.begin(), unified.end(), '\\', '/');
  return unified;
}

// A lone "/" is kept; as an empty root it would contain everything.
void trimTrailingSeparators(std::string& path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
}

// Matches whole segments only: "/private/tmp/a" becomes "/tmp/a", while "/private/tmpfile" stays
// as it is.
void stripPrivatePrefix(std::string& path) {
  static constexpr std::array<std::string_view, 3> prefixes{"/private/tmp", "/private/var", "/private/etc"};
  static constexpr std::size_t privateLength = std::string_view("/private").size();
  for (const std::string_view prefix : prefixes) {
    const std::string_view text(path);
    if (text == prefix || (text.starts_with(prefix) && text.size() > prefix.size() && text[prefix.size()] == '/')) {
      // The erase changes the string that text views, so nothing may read text after it.
      path.erase(0, privateLength);
      return;
    }
  }
}

// Trimmed, one separator kind, no trailing separator.
std::string unifiedPath(std::string_view path) {
  std::string unified = unifySeparators(trimWhiteSpace(path));
  trimTrailingSeparators(unified);
  return unified;
}

std::string normalizeKeepCase(std::string_view path) {
  std::string normalized = unifiedPath(path);
  if (!normalized.empty()) stripPrivatePrefix(normalized);
  return normalized;
}


}  // namespace

std::string canonicalPath(std::string_view path) { return lowerCaseText(normalizeKeepCase(path)); }

bool pathIsWithin(std::string_view path, std::optional<std::string_view> root) {
  const std::string canonicalRoot = canonicalPath(root.value_or(std::string_view()));
  if (canonicalRoot.empty()) return true;
  const std::string canonical = canonicalPath(path);
  if (canonical.empty() || canonical == "~") return true;
  // "~/work" matches the root "/home/me/work" because that ends with "/work".
  if (canonical.starts_with("~/")) {
    // A home-relative path names the root only as seen from some home.
    return std::string_view(canonicalRoot).ends_with(std::string_view(canonical).substr(1));
  }
  if (canonical == canonicalRoot) return true;
  // The separator test keeps "/work/apple" out of the root "/work/app".
  return canonical.size() > canonicalRoot.size() && canonical.starts_with(canonicalRoot) &&
         canonical[canonicalRoot.size()] == '/';
}

std::optional<std::string> relativePathWithin(std::string_view path, std::optional<std::string_view> root) {
  std::string normalizedRoot = normalizeKeepCase(root.value_or(std::string_view()));
  if (normalizedRoot.empty() || normalizedRoot.starts_with('~')) return std::nullopt;
  const std::string normalized = normalizeKeepCase(path);
  if (normalized.empty()) return std::nullopt;
  // With the slash added, a path equal to the root fails the prefix test and gives none.
  if (!normalizedRoot.ends_with('/')) normalizedRoot += '/';
  const std::string lowerRoot = lowerCaseText(normalizedRoot);
  const std::string lowerPath = lowerCaseText(normalized);
  if (!lowerPath.starts_with(lowerRoot)) return std::nullopt;
  // Lower-casing can change lengths; cut the path's own text where as many
  // UTF-16 units as the root has end.
  const std::size_t cut = utf16OffsetToByteOffset(normalized, utf16Length(normalizedRoot));
  // Root "/Work/App" and path "/work/app/Src/a.txt" cut after 10 units, leaving "Src/a.txt".
  std::string remainder = normalized.substr(cut);
  if (remainder.empty()) return std::nullopt;
  return remainder;
}

std::string lastPathSegment(std::string_view path) {
  const std::string unified = unifiedPath(path);
  const std::size_t slash = unified.rfind('/');
  if (slash == std::string::npos) return unified;
  // For "/" alone this is the empty string.
  return unified.substr(slash + 1);
}

}  // namespace vessa
