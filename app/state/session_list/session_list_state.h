#pragma once

// What a session list row asks without watching the whole catalog: the
// project's listed sessions reduced to their routing, the tmux session each
// one runs in, whether the row is selected, when prompt badges expire, and
// whether the host is healthy.

#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/base/instant.h"
#include "core/providers/providers.h"
#include "domain/diagnostics/host_offline_reason.h"
#include "domain/discovery/agent_session_ref.h"
#include "domain/observation/agent_tmux_routing.h"
#include "domain/session_catalog/project_catalog_key.h"

namespace vessa {

// Only what routing reads of one listed session.
struct SessionRoutingRecord {
  AgentKind agent = AgentKind::claude;
  std::string filePath;
  std::string id;
  std::optional<PiFlavor> piFlavor;
  std::optional<std::string> runtimeId;
  // The activity time, else the update time.
  std::optional<Instant> sortTime;

  bool operator==(const SessionRoutingRecord&) const = default;
};

struct ProjectSessionRefs {
  // One per record, holding nothing a title, preview or activity change
  // would alter.
  std::vector<AgentSessionRef> refs;
  std::vector<SessionRoutingRecord> records;
  // The project's tmux list has delivered and something is listed.
  bool tmuxAuthoritative = false;

  bool operator==(const ProjectSessionRefs& other) const {
    return tmuxAuthoritative == other.tmuxAuthoritative && records == other.records;
  }
};

// In list order; sub-agents and tmux rows are left out.
std::shared_ptr<const ProjectSessionRefs> buildProjectSessionRefs(Ref ref, const ProjectCatalogKey& key);
extern const ProviderFamily<Provider<const ProjectSessionRefs>, ProjectCatalogKey> projectSessionRefsProvider;

using ProjectSessionRefsByIdentity = std::map<AgentSessionIdentity, AgentSessionRef>;
std::shared_ptr<const ProjectSessionRefsByIdentity> buildProjectSessionRefByKey(Ref ref, const ProjectCatalogKey& key);
extern const ProviderFamily<Provider<const ProjectSessionRefsByIdentity>, ProjectCatalogKey> projectSessionRefByKeyProvider;

struct SessionListAgentTarget {
  std::optional<AgentSessionIdentity> liveTerminalOwner;
  // The owner's own tmux session when there is an owner.
  std::optional<std::string> liveTerminalOwnerTargetName;
  AgentTmuxTargetStatus status = AgentTmuxTargetStatus::unknown;
  std::optional<std::string> targetName;

  bool operator==(const SessionListAgentTarget&) const = default;
};

using ProjectSessionRouting = std::map<AgentSessionIdentity, SessionListAgentTarget>;
// Before the project's tmux list has delivered nobody is dead, only unknown.
std::shared_ptr<const ProjectSessionRouting> buildProjectSessionRouting(Ref ref, const ProjectCatalogKey& key);
extern const ProviderFamily<Provider<const ProjectSessionRouting>, ProjectCatalogKey> projectSessionRoutingProvider;

struct SessionListAgentTargetKey {
  ProjectCatalogKey project;
  AgentSessionIdentity session;

  bool operator==(const SessionListAgentTargetKey&) const = default;
  std::size_t hash() const;
};
std::shared_ptr<const SessionListAgentTarget> buildSessionListAgentTarget(Ref ref, const SessionListAgentTargetKey& key);
extern const ProviderFamily<Provider<const SessionListAgentTarget>, SessionListAgentTargetKey> sessionListAgentTargetProvider;

// A prompt shows while it was observed within 90 s; a millisecond more puts
// the re-evaluation strictly after the lease.
inline constexpr auto kPromptLeaseBoundary = std::chrono::milliseconds(90'001);
// The earliest moment a listed session's observation leaves its lease;
// none when none will.
std::shared_ptr<const std::optional<Instant>> buildProjectPromptLeaseBoundary(Ref ref, const ProjectCatalogKey& key);
extern const ProviderFamily<Provider<const std::optional<Instant>>, ProjectCatalogKey> projectPromptLeaseBoundaryProvider;

struct ProjectNavSelection {
  std::string filter = "all";
  bool isActive = false;
  std::optional<std::string> selectedId;
  // "agent", "tmux" or "new".
  std::optional<std::string> selectedKind;

  bool operator==(const ProjectNavSelection&) const = default;
};
// The default while another project, or the profile pane, is shown.
std::shared_ptr<const ProjectNavSelection> buildProjectNavSelection(Ref ref, const std::string& projectId);
extern const ProviderFamily<Provider<const ProjectNavSelection>, std::string> projectNavSelectionProvider;

std::shared_ptr<const std::optional<std::string>> buildSelectedTabId(Ref ref);
extern const Provider<const std::optional<std::string>> selectedTabIdProvider;

struct SessionListRowSelectionKey {
  std::string navId;
  std::string navKind;
  std::string projectId;
  std::string tabId;

  bool operator==(const SessionListRowSelectionKey&) const = default;
  std::size_t hash() const;
};
// An open tab decides; the navigation's selection only while none is.
std::shared_ptr<const bool> buildSessionListRowSelected(Ref ref, const SessionListRowSelectionKey& key);
extern const ProviderFamily<Provider<const bool>, SessionListRowSelectionKey> sessionListRowSelectedProvider;

struct SessionListHostHealth {
  bool known = false;
  std::string name;
  std::optional<HostOfflineReason> reason;

  bool operator==(const SessionListHostHealth&) const = default;
};
std::shared_ptr<const SessionListHostHealth> buildSessionListHostHealth(Ref ref, const std::string& hostId);
extern const ProviderFamily<Provider<const SessionListHostHealth>, std::string> sessionListHostHealthProvider;

}  // namespace vessa
