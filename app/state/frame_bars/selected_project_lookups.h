#pragma once

// What the frame asks about the selected project: its name, host, live
// connection and channel. Each reads the navigation's active project once
// and answers from discovery; none opens a connection.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/providers/provider_container.h"
#include "domain/connection/connection_channel.h"
#include "domain/projects/project_entry.h"

namespace vessa {

class HostConnection;

// The first discovered entry with `projectId`.
const ProjectConfig* discoveredProject(const std::vector<ProjectEntry>& discovered, const std::string& projectId);
// This computer's channel for the fixed host "local"; none for any other.
std::optional<ConnectionChannel> projectChannel(const std::string& hostId);

std::optional<ProjectConfig> selectedDiscoveredProject(ProviderContainer& container);
std::optional<std::string> selectedProjectName(ProviderContainer& container);
std::shared_ptr<HostConnection> selectedProjectConnection(ProviderContainer& container);
std::optional<ConnectionChannel> selectedProjectChannel(ProviderContainer& container);
// From discovery, else from the profile's project list.
std::optional<std::string> selectedProjectHostId(ProviderContainer& container);

}  // namespace vessa
