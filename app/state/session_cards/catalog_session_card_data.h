#pragma once

// One session as a card shows it, and one tmux session of a project; each
// wakes its watchers only when that one session changes.

#include <memory>
#include <optional>
#include <string>

#include "core/text/hashing.h"
#include "core/providers/providers.h"
#include "domain/discovery/agent_session_key.h"
#include "domain/host_sessions/tmux_session.h"
#include "domain/session_catalog/catalog_session_view_values.h"

namespace vessa {

// None while the catalog has no row for the session, or its row does not
// decode; a session without a runtime row has the default runtime. The
// runtime's facts and a model switch not yet in the transcript are folded
// into the reference.
std::shared_ptr<const std::optional<CatalogSessionCardData>> watchCatalogSessionCardData(Ref ref,
                                                                                          const AgentSessionKey& key);
extern const ProviderFamily<Provider<const std::optional<CatalogSessionCardData>>, AgentSessionKey> catalogSessionCardDataProvider;

struct ProjectTmuxSessionKey {
  std::string hostId;
  std::string name;
  std::string projectPath;

  bool operator==(const ProjectTmuxSessionKey&) const = default;
  std::size_t hash() const {
    std::size_t seed = std::hash<std::string>()(hostId);
    hashCombine(seed, std::hash<std::string>()(name));
    hashCombine(seed, std::hash<std::string>()(projectPath));
    return seed;
  }
};

// The first of the project's tmux sessions with that name (latest activity
// first), or none.
std::shared_ptr<const std::optional<TmuxSession>> buildProjectTmuxSession(Ref ref, const ProjectTmuxSessionKey& key);
extern const ProviderFamily<Provider<const std::optional<TmuxSession>>, ProjectTmuxSessionKey> projectTmuxSessionProvider;

}  // namespace vessa
