#pragma once

// The short texts of the usage footer under the composer: running tasks,
// model, permissions, context and workspace. Pure; a label with nothing to
// say is empty and joins skip it.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/instant.h"
#include "domain/chat/chat_models.h"
#include "domain/chat/model_probe/model_option.h"
#include "domain/observation/agent_compaction.h"
#include "domain/observation/agent_status_line.h"

namespace vessa {

class AppLocalizations;
struct AgentLiveStatusObservation;
struct AgentPermissionOverride;
struct PendingModelOverride;

// A status line counts only while it was read at most 30 s ago and was read
// for the data's agent.
inline constexpr std::chrono::seconds kLiveStatusFreshness{30};
std::optional<AgentStatusLine> liveStatusFor(const ChatSessionData& data,
                                             const AgentLiveStatusObservation* observation, Instant now);

// The data's labels joined; the chat screen compares it to skip rebuilds.
std::string chatUsageFooterLabel(const ChatSessionData& data, const AppLocalizations& texts);

// Counts given replace the data's.
std::string chatLiveTasksLabel(const ChatSessionData& data, const AppLocalizations& texts,
                               std::optional<std::int64_t> subagentCount = std::nullopt,
                               std::optional<std::int64_t> backgroundCount = std::nullopt);
std::string chatSubagentsLabel(const ChatSessionData& data, std::optional<std::int64_t> count,
                               const AppLocalizations& texts);
std::string chatBackgroundTasksLabel(const ChatSessionData& data, std::optional<std::int64_t> count,
                                     const AppLocalizations& texts);

std::string chatUsageModelLabel(const ChatSessionData& data, const AppLocalizations& texts,
                                const std::vector<ModelOption>& catalog = {},
                                std::optional<std::string_view> modelLabelOverride = std::nullopt);
std::string antigravityModelFooterLabel(std::string_view model, const std::vector<ModelOption>& options = {});

// `live` is a line that passed liveStatusFor.
std::string chatUsagePermissionLabel(const ChatSessionData& data, const AppLocalizations& texts,
                                     const std::optional<AgentStatusLine>& live = std::nullopt,
                                     const AgentPermissionOverride* permissionOverride = nullptr);
std::optional<std::string> antigravityEffectivePermissionMode(const ChatSessionData& data,
                                                              const std::optional<AgentStatusLine>& live,
                                                              const AgentPermissionOverride* permissionOverride);

struct UsageTailInputs {
  std::optional<ContextPressure> contextPressure;
  std::optional<std::int64_t> liveContextTokens;
  std::optional<std::string> liveCwd;
  std::optional<std::string> projectPath;
};
std::string chatUsageTailLabel(const ChatSessionData& data, const AppLocalizations& texts,
                               const UsageTailInputs& inputs = {});
// The folder is named only outside the project.
std::string chatWorkspaceLabel(const std::optional<std::string>& cwd, const std::optional<std::string>& branch,
                               const AppLocalizations& texts, const std::optional<std::string>& projectPath);

// 1500 reads "1.5k", 12345 "12k", 999999 "1000k".
std::string formatUsageCount(std::int64_t n);

// The data with the model and effort to show, and the label that replaces
// the model's own: the live line's model, else a receipt newer than the
// transcript's model, else a pending switch.
struct UsageModelSelection {
  ChatSessionData data;
  std::optional<std::string> labelOverride;
};
UsageModelSelection chatUsageModelSelection(const ChatSessionData& data, const std::optional<AgentStatusLine>& live,
                                            const PendingModelOverride* pending);

}  // namespace vessa
