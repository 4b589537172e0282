#include "state/agent_control/bridge_takeover.h"

#include "core/providers/provider_container.h"
#include "l10n/gen/app_localizations.h"
#include "state/agent_control/agent_tui.h"
#include "state/kit/overlays/overlay_actions.h"
#include "state/kit/overlays/overlay_context.h"
#include "state/kit/overlays/snack_bars.h"

namespace vessa {
namespace {

std::string joinedPids(const std::vector<long long>& pids) {
  std::string text;
  for (auto pid : pids) text += (text.empty() ? "" : ", ") + std::to_string(pid);
  return text;
}

TakeoverResult reportOutcome(ProviderContainer& container, const AppLocalizations& texts,
                             const AgentInjectOutcome& outcome) {
  if (auto notice = takeoverNotice(texts, outcome)) {
    auto& slot = *container.read(snackBarSlotProvider);
    if (notice->success) {
      AppSnackBars::showSuccess(slot, notice->text);
    } else {
      AppSnackBars::showWarning(slot, notice->text);
    }
  }
  if (auto delivered = std::get_if<InjectDelivered>(&outcome)) return TakeoverResult{true, delivered->tmuxName};
  return {};
}

}  // namespace

std::optional<TakeoverNotice> takeoverNotice(const AppLocalizations& texts, const AgentInjectOutcome& outcome) {
  auto warning = [](std::string_view text) { return TakeoverNotice{false, std::string(text)}; };
  if (std::holds_alternative<InjectDelivered>(outcome)) {
    return TakeoverNotice{true, std::string(texts.chatSessionResumedTmux())};
  }
  if (std::holds_alternative<InjectNotAgentTui>(outcome)) return warning(texts.chatCouldnTResumeSession());
  if (std::holds_alternative<InjectHostChannelsBusy>(outcome)) return warning(texts.chatHostChannelsBusyMessage());
  if (std::holds_alternative<InjectNotConnected>(outcome)) return warning(texts.sessionHostNotConnected());
  if (std::holds_alternative<InjectAgentBusy>(outcome)) return warning(texts.chatAgentBusyTryAgain());
  return std::nullopt;
}

Task<std::optional<bool>> confirmBridgeDialog(OverlayContext& context, const AppLocalizations& texts,
                                              std::vector<long long> pids) {
  OverlayRequest request;
  request.asDialog = true;
  request.actionsAlignment = ActionsAlignment::end;
  std::string confirmLabel;
  if (pids.empty()) {
    request.title = texts.chatMoveSessionIntoVessalink();
    request.description =
        "The session will be resumed inside a managed tmux session and your message delivered there. If it is "
        "still open in a desktop terminal, close it there first to avoid two copies running.";
    confirmLabel = texts.chatContinue();
  } else {
    request.title = texts.chatSessionOpenElsewhere();
    request.description = "This session is still running in another process on the host (PID " + joinedPids(pids) +
                          "). Continuing will close that process and resume the same session inside a managed tmux "
                          "session — the conversation carries over.";
    confirmLabel = texts.chatCloseMove();
  }
  request.actions = confirmActions(texts, std::move(confirmLabel));
  auto result = co_await context.showOverlay(std::move(request));
  if (!result.value) co_return std::nullopt;
  co_return *result.value == overlayConfirmed;
}

Task<TakeoverResult> takeOverAgentSession(OverlayContext& context, ProviderContainer& container,
                                          const AppLocalizations& texts, std::string hostId,
                                          std::optional<std::string> projectPath,
                                          std::optional<std::vector<AgentSessionRef>> projectSessions,
                                          AgentSessionRef session) {
  auto outcome = co_await ensureAgentTui(container, false, hostId, projectPath, projectSessions, session);
  if (!context.mounted()) co_return TakeoverResult{};
  if (auto question = std::get_if<InjectNeedsBridgeConfirm>(&outcome)) {
    if (!question->pids.empty()) {
      auto agreed = co_await confirmBridgeDialog(context, texts, question->pids);
      if (agreed != true || !context.mounted()) co_return TakeoverResult{};
    }
    outcome = co_await ensureAgentTui(container, true, hostId, projectPath, projectSessions, session);
    if (!context.mounted() || std::holds_alternative<InjectNeedsBridgeConfirm>(outcome)) co_return TakeoverResult{};
  }
  co_return reportOutcome(container, texts, outcome);
}

}  // namespace vessa
