#pragma once

// Which view the detail pane shows for a tab: chat where the tab is an agent
// session of a project, else the terminal.

#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "core/providers/providers.h"
#include "domain/chat/chat_models.h"
#include "domain/host_sessions/tmux_session.h"
#include "domain/settings/device_prefs_enums.h"

namespace vessa {

struct OpenTab;

struct DetailViewResolution {
  bool chatAvailable = false;
  DetailViewMode mode = DetailViewMode::terminal;
  TmuxPresence presence = TmuxPresence::unknown;

  bool operator==(const DetailViewResolution&) const = default;
};

// The view the user chose for one agent session, by agent and session id.
// Kept for the run.
using DetailViewOverrideMap = std::map<std::pair<AgentKind, std::string>, DetailViewMode>;
class DetailViewOverrides : public Notifier<DetailViewOverrideMap> {
 public:
  DetailViewOverrideMap build() override { return {}; }
  void record(AgentKind agent, const std::string& sessionId, DetailViewMode mode);
};
extern const NotifierProvider<DetailViewOverrides> detailViewOverrideProvider;

// A session's own choice wins; a dead tmux session opens in chat, where it
// can still be read. Callers pass an unknown presence until the
// agent-to-tmux routing reports one.
DetailViewResolution resolveDetailView(const OpenTab& tab, DetailViewMode preference,
                                       const DetailViewOverrideMap& overrides, TmuxPresence presence);

// What of a tab its resolution reads.
struct DetailViewTabKey {
  std::string hostId;
  std::optional<std::string> path;
  std::optional<std::pair<AgentKind, std::string>> session;

  bool operator==(const DetailViewTabKey&) const = default;
  std::size_t hash() const;
};
DetailViewTabKey detailViewTabKeyOf(const OpenTab& tab);

// From the stored default view, the session's override and the presence its
// project's tmux routing reports.
std::shared_ptr<const DetailViewResolution> buildDetailViewResolution(Ref ref, const DetailViewTabKey& key);
extern const ProviderFamily<Provider<const DetailViewResolution>, DetailViewTabKey> detailViewResolutionProvider;
DetailViewResolution watchDetailViewResolution(Ref ref, const OpenTab& tab);

}  // namespace vessa
