#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "core/async/future.h"
#include "core/text/json.h"
#include "core/providers/providers.h"
#include "core/async/task.h"
#include "domain/devices/semantic_key.h"

namespace vessa {

// The key, or none when it does not come within kNavigationSemanticKeyLimit
// or its lookup fails.
Task<std::optional<SemanticKey>> boundedNavigationSemanticKey(Task<std::optional<SemanticKey>> pending);

// Whom a merge writes for: work of an older start, another user or a
// disposed sync stops at its next check.
struct NavigationMergeScope {
  std::uint64_t generation = 0;
  std::string installationId;
  std::string userId;
  // The first download after a start: the account's rows win.
  bool remoteWins = false;
};

// Merges account rows, from download pages and from notices alike, into the
// local store: the active navigation, one project's navigation and one
// composer draft. Merges of one row run one after the other in the order
// they were queued; different rows merge side by side. A row with a field of
// the wrong type fails its merge with FormatError, and the next merge of the
// same row still runs. Main loop only.
class NavigationRemoteMerges : public std::enable_shared_from_this<NavigationRemoteMerges> {
 public:
  using IsCurrent = std::function<bool(std::uint64_t generation, const std::string& userId)>;
  using MachineKey = std::function<Task<std::optional<SemanticKey>>(std::string machineId)>;
  using ProjectKey = std::function<Task<std::optional<SemanticKey>>(std::string userId, std::string projectId)>;

  // `machineKey` opens drafts, `projectKey` a project's sealed file browser
  // state; both are bounded here.
  NavigationRemoteMerges(Ref ref, IsCurrent isCurrent, MachineKey machineKey, ProjectKey projectKey);
  NavigationRemoteMerges(const NavigationRemoteMerges&) = delete;
  NavigationRemoteMerges& operator=(const NavigationRemoteMerges&) = delete;

  Task<void> mergeActive(Json row, NavigationMergeScope scope);
  Task<void> mergeProject(std::string projectId, Json row, NavigationMergeScope scope);
  Task<void> mergeDraft(Json row, NavigationMergeScope scope);

  // Runs `action` after every action queued earlier under `key`, whatever
  // their outcome; the result is the action's own.
  Future<void> serial(const std::string& key, std::function<Task<void>()> action);
  // Keys with something queued or running.
  std::size_t queuedKeys() const { return chains_->size(); }

 private:
  Task<void> applyActive(Json row, NavigationMergeScope scope);
  Task<void> applyProject(std::string projectId, Json row, NavigationMergeScope scope);
  Task<void> applyDraft(std::string machineId, std::string draftKey, std::int64_t version, Json row,
                        NavigationMergeScope scope);
  Task<std::optional<std::string>> fileBrowserStateToStore(const std::string& projectId, const Json& row,
                                                           const std::optional<std::string>& localState,
                                                           const NavigationMergeScope& scope);

  Ref ref_;
  IsCurrent isCurrent_;
  MachineKey machineKey_;
  ProjectKey projectKey_;
  // Shared with the completion callbacks, which may outlive the merges.
  std::shared_ptr<std::map<std::string, Future<void>>> chains_;
};

}  // namespace vessa
