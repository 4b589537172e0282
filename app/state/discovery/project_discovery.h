#pragma once

// The projects of every host with their tmux sessions. The stored projects
// show at once; then each host that is to be asked is listed, and again 10 s
// after each pass. A change of the store, the profile, the hosts or the
// focus project starts over; invalidating the provider does too.

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/async/clock.h"
#include "core/providers/providers.h"
#include "domain/projects/project_entry.h"

namespace vessa {

// The project the user selected last, which lets discovery dial its host.
class DiscoveryFocusProject : public Notifier<std::optional<std::string>> {
 public:
  std::optional<std::string> build() override { return std::nullopt; }
  void set(std::optional<std::string> projectId);
};
extern const NotifierProvider<DiscoveryFocusProject> discoveryFocusProjectProvider;

// The hosts whose last listing found no tmux; a host leaves on its next
// successful listing.
class TmuxMissingHostsNotifier : public Notifier<std::set<std::string>> {
 public:
  std::set<std::string> build() override { return {}; }
  void markMissing(const std::string& hostId);
  void markPresent(const std::string& hostId);
};
extern const NotifierProvider<TmuxMissingHostsNotifier> tmuxMissingHostsProvider;

inline constexpr Duration kDiscoveryPassInterval = std::chrono::seconds(10);
// How long the first pass waits for a host's connection.
inline constexpr Duration kDiscoveryConnectWait = std::chrono::seconds(35);

// One entry per visible project per host, in host order, with the host's
// Unsorted entry after its projects when sessions belong to none. Empty once
// while there is no write scope. Host failures show as entries without
// sessions; only a failure of the store or of the hosts list fails it.
Stream<std::vector<ProjectEntry>> discoverProjects(Ref ref);
extern const StreamProvider<std::vector<ProjectEntry>> discoveryProvider;

}  // namespace vessa
