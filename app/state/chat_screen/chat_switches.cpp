/*
 * Runs a model or permission switch on a chat's agent and tells the user how it ended. applyModel
 * and applyPermissions pack their differences into three functions, the call, the warning and the
 * delivery, and hand them to apply, which runs the common course. apply holds switching_ while the
 * agent is being called, so a second switch asked meanwhile returns without effect. The steps are
 * coroutines that may outlive the ChatSwitches object, so a weak reference is tested after an
 * await before members are used. apply does not ask confirmIfWorking; that question is left to the
 * caller.
 */
#include "state/chat_screen/chat_switches.h"

#include "core/base/errors.h"
#include "core/providers/provider_container.h"
#include "core/text/text_trim.h"
#include "domain/chat/model_probe/model_labels.h"
#include "l10n/gen/app_localizations.h"
#include "state/agent_cli/agent_brand_label.h"
#include "state/agent_control/agent_permission_overrides.h"
#include "state/agent_control/agent_switching.h"
#include "state/agent_control/agent_tui.h"
#include "state/chat/cli_option_labels.h"
#include "state/chat_screen/usage_footer_labels.h"
#include "state/discovery/live_session_activity.h"
#include "state/kit/overlays/overlay_context.h"
#include "state/kit/overlays/snack_bars.h"
#include "state/launcher/new_session_defaults_store.h"

