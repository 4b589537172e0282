#include "domain/composer/composer_draft.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "core/text/text_trim.h"
#include "core/text/uuid.h"
#include "domain/composer/composer_draft_payload.h"

namespace vessa {
namespace {

using Entries = std::map<std::string, ComposerDraft>;

const std::shared_ptr<const Entries>& emptyEntries() {
  static const auto empty = std::make_shared<const Entries>();
  return empty;
}

void pruneToNewest(Entries& entries) {
  if (entries.size() <= ComposerDraftBook::kCapacity) return;
  std::vector<Entries::const_iterator> byAge;
  byAge.reserve(entries.size());
  for (auto it = entries.begin(); it != entries.end(); ++it) byAge.push_back(it);
  std::sort(byAge.begin(), byAge.end(),
            [](const auto& a, const auto& b) { return a->second.updatedAtMs > b->second.updatedAtMs; });
  std::vector<std::string> dropped;
  for (std::size_t i = ComposerDraftBook::kCapacity; i < byAge.size(); ++i) dropped.push_back(byAge[i]->first);
  for (const auto& key : dropped) entries.erase(key);
}

// A time no int64 holds is no time at all.
std::int64_t truncatedMilliseconds(double value) {
  constexpr double kLimit = 9.2e18;
  if (!std::isfinite(value) || std::fabs(value) >= kLimit) return 0;
  return static_cast<std::int64_t>(value);
}

}  // namespace

Json ComposerDraft::toJson() const { return Json{{"t", text}, {"u", updatedAtMs}}; }

ComposerDraftBook::ComposerDraftBook() : entries_(emptyEntries()) {}

ComposerDraftBook::ComposerDraftBook(std::shared_ptr<const Entries> entries) : entries_(std::move(entries)) {}

ComposerDraftBook ComposerDraftBook::put(const std::string& storageKey, std::string text,
                                         std::int64_t updatedAtMs) const {
  auto copy = std::make_shared<Entries>(*entries_);
  if (isBlank(text)) {
    copy->erase(storageKey);
  } else {
    (*copy)[storageKey] = ComposerDraft{std::move(text), updatedAtMs};
  }
  pruneToNewest(*copy);
  return ComposerDraftBook(std::move(copy));
}

std::optional<std::string> ComposerDraftBook::get(const std::string& storageKey) const {
  const auto found = entries_->find(storageKey);
  if (found == entries_->end() || found->second.text.empty()) return std::nullopt;
  return found->second.text;
}

ComposerDraftBook ComposerDraftBook::remove(const std::string& storageKey) const {
  if (!entries_->contains(storageKey)) return *this;
  auto copy = std::make_shared<Entries>(*entries_);
  copy->erase(storageKey);
  return ComposerDraftBook(std::move(copy));
}

Json ComposerDraftBook::toJson() const {
  Json json = Json::object();
  for (const auto& [key, draft] : *entries_) json[key] = draft.toJson();
  return json;
}

ComposerDraftBook ComposerDraftBook::fromJson(const Json& json) {
  if (!json.is_object()) return ComposerDraftBook();
  auto entries = std::make_shared<Entries>();
  for (const auto& [key, value] : json.items()) {
    if (!value.is_object()) continue;
    const auto text = value.find("t");
    const auto time = value.find("u");
    ComposerDraft draft;
    if (text != value.end() && text->is_string()) draft.text = text->get<std::string>();
    if (time != value.end() && time->is_number()) {
      draft.updatedAtMs = time->is_number_float() ? truncatedMilliseconds(time->get<double>())
                                                  : time->get<std::int64_t>();
    }
    if (isBlank(draft.text)) continue;
    (*entries)[key] = std::move(draft);
  }
  return ComposerDraftBook(std::move(entries));
}

std::string composerDraftKeyForSession(std::string_view sessionId) { return "session:" + std::string(sessionId); }

std::string composerDraftKeyForNewSession(std::string_view hostId, std::string_view projectId) {
  return "new:" + std::string(hostId) + ":" + std::string(projectId);
}

ComposerDraftTarget composerDraftTarget(std::string_view draftKey, std::string machineId, std::string_view projectId) {
  const bool composerKey = draftKey.starts_with("session:") || draftKey.starts_with("new:");
  const bool syncable = composerKey && !machineId.empty() && isUuid(projectId);
  return ComposerDraftTarget{composerDraftStorageKey(draftKey), std::move(machineId), syncable};
}

bool composerDraftLeaseActive(bool composing, bool hasFocus, std::optional<Instant> lastEdit, Instant now) {
  if (composing || hasFocus) return true;
  return lastEdit && now - *lastEdit < kComposerDraftLeaseAfterEdit;
}

}  // namespace vessa
