#pragma once

// Model and permission switches asked from a chat: a question first while
// the agent writes, agent control's switch, a second question before a
// session is moved into managed tmux, and what the user is told after.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/async/task.h"
#include "core/memory/weak_ref.h"
#include "domain/agent_cli/agent_brand.h"
#include "domain/agent_control/agent_inject_outcome.h"
#include "domain/chat/model_probe/model_option.h"
#include "domain/discovery/agent_session_ref.h"
#include "state/model_switch/model_switch_sheet_model.h"

namespace vessa {

class AppLocalizations;
class OverlayContext;
class ProviderContainer;
class SnackBarSlot;

// The warning for an outcome that changed nothing; none for a delivery or
// a tmux question.
std::optional<std::string> modelSwitchWarning(const AgentInjectOutcome& outcome, const AppLocalizations& texts);
std::optional<std::string> permissionSwitchWarning(const AgentInjectOutcome& outcome, const AppLocalizations& texts);

// "Claude resumed with Opus 4.6 · high"; Pi and OMP permission switches
// say nothing.
std::string switchSummary(AgentBrand brand, std::string_view model, std::string_view effort, std::string_view tier,
                          const AppLocalizations& texts, const std::vector<ModelOption>& catalog = {});
std::optional<std::string> permissionSummary(AgentBrand brand, const std::optional<std::string>& permissionMode,
                                             const std::optional<std::string>& sandboxPolicy,
                                             const AppLocalizations& texts);

struct ChatSwitchTarget {
  std::string hostId;
  std::optional<std::string> projectPath;
  AgentSessionRef session;
  // The agent's tmux session is shown in the tab's terminal.
  bool terminalAttached = false;
  // The model in effect, for the brand.
  std::optional<std::string> model;
  // The session was moved into managed tmux.
  std::function<void()> onBridged;
};

class ChatSwitches {
 public:
  // `onChanged` runs when switching starts or ends and when a delivered
  // model switch is to show at once (with model and effort).
  ChatSwitches(ProviderContainer& container, std::shared_ptr<const AppLocalizations> texts, OverlayContext& dialogs,
               SnackBarSlot& bars);
  ~ChatSwitches();

  bool switching() const { return switching_; }
  void setOnSwitchingChanged(std::function<void()> onChanged) { onSwitchingChanged_ = std::move(onChanged); }
  void setOnModelDelivered(std::function<void(const std::string& model, const std::string& effort)> onDelivered) {
    onModelDelivered_ = std::move(onDelivered);
  }

  // Asks first while the session's live activity is working; true to go on.
  Task<bool> confirmIfWorking(const ChatSwitchTarget& target);
  // Both do nothing while another switch runs.
  Task<void> applyModel(ChatSwitchTarget target, ModelSwitchChoice choice, bool bridgeConfirmed = false);
  Task<void> applyPermissions(ChatSwitchTarget target, PermissionSwitchChoice choice, bool bridgeConfirmed = false);

 private:
  using SwitchCall = std::function<Task<AgentInjectOutcome>(const ChatSwitchTarget&, bool bridgeConfirmed)>;
  using Warning = std::function<std::optional<std::string>(const AgentInjectOutcome&, const AppLocalizations&)>;
  using Delivered = std::function<void(ChatSwitchTarget&)>;
  // One switch: the call, a warning for an outcome that changed nothing, the
  // tmux question and its second call, and what a delivery does.
  Task<void> apply(ChatSwitchTarget target, SwitchCall call, Warning warning, Delivered delivered,
                   bool bridgeConfirmed);
  Task<bool> confirmBridge(const std::string& brandLabel);
  void setSwitching(bool value);
  bool dialogsMounted() const;

  ProviderContainer& container_;
  std::shared_ptr<const AppLocalizations> texts_;
  OverlayContext& dialogs_;
  SnackBarSlot& bars_;
  bool switching_ = false;
  std::function<void()> onSwitchingChanged_;
  std::function<void(const std::string&, const std::string&)> onModelDelivered_;
  WeakRefFactory<ChatSwitches> weak_{this};
};

}  // namespace vessa
