#include "domain/composer/composer_draft_payload.h"

#include <vector>

#include "core/text_trim.h"
#include "core/uuid.h"

namespace vessa {

std::string composerDraftStorageKey(std::string_view draftKey) {
  constexpr std::string_view kNewPrefix = "new:";
  if (!draftKey.starts_with(kNewPrefix)) return std::string(draftKey);
  const auto last = draftKey.rfind(':');
  // The host segment between "new:" and the last colon must not be empty.
  if (last <= kNewPrefix.size()) return std::string(draftKey);
  const auto project = draftKey.substr(last + 1);
  if (!isUuid(project)) return std::string(draftKey);
  return std::string(kNewPrefix) + std::string(project);
}

std::optional<std::string> decodeComposerDraftPayload(const Json& payload) {
  if (!payload.is_object()) return std::nullopt;
  const auto text = payload.find("text");
  if (text == payload.end() || !text->is_string()) return std::nullopt;
  std::string body = text->get<std::string>();
  const auto attachments = payload.find("attachments");
  if (attachments == payload.end() || !attachments->is_array()) return body;

  std::vector<std::string> paths;
  for (const auto& entry : *attachments) {
    if (!entry.is_string()) continue;
    std::string path(trimWhiteSpace(entry.get_ref<const std::string&>()));
    if (path.empty() || body.find(path) != std::string::npos) continue;
    bool seen = false;
    for (const auto& kept : paths) seen = seen || kept == path;
    if (!seen) paths.push_back(std::move(path));
  }
  if (paths.empty()) return body;
  std::string joined;
  for (const auto& path : paths) {
    if (!joined.empty()) joined += ' ';
    joined += path;
  }
  if (trimWhiteSpace(body).empty()) return joined;
  const char lastChar = body.back();
  const bool endsInSpace = lastChar == ' ' || lastChar == '\t' || lastChar == '\n' || lastChar == '\r';
  return body + (endsInSpace ? "" : " ") + joined;
}

}  // namespace vessa
