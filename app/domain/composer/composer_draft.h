#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/instant.h"
#include "core/text/json.h"

namespace vessa {

// The unsent text of one composer, exactly as typed, and when it was typed
// (milliseconds since the epoch, local clock).
struct ComposerDraft {
  std::string text;
  std::int64_t updatedAtMs = 0;

  bool operator==(const ComposerDraft&) const = default;
  // {"t": text, "u": time}
  Json toJson() const;
};

// The drafts a device holds in memory, by storage key. Immutable: every
// change gives a new book. A blank text is never stored, and a put keeps
// only the 50 most recently updated drafts.
class ComposerDraftBook {
 public:
  static constexpr std::size_t kCapacity = 50;

  // The one empty book.
  ComposerDraftBook();

  ComposerDraftBook put(const std::string& storageKey, std::string text, std::int64_t updatedAtMs) const;
  // None for an absent key, never an empty text.
  std::optional<std::string> get(const std::string& storageKey) const;
  // The same book when the key is absent.
  ComposerDraftBook remove(const std::string& storageKey) const;

  const std::map<std::string, ComposerDraft>& entries() const { return *entries_; }
  bool isSameBook(const ComposerDraftBook& other) const { return entries_ == other.entries_; }

  Json toJson() const;
  // The form drafts were once kept in as a preference: members that are not
  // objects and blank texts are skipped; not pruned.
  static ComposerDraftBook fromJson(const Json& json);

 private:
  explicit ComposerDraftBook(std::shared_ptr<const std::map<std::string, ComposerDraft>> entries);
  std::shared_ptr<const std::map<std::string, ComposerDraft>> entries_;
};

// "session:" + the agent session id.
std::string composerDraftKeyForSession(std::string_view sessionId);
// "new:" + host id + ":" + project id: the new-session composer of a project.
std::string composerDraftKeyForNewSession(std::string_view hostId, std::string_view projectId);

// Where a draft is stored and whether it follows the user to other devices.
struct ComposerDraftTarget {
  std::string draftKey;
  // The host of the draft's project; "local" stands for this computer until
  // the row is written under this installation's id.
  std::string machineId;
  bool syncable = false;

  bool operator==(const ComposerDraftTarget&) const = default;
};

// Only drafts of account projects (UUID ids) on a named machine sync: a
// project that lives on this device alone keeps its drafts here.
ComposerDraftTarget composerDraftTarget(std::string_view draftKey, std::string machineId, std::string_view projectId);

// This device's claim that the user is working on a draft.
struct ComposerDraftEditingLease {
  bool composing = false;
  bool hasFocus = false;
  std::optional<Instant> lastEdit;

  bool operator==(const ComposerDraftEditingLease&) const = default;
};

inline constexpr std::chrono::milliseconds kComposerDraftLeaseAfterEdit{7000};

// Active while composing or focused, and for strictly less than 7 s after the
// last edit.
bool composerDraftLeaseActive(bool composing, bool hasFocus, std::optional<Instant> lastEdit, Instant now);
inline bool composerDraftLeaseActive(const ComposerDraftEditingLease& lease, Instant now) {
  return composerDraftLeaseActive(lease.composing, lease.hasFocus, lease.lastEdit, now);
}

}  // namespace vessa
