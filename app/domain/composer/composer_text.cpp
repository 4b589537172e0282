#include "domain/composer/composer_text.h"

#include <algorithm>

#include "core/text/text_trim.h"
#include "domain/chat/pasted_images.h"

namespace vessa {
namespace {

bool endsInWhiteSpace(std::string_view text) {
  return !text.empty() && trimTrailingWhiteSpace(text).size() != text.size();
}

bool isSpaceOrTab(char c) { return c == ' ' || c == '\t'; }

// Takes a separating blank with the path, so "a /p b" becomes "a b".
std::string removeFirstPath(std::string text, const std::string& path) {
  const auto at = text.find(path);
  if (at == std::string::npos) return text;
  if (at > 0 && isSpaceOrTab(text[at - 1])) return text.erase(at - 1, path.size() + 1);
  const bool blankAfter = at + path.size() < text.size() && isSpaceOrTab(text[at + path.size()]);
  return text.erase(at, path.size() + (blankAfter ? 1 : 0));
}

}  // namespace

std::string composeOutgoingText(std::string_view text, const std::vector<std::string>& paths) {
  std::vector<std::string> kept;
  for (const auto& path : paths) {
    std::string trimmed(trimWhiteSpace(path));
    if (trimmed.empty() || std::find(kept.begin(), kept.end(), trimmed) != kept.end()) continue;
    kept.push_back(std::move(trimmed));
  }
  if (kept.empty()) return std::string(text);
  std::string joined;
  for (const auto& path : kept) {
    if (!joined.empty()) joined += ' ';
    joined += path;
  }
  if (isBlank(text)) return joined;
  return std::string(text) + (endsInWhiteSpace(text) ? "" : " ") + joined;
}

SplitComposerText splitComposerText(std::string_view text) {
  std::vector<std::string> paths = pastedImagePathsIn(text);
  for (auto& path : pastedFilePathsIn(text)) {
    if (std::find(paths.begin(), paths.end(), path) == paths.end()) paths.push_back(std::move(path));
  }
  if (paths.empty()) return {{}, std::string(text)};
  std::stable_sort(paths.begin(), paths.end(),
                   [text](const std::string& a, const std::string& b) { return text.find(a) < text.find(b); });
  std::string rest(text);
  for (const auto& path : paths) rest = removeFirstPath(std::move(rest), path);
  return {std::move(paths), std::string(trimTrailingWhiteSpace(rest))};
}

}  // namespace vessa
