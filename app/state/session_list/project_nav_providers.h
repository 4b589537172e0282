#pragma once

// What the project rail reads: its order, and per tile the project with its
// activity, whether it is selected, its host's availability and whether its
// name is used on another host too.

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "core/providers/providers.h"
#include "domain/hosts/host_availability.h"
#include "domain/projects/project_config.h"
#include "domain/projects/project_nav_order.h"

namespace vessa {

// Every project of the current profile with its latest activity (from its
// host's catalog once that is authoritative, else from discovery), sorted by
// the project rules. Equal orders keep the held value, so the rail rebuilds
// only when ids or the first unpinned index change.
std::shared_ptr<const ProjectNavOrder> buildProjectNavOrder(Ref ref);
extern const Provider<const ProjectNavOrder> projectNavOrderProvider;

// A tile's project and last activity. Activity is compared to the minute,
// which is all a tile shows of it.
struct ProjectNavEntry {
  ProjectConfig config;
  std::optional<Instant> lastActivity;

  bool operator==(const ProjectNavEntry& other) const;
  ProjectListItem listItem() const { return {config, lastActivity}; }
};

// None while the project is unknown. Once the host's catalog has synced, or
// holds activity of the project, it decides the activity; before that
// discovery does.
std::shared_ptr<const std::optional<ProjectNavEntry>> buildProjectNavEntry(Ref ref, const std::string& projectId);
extern const ProviderFamily<Provider<const std::optional<ProjectNavEntry>>, std::string> projectNavEntryProvider;

// The navigation's active project is this one; it stays so while the
// profile pane is open, which the tile is told apart.
std::shared_ptr<const bool> buildProjectNavSelected(Ref ref, const std::string& projectId);
extern const ProviderFamily<Provider<const bool>, std::string> projectNavSelectedProvider;

// From the live connection and the account's facts about the machine;
// "local" and this installation's id are this computer, always connected. A
// resolution that rests on a last-seen time is made again when it goes stale.
std::shared_ptr<const HostAvailability> buildProjectHostAvailability(Ref ref, const std::string& hostId);
extern const ProviderFamily<Provider<const HostAvailability>, std::string> projectHostAvailabilityProvider;

// Another host has a project of the same name.
std::shared_ptr<const bool> buildProjectNavNameSharedAcrossHosts(Ref ref, const std::string& projectId);
extern const ProviderFamily<Provider<const bool>, std::string> projectNavNameSharedAcrossHostsProvider;

// Host id to "name (id's first four characters)", from the hosts and the
// account's machines; this computer's entry under its installation id is
// also its entry under "local", so both spellings show one name.
using ProjectNavHostLabels = std::map<std::string, std::string>;
std::shared_ptr<const ProjectNavHostLabels> buildProjectNavHostLabels(Ref ref);
extern const Provider<const ProjectNavHostLabels> projectNavHostLabelsProvider;

}  // namespace vessa
