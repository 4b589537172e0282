/*
 * Pairs a bundle of one tool call's data and optional callbacks with the box that takes it over.
 * The box holds the provider container by reference only, so the container has to outlive it.
 */
#pragma once

#include <gtkmm/box.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/provider_container.h"
#include "domain/chat/chat_models.h"
#include "domain/chat/spawned_session_link.h"
#include "domain/chat/tool_card_group_position.h"
#include "domain/discovery/agent_session_ref.h"
#include "domain/observation/agent_prompt_detect.h"
#include "domain/observation/peer_send_link.h"
#include "theme/app_theme.h"

namespace vessa::ui {

// The turn section's inputs of one card; an absent callback is an action the
// chat cannot offer.
struct ToolCardInputs {
  // Const and shared: the card keeps the block alive but can't change it through this pointer.
  std::shared_ptr<const ToolCallBlock> block;
  std::optional<AgentSessionRef> session;
  ToolCardGroupPosition groupPosition = ToolCardGroupPosition::single;
  bool isLastVisible = false;
  std::string hostId;
  std::optional<std::string> cacheKey;
  std::function<void(const ToolCallBlock&)> onOpenSubagent;
  // An empty lookup has to be tested before the call, since calling an empty std::function throws.
  // A lookup that is set can still answer nullopt.
  std::function<std::optional<AgentSessionRef>(const ToolCallBlock&)> spawnLookup;
  std::function<std::optional<AgentSessionRef>(const ToolCallBlock&)> taskLookup;
  std::function<std::optional<PeerSendTarget>(const ToolCallBlock&)> peerSendLookup;
  std::function<std::optional<SpawnedWork>(const ToolCallBlock&)> childLookup;
  std::function<void(const ToolCallBlock&, const AgentSessionRef&)> onOpenSpawnedTask;
  std::function<void(const std::string& threadId)> onOpenCodexThread;
  std::function<void(const AgentPromptMenu&)> onUserAnswer;
};

// The card of one tool call among a turn's work rows.
class ToolCard : public Gtk::Box {
 public:
  ToolCard(ProviderContainer& container, ToolCardInputs inputs, std::function<AppTheme()> theme);
  ~ToolCard() override;

 private:
  ProviderContainer& container_;
  ToolCardInputs inputs_;
  // Called for the theme when it is needed, so no copy is kept here.
  std::function<AppTheme()> theme_;
};

}  // namespace vessa::ui
