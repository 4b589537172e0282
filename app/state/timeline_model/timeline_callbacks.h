#pragma once

#include <functional>
#include <memory>
#include <string>

#include "domain/chat/chat_models.h"
#include "domain/discovery_codex/spawned_session_link.h"
#include "domain/discovery/agent_session_ref.h"
#include "domain/timeline/work_view_mode.h"

namespace vessa {

// What a timeline reports to the screen that holds it. Reports run after
// the frame and are dropped once the timeline is gone; a drilled timeline
// leaves `onLiveTools` and `onSubagentRecentActivity` empty.
struct TimelineCallbacks {
  std::function<void(const std::string& key, const WorkViewMode& mode)> onSetTurnView;
  std::function<void(const std::shared_ptr<const ChatSessionData>& data)> onData;
  std::function<void(const std::string& sessionId, const LiveToolsProjection& projection)> onLiveTools;
  std::function<void(bool recent)> onSubagentRecentActivity;
  std::function<void(const AgentSessionRef& base, const ToolCallBlock& call)> onOpenSubagent;
  std::function<void(const ToolCallBlock& call, const AgentSessionRef& session)> onOpenSpawnedTask;
};

}  // namespace vessa
