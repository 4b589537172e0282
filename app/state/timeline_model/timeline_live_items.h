#pragma once

// What a timeline shows of its agent besides the transcript: the prompt
// menus its terminal asks as live question cards, the text it streams, its
// presence row or compaction indicator and the brand they draw with; and the
// session's live activity, published for the other views. Main loop only.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/base/instant.h"
#include "core/providers/provider_container.h"
#include "core/async/timer.h"
#include "domain/agent_cli/agent_brand.h"
#include "domain/chat/chat_models.h"
#include "domain/chat/chat_session_key.h"
#include "domain/discovery/agent_session_key.h"
#include "domain/discovery/agent_session_ref.h"
#include "domain/observation/agent_compaction.h"
#include "domain/observation/agent_live_key.h"
#include "domain/observation/agent_prompt_detect.h"
#include "domain/session_list/agent_presence.h"
#include "domain/session_list/project_key.h"
#include "state/agent_presence/agent_presence.h"

namespace vessa {

class AppLocalizations;
struct TimelineState;
struct TimelineAssemblyInputs;

class TimelineLiveItems {
 public:
  // `state` outlives this; `rebuild` asks for a build, `afterFrame` runs a
  // step after the frame while the timeline lives.
  TimelineLiveItems(ProviderContainer& container, TimelineState& state, std::function<void()> rebuild,
                    std::function<void(std::function<void()>)> afterFrame);
  TimelineLiveItems(const TimelineLiveItems&) = delete;
  TimelineLiveItems& operator=(const TimelineLiveItems&) = delete;

  // Follows the live providers of another session.
  void follow(const AgentSessionKey& sessionKey, const ChatSessionKey& source, const AgentSessionRef& session,
              const ProjectKey& project);

  // A build's live inputs from what the providers hold now; publishes the
  // session's activity when it changed.
  void read(const std::shared_ptr<const ChatSessionData>& data, const AgentSessionRef& session,
            const ProjectKey& project, const AppLocalizations& texts, TimelineAssemblyInputs& inputs);
  // The questions shown while no transcript exists.
  ChatBlocks preTranscriptQuestions(const AppLocalizations& texts);

  const AgentLiveKey& key() const { return key_; }
  const AgentPresence& presence() const { return presence_; }
  AgentBrand brand() const { return brand_; }
  const std::optional<CompactionInProgress>& compaction() const { return compaction_; }
  // When the compaction shown was last confirmed: its observation while one
  // is observed, else the request.
  std::function<std::optional<Instant>()> compactionLastSeen() const;

 private:
  void readMenus();
  void publishActivity(const std::shared_ptr<const ChatSessionData>& data, const AgentSessionRef& session,
                       const ProjectKey& project, bool optimistic);

  ProviderContainer& container_;
  TimelineState& state_;
  std::function<void()> rebuild_;
  std::function<void(std::function<void()>)> afterFrame_;
  AgentSessionKey sessionKey_;
  ChatSessionKey source_;

  AgentLiveKey key_;
  std::vector<AgentPromptMenu> menus_;
  std::optional<AgentPresenceKey> presenceKey_;
  AgentPresence presence_;
  AgentBrand brand_ = AgentBrand::claude;
  std::optional<CompactionInProgress> compaction_;
  ProviderSubscription promptSub_, presenceSub_, compactionSub_, liveTextSub_, pulseSub_, runtimeSub_, pendingSub_;
  // Builds again when a send stops counting as work.
  Timer optimisticEnd_;
};

}  // namespace vessa
