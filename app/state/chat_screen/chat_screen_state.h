#pragma once

// The chat screen's memory of what its timelines report, and when a report
// rebuilds the screen: only when its signature changes.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "domain/chat/chat_models.h"
#include "domain/discovery_codex/spawned_session_link.h"
#include "domain/timeline/work_view_mode.h"

namespace vessa {

class SubagentDrilldownNotifier;

// Session id, "|", footer label.
std::string chatScreenMainSig(const ChatSessionData& data);
// Transcript path, "|", footer label.
std::string chatScreenSubSig(std::string_view transcriptPath, const ChatSessionData& data);
// Session id, "|", the projection's own signature.
std::string chatScreenLiveToolsSig(std::string_view sessionId, const LiveToolsProjection& projection);

struct ChatScreenState {
  std::map<std::string, WorkViewMode> viewOverrides;
  std::shared_ptr<const ChatSessionData> mainData;
  std::string mainSig;
  bool subagentsRecent = false;
  bool switching = false;
  std::shared_ptr<const ChatSessionData> subData;
  std::string subSig;
  std::optional<std::string> subPath;
  std::optional<LiveToolsProjection> liveTools;
  std::string liveToolsSig;
  std::optional<std::string> liveToolsSessionId;
  std::shared_ptr<SubagentDrilldownNotifier> drilldownNotifier;

  // Each answers whether the screen rebuilds; an equal signature only fills
  // what is still absent.
  bool onTimelineData(const std::shared_ptr<const ChatSessionData>& data);
  bool onSubTimelineData(const std::string& transcriptPath, const std::shared_ptr<const ChatSessionData>& data);
  bool onLiveTools(const std::string& sessionId, const LiveToolsProjection& projection);
  bool onSubagentRecentActivity(bool recent);

  // The live tools while they belong to the main data's session.
  std::optional<LiveToolsProjection> currentLiveTools() const;
};

}  // namespace vessa
