#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/clock.h"
#include "core/providers.h"
#include "core/task.h"
#include "database/composer/composer_draft_queries.h"
#include "domain/devices/semantic_key.h"

namespace vessa {

// Where the composers' unsent drafts are kept until they reach the account,
// for one profile at a time. No composer exists yet, so nothing is held in
// memory and no draft is ever being edited here: received drafts go straight
// to the database.
class ComposerDraftStore {
 public:
  using KeyLookup = std::function<Task<std::optional<SemanticKey>>(std::string machineId)>;

  explicit ComposerDraftStore(Ref ref);

  // Persists pending drafts at once, waiting at most `timeout`; never throws.
  Task<void> flush(Duration timeout = seconds(3));

  // None: signed out; edits are ignored and nothing is applied.
  void useProfile(std::optional<std::string> profileId);
  const std::optional<std::string>& profileId() const { return profileId_; }

  // True while the draft is being edited on this device.
  bool isLeased(const std::string& draftKey) const;

  // False, writing nothing, for another profile than the store's. A newer
  // draft that meets a pending or leased local one is kept as its conflict
  // candidate instead of replacing it.
  Task<bool> applyRemote(RemoteComposerDraft draft);

  // Opens the profile's drafts that arrived sealed under a key this device
  // did not have, with the machines' keys `lookup` gives now.
  Task<void> rehydrateLocked(KeyLookup lookup);

 private:
  Ref ref_;
  std::optional<std::string> profileId_;
};

inline const Provider<ComposerDraftStore> composerDraftStoreProvider(
    "composerDraftStore", [](Ref ref) { return std::make_shared<ComposerDraftStore>(ref); });

}  // namespace vessa
