#pragma once

// The launches in progress of one project as its session list follows
// them: all of them, those still shown as pending rows, and those that
// have reached their session.

#include <cstddef>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/providers/providers.h"
#include "domain/session_catalog/project_catalog_key.h"
#include "domain/session_list/project_key.h"
#include "state/launcher/new_session_reaching.h"

namespace vessa {

// One project under the keys of its catalog, its id and its listing.
struct SessionListEffectKey {
  ProjectCatalogKey catalogKey;
  std::string projectId;
  ProjectKey projectKey;

  static SessionListEffectKey of(const std::string& projectId, const std::string& hostId, const std::string& path) {
    return {{hostId, path}, projectId, {hostId, path}};
  }
  bool operator==(const SessionListEffectKey&) const = default;
  std::size_t hash() const;
};

// Newest start first. Equal element by element, so a launch of another
// project changing wakes nobody here.
struct ProjectReachingStates {
  std::vector<NewSessionReaching> launches;

  bool operator==(const ProjectReachingStates&) const = default;
};

std::shared_ptr<const ProjectReachingStates> buildProjectReachingStates(Ref ref, const std::string& projectId);
extern const ProviderFamily<Provider<const ProjectReachingStates>, std::string> projectReachingStatesProvider;

// Reached or given up; "now" is read when the launches, refs or routing
// change, so a launch times out at the first recomputation past 45 s.
std::shared_ptr<const std::set<std::string>> buildSessionListReachedLaunchIds(Ref ref, const SessionListEffectKey& key);
extern const ProviderFamily<Provider<const std::set<std::string>>, SessionListEffectKey> sessionListReachedLaunchIdsProvider;

std::shared_ptr<const std::vector<NewSessionReaching>> buildSessionListPendingReaching(Ref ref,
                                                                                      const SessionListEffectKey& key);
extern const ProviderFamily<Provider<const std::vector<NewSessionReaching>>, SessionListEffectKey> sessionListPendingReachingProvider;

}  // namespace vessa