namespace vessa {
namespace {

// The two callers differ only in their texts for an unreachable agent and an unconnected host. No
// text covers a delivery and the bridge question alike, so apply still has to tell those two
// apart.
std::optional<std::string> switchWarning(const AgentInjectOutcome& outcome, const AppLocalizations& texts,
                                         std::string_view unreachable, std::string_view notConnected) {
  if (std::holds_alternative<InjectNotAgentTui>(outcome) || std::holds_alternative<InjectAgentBusy>(outcome)) {
    return std::string(unreachable);
  }
  if (std::holds_alternative<InjectHostChannelsBusy>(outcome)) return std::string(texts.chatHostChannelsBusyMessage());
  if (std::holds_alternative<InjectNotConnected>(outcome)) return std::string(notConnected);
  return std::nullopt;
}

AgentBrand brandOf(const ChatSwitchTarget& target) {
  // The brand depends on the model as well as the agent kind, so changing target.model can change
  // which label and which defaults a switch uses.
  return agentBrandOf(target.session.agent, target.model, target.session.piFlavor);
}

// Empty parts leave no separator behind: "Opus 4.6", "high" and "" give "Opus 4.6 · high".
std::string joinDotted(std::initializer_list<std::string> parts) {
  std::string joined;
  for (const auto& part : parts) {
    if (part.empty()) continue;
    if (!joined.empty()) joined += " · ";
    joined += part;
  }
  return joined;
}

}  // namespace

std::optional<std::string> modelSwitchWarning(const AgentInjectOutcome& outcome, const AppLocalizations& texts) {
  return switchWarning(outcome, texts, texts.chatCouldNotReachAgent(), texts.chatHostNotConnectedModel());
}

std::optional<std::string> permissionSwitchWarning(const AgentInjectOutcome& outcome, const AppLocalizations& texts) {
  return switchWarning(outcome, texts, texts.chatCouldNotReachAgent2(), texts.chatHostNotConnectedPermissions());
}

std::string switchSummary(AgentBrand brand, std::string_view model, std::string_view effort, std::string_view tier,
                          const AppLocalizations& texts, const std::vector<ModelOption>& catalog) {
  std::string label;
  // A blank model leaves the label empty, and joinDotted then drops it, so the summary holds only
  // effort and tier.
  if (!trimWhiteSpace(model).empty()) {
    label = brand == AgentBrand::antigravity ? antigravityModelFooterLabel(model, catalog)
                                             : modelDisplayLabel(model, catalog);
  }
  return texts.chatResumed(brandLabel(brand, &texts), joinDotted({label, std::string(effort), std::string(tier)}));
}

std::optional<std::string> permissionSummary(AgentBrand brand, const std::optional<std::string>& permissionMode,
                                             const std::optional<std::string>& sandboxPolicy,
                                             const AppLocalizations& texts) {
  const std::string mode = permissionMode.value_or("");
  const std::string label = brandLabel(brand, &texts);
  switch (brand) {
    case AgentBrand::claude:
    case AgentBrand::zai:
      return texts.chatClaudeResumed(claudePermissionLabel(texts, mode));
    // These two brands are described by their sandbox policy; permissionMode is not read for them.
    case AgentBrand::codex:
    case AgentBrand::deepseek:
      return texts.chatResumed(label, codexSandboxLabel(texts, sandboxPolicy.value_or("")));
    case AgentBrand::grok:
      return texts.chatResumed(label, grokPermissionLabel(texts, mode));
    case AgentBrand::antigravity:
      return texts.chatResumed(label, antigravityPermissionLabel(texts, mode));
    case AgentBrand::pi:
    case AgentBrand::omp:
      return std::nullopt;
  }
  // Reached only by a value outside the cases above, so a brand without a case gets no summary.
  return std::nullopt;
}

ChatSwitches::ChatSwitches(ProviderContainer& container, std::shared_ptr<const AppLocalizations> texts,
                           OverlayContext& dialogs, SnackBarSlot& bars)
    : container_(container), texts_(std::move(texts)), dialogs_(dialogs), bars_(bars) {}

ChatSwitches::~ChatSwitches() = default;

bool ChatSwitches::dialogsMounted() const { return dialogs_.mounted(); }

// The flag is set before the callback runs, so a listener that reads switching() sees the new
// value.
void ChatSwitches::setSwitching(bool value) {
  switching_ = value;
  if (onSwitchingChanged_) onSwitchingChanged_();
}

Task<bool> ChatSwitches::confirmIfWorking(const ChatSwitchTarget& target) {
  const auto activities = container_.read(liveSessionActivityProvider);
  const auto found = activities->find(agentSessionKeyOf(target.hostId, target.session));
  // A session without a known activity counts as not working, so the switch goes on without a
  // question.
  if (found == activities->end() || found->second.state != SessionActivityState::working) co_return true;
  const WeakRef<ChatSwitches> weak = weak_.weakRef();
  OverlayRequest request;
  request.title = std::string(texts_->chatSwitchWhileRunning());
  request.description = texts_->chatStillWritingSwitchingRestarts(brandLabel(brandOf(target), texts_.get()));
  request.actionsAlignment = ActionsAlignment::end;
  request.actions = {{std::string(texts_->commonCancel()), ActionStyle::normal, "", true, {}},
                     {std::string(texts_->chatSwitchAnyway()), ActionStyle::primary, "switch", false, {}}};
  const auto answer = co_await dialogs_.showOverlay(std::move(request));
  // The order matters: dialogsMounted reads a member, so weak has to be tested first. Any answer
  // other than the primary button's "switch" means no.
  co_return weak && dialogsMounted() && answer.value == "switch";
}

Task<bool> ChatSwitches::confirmBridge(const std::string& brandLabel) {
  const WeakRef<ChatSwitches> weak = weak_.weakRef();
  OverlayRequest request;
  request.title = std::string(texts_->chatRestartSessionSwitch());
  request.description = texts_->chatSessionNotManagedTmux(brandLabel);
  request.actionsAlignment = ActionsAlignment::end;
  request.actions = {{std::string(texts_->commonCancel()), ActionStyle::normal, "", true, {}},
                     {std::string(texts_->chatContinue()), ActionStyle::primary, "continue", false, {}}};
  const auto answer = co_await dialogs_.showOverlay(std::move(request));
  co_return weak && answer.value == "continue";
}

Task<void> ChatSwitches::apply(ChatSwitchTarget target, SwitchCall call, Warning warning, Delivered delivered,
                               bool bridgeConfirmed) {
  // This guard also applies to the second call made at the end of apply, which therefore needs the
  // flag cleared first.
  if (switching_) co_return;
  const WeakRef<ChatSwitches> weak = weak_.weakRef();
  const auto stillHere = [weak] { return bool(weak); };
  setSwitching(true);
  bool again = false;
  try {
    // target and call are parameters held in this coroutine's frame, so the reference given to the
    // awaited call stays valid until it ends.
    const auto outcome = co_await call(target, bridgeConfirmed);
    // The object may have gone during the await. Its texts, snack bar slot and flag must not be
    // touched then, so the coroutine just ends.
    if (!stillHere()) co_return;
    if (auto text = warning(outcome, *texts_)) {
      AppSnackBars::showWarning(bars_, std::move(*text));
    } else if (std::holds_alternative<InjectNeedsBridgeConfirm>(outcome)) {
      // The question is not asked over a busy footer.
      setSwitching(false);
      // Only the answer is remembered here; the second call runs after the try block, once the
      // flag is down.
      again = co_await confirmBridge(brandLabel(brandOf(target), texts_.get()));
      if (!stillHere()) co_return;
    } else if (const auto* done = std::get_if<InjectDelivered>(&outcome)) {
      // The caller hears of the move into tmux before the delivery step stores defaults and shows
      // its message.
      if (done->bridged && target.onBridged) target.onBridged();
      delivered(target);
    }
  } catch (const std::exception&) {
    if (stillHere()) AppSnackBars::showWarning(bars_, std::string(texts_->chatCouldNotSwitchTry()));
  }
  if (!stillHere()) co_return;
  // Has to come before the second call, which would otherwise return at its guard. That call
  // passes true, so the switch is asked for again with the bridge confirmed.
  setSwitching(false);
  if (again) co_await apply(std::move(target), std::move(call), std::move(warning), std::move(delivered), true);
}

Task<void> ChatSwitches::applyModel(ChatSwitchTarget target, ModelSwitchChoice choice, bool bridgeConfirmed) {
  // A coroutine lambda reads its captures through the closure object, so that object must live as
  // long as the task; apply keeps it in its call parameter while it awaits.
  auto call = [this, choice](const ChatSwitchTarget& to, bool confirmed) -> Task<AgentInjectOutcome> {
    // Named first: a temporary in the awaited call's arguments is freed twice
    // by this compiler.
    ModelSwitch wanted{choice.model, choice.effort, choice.tier};
    co_return co_await switchAgentModel(container_, to.hostId, to.projectPath, to.session, std::move(wanted),
                                        confirmed, to.terminalAttached);
  };
  auto delivered = [this, choice](ChatSwitchTarget& to) {
    // Set before brandOf is asked below, so the defaults and the summary go by the new model's
    // brand. A blank choice keeps the model in effect.
    if (!trimWhiteSpace(choice.model).empty()) to.model = choice.model;
    // The next new session of this brand starts with what the user chose here.
    container_.read(newSessionDefaultsProvider.notifier())
        ->applyBrandSelection(brandOf(to), BrandSelection{.model = choice.model, .effort = choice.effort});
    if (onModelDelivered_) onModelDelivered_(choice.model, choice.effort);
    AppSnackBars::showInfo(bars_, switchSummary(brandOf(to), choice.model, choice.effort, choice.tier, *texts_));
  };
  return apply(std::move(target), std::move(call), modelSwitchWarning, std::move(delivered), bridgeConfirmed);
}

Task<void> ChatSwitches::applyPermissions(ChatSwitchTarget target, PermissionSwitchChoice choice,
                                          bool bridgeConfirmed) {
  auto call = [this, choice](const ChatSwitchTarget& to, bool confirmed) -> Task<AgentInjectOutcome> {
    PermissionSwitch wanted{choice.permissionMode, choice.sandboxPolicy, choice.approvalPolicy, choice.searchEnabled};
    co_return co_await switchAgentPermissions(container_, to.hostId, to.projectPath, to.session, std::move(wanted),
                                              confirmed, to.terminalAttached);
  };
  auto delivered = [this, choice](ChatSwitchTarget& to) {
    // Model and effort are passed as absent because this choice says nothing about them. The
    // single permissionMode field takes the sandbox policy when the choice has no permission mode.
    container_.read(newSessionDefaultsProvider.notifier())
        ->applyBrandSelection(brandOf(to), BrandSelection{.model = std::nullopt,
                                                          .effort = std::nullopt,
                                                          .permissionMode = choice.permissionMode
                                                                                ? choice.permissionMode
                                                                                : choice.sandboxPolicy,
                                                          .approvalPolicy = choice.approvalPolicy,
                                                          .searchEnabled = choice.searchEnabled});
    // The footer's codex label puts an override's policies before the stored ones. The record is
    // keyed by host and session, so it stays with this chat, while the defaults above go by brand.
    if (to.session.agent == AgentKind::codex) {
      container_.read(agentPermissionOverridesProvider.notifier())
          ->record(agentSessionKeyOf(to.hostId, to.session),
                   {.sandboxPolicy = choice.sandboxPolicy, .approvalPolicy = choice.approvalPolicy});
    }
    if (auto summary = permissionSummary(brandOf(to), choice.permissionMode, choice.sandboxPolicy, *texts_)) {
      AppSnackBars::showInfo(bars_, std::move(*summary));
    }
  };
  return apply(std::move(target), std::move(call), permissionSwitchWarning, std::move(delivered), bridgeConfirmed);
}

}  // namespace vessa
