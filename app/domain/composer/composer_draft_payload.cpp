#include "domain/composer/composer_draft_payload.h"

#include <vector>

#include "core/text/uuid.h"
#include "domain/composer/composer_text.h"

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

Json encodeComposerDraftPayload(std::string_view text) {
  const SplitComposerText split = splitComposerText(text);
  return Json{{"schema", 2}, {"text", std::string(text)}, {"attachments", split.paths}};
}

std::optional<std::string> decodeComposerDraftPayload(const Json& payload) {
  if (!payload.is_object()) return std::nullopt;
  const auto text = payload.find("text");
  if (text == payload.end() || !text->is_string()) return std::nullopt;
  const std::string& whole = text->get_ref<const std::string&>();
  const auto attachments = payload.find("attachments");
  if (attachments == payload.end() || !attachments->is_array()) return whole;

  SplitComposerText split = splitComposerText(whole);
  for (const auto& entry : *attachments) {
    if (entry.is_string()) split.paths.push_back(entry.get<std::string>());
  }
  return composeOutgoingText(split.text, split.paths);
}

Json sealComposerDraftText(std::string_view text, const SemanticKey& key) {
  Json sealed = parseJson(sealJson(encodeComposerDraftPayload(text), key.key));
  sealed["v"] = key.version;
  return sealed;
}

std::optional<std::string> openComposerDraftContent(const Json& sealed, std::optional<std::int64_t> sealedKeyVersion,
                                                    const SemanticKey& key) {
  if (!sealed.is_object() || sealedKeyVersion != key.version) return std::nullopt;
  const auto opened = unsealJson(sealed, key.key);
  if (!opened) return std::nullopt;
  return decodeComposerDraftPayload(*opened);
}

}  // namespace vessa
