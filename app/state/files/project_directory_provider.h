#pragma once

// Host folders as the file views read them: one cached listing per key,
// fetched again when the host's link comes back, and the per-folder entry
// limit that grows when the user asks for older entries.

#include <cstdint>
#include <optional>
#include <unordered_map>

#include "core/providers/providers.h"
#include "domain/files/project_directory.h"

namespace vessa {

// A ProjectDirectoryException is a fact about the folder and stands; any
// other failure is tried again after 300, 600 and 1200 ms, then stands.
std::optional<Duration> projectDirectoryRetry(int retryCount, const std::exception_ptr& error);

// Kept 600 s from each build even when nothing watches it, then disposed
// once unwatched. Fails with "Host not connected" when the host has no link.
extern const ProviderFamily<FutureProvider<ProjectDirectoryListing>, ProjectDirectoryKey> projectDirectoryProvider;

// Builds the key's listing again, unless a fetch or a retry is under way;
// watchers keep the previous listing while the new one loads.
void revalidateProjectDirectory(ProviderContainer& container, const ProjectDirectoryKey& key);

using ProjectDirectoryLimitMap =
    std::unordered_map<ProjectDirectoryLimitScope, std::int64_t, KeyHash<ProjectDirectoryLimitScope>>;

// The entry limit of each folder the user asked more of; every other folder
// has the default. Lives as long as the app, never stored, only grows.
class ProjectDirectoryLimits : public Notifier<ProjectDirectoryLimitMap> {
 public:
  ProjectDirectoryLimitMap build() override { return {}; }
  // Twice the scope's current limit, without an upper bound.
  void grow(const ProjectDirectoryLimitScope& scope);
};

extern const NotifierProvider<ProjectDirectoryLimits> projectDirectoryLimitsProvider;

std::int64_t projectDirectoryLimitIn(const ProjectDirectoryLimitMap& limits, const ProjectDirectoryLimitScope& scope);
// The scope's limit alone: a watcher rebuilds when that one entry changes.
Facet<std::int64_t> projectDirectoryLimitOf(const ProjectDirectoryLimitScope& scope);
std::int64_t readProjectDirectoryLimit(const Ref& ref, const ProjectDirectoryLimitScope& scope);
std::int64_t watchProjectDirectoryLimit(const Ref& ref, const ProjectDirectoryLimitScope& scope);

}  // namespace vessa
