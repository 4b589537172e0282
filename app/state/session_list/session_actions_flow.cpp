/*
 * Carries a chosen session action from the sheet to the store or host that performs it.
 * runSessionActions reads the session's marks, shows the entries built from them and branches on
 * the choice; hiding has its own flow, which can also be started directly. The coroutines wait on
 * the user, the store or a host, so they take keys and targets by value, and steps that need the
 * view check that it is still there. The ProviderContainer is taken by reference and has to
 * outlive them.
 */
#include "state/session_list/session_actions_flow.h"

#include <exception>
#include <utility>

#include "core/base/log.h"
#include "core/providers/provider_container.h"
#include "domain/chat/chat_models.h"
#include "domain/host_sessions/tmux_session_control.h"
#include "l10n/gen/app_localizations.h"
#include "services/connection/host_connection.h"
#include "services/ssh/ssh_handle.h"
#include "state/connection/connection_manager.h"
#include "state/discovery/project_discovery.h"
#include "state/hidden_sessions/hidden_sessions_reveal.h"
#include "state/kit/overlays/overlay_actions.h"
#include "state/kit/overlays/snack_bars.h"
#include "state/session_list/session_renamer.h"

namespace vessa {

namespace {

constexpr std::string_view kArea = "session actions";

// A failure in one of the three reads ends the whole read, so the caller never gets marks that are
// partly defaults. The caller's shared pointer keeps the writer alive meanwhile.
Task<SessionMarkState> readMarks(StarredSessionsWriter& writer, SessionRoleKey key) {
  SessionMarkState marks;
  marks.role = co_await writer.roleOf(key);
  marks.done = co_await writer.isDone(key);
  marks.hidden = co_await writer.isHidden(key);
  co_return marks;
}

// Ends the tmux session by its id; a host that is not connected ends
// nothing. The host's sessions are listed again either way.
Task<void> endTmuxSession(ProviderContainer& container, std::string hostId, std::string tmuxId) {
  try {
    const auto connection = co_await container.read(connectionManagerProvider)->get(hostId);
    const auto handle = connection ? connection->currentHandle() : nullptr;
    // There is no command for an id that is not a dollar sign and digits: "$3" can be ended,
    // "main" cannot. Such an id is logged and nothing is run.
    const auto command = killSessionByIdCommand(tmuxId);
    if (!command) logLine("session actions: no session ended: the tmux id is not a dollar and digits");
    if (handle && command) co_await handle->run(*command);
  } catch (const std::exception&) {
    logFailure(kArea, "ending a tmux session", std::current_exception());
  }
  container.invalidate(discoveryProvider);
}

// target.agentSession must be set, as it is dereferenced here; the caller checks it. The save
// function owns copies of the renamer, path and session, so it does not depend on this coroutine's
// locals when the dialog runs it.
Task<void> renameFromSheet(std::shared_ptr<SessionActionsHost> host, ProviderContainer& container,
                           SessionActionsTarget target) {
  const auto renamer = container.read(sessionRenamerProvider);
  std::function<Task<void>(std::string)> save =
      [renamer, hostId = target.hostId, projectPath = target.roleKey.projectPath.value_or(""),
       session = *target.agentSession](std::string name) { return renamer->rename(hostId, projectPath, session, name); };
  std::string title = target.title;
  co_await host->showRenameDialog(std::move(title), std::move(save));
}

}  // namespace

// The kind is the same word the notification walk looks for when it leaves hidden sessions out.
SessionRoleKey agentSessionRoleKey(const std::string& hostId, const std::string& projectId,
                                   const std::string& projectPath, const AgentSessionRef& session,
                                   const std::string& title) {
  return {.agent = std::string(enumName(session.agent)),
          .hostId = hostId,
          .projectId = projectId,
          .projectPath = projectPath,
          .sessionId = session.id,
          .sessionKind = "agent",
          .title = title};
}

// The name is both id and title, so a session under a new name has a different key.
SessionRoleKey tmuxSessionRoleKey(const std::string& hostId, const std::string& projectId,
                                  const std::string& projectPath, const std::string& sessionName) {
  return {.hostId = hostId,
          .projectId = projectId,
          .projectPath = projectPath,
          .sessionId = sessionName,
          .sessionKind = "tmux",
          .title = sessionName};
}

Task<void> runSessionActions(std::shared_ptr<SessionActionsHost> host, ProviderContainer& container,
                             SessionActionsTarget target) {
  const auto writer = container.read(starredSessionsWriterProvider);
  SessionMarkState marks;
  try {
    marks = co_await readMarks(*writer, target.roleKey);
  } catch (const std::exception&) {
    logFailure(kArea, "reading the session's marks", std::current_exception());
    co_return;
  }
  // The sheet needs the view, which may have gone while the marks were read.
  if (!host->mounted()) co_return;
  auto entries = sessionActionEntries(host->texts(), marks, target.agentSession, target.tmuxSession.has_value());
  std::string sheetTitle(host->texts().sessionSessionActions());
  std::string description = host->texts().sessionSessionActionsDescription(target.title);
  const std::optional<std::string> choice =
      co_await host->chooseSessionAction(std::move(sheetTitle), std::move(description), std::move(entries));
  if (!choice) co_return;
  try {
    if (*choice == session_action::rename) {
      if (target.agentSession && host->mounted()) co_await renameFromSheet(host, container, target);
    } else if (const auto role = roleAfterChoice(*choice, marks.role)) {
      co_await writer->setRole(target.roleKey, *role);
    } else if (*choice == session_action::done) {
      co_await writer->setDone(target.roleKey, !marks.done);
    } else if (*choice == session_action::hidden) {
      if (host->mounted()) co_await toggleSessionHidden(host, container, marks.hidden, target.roleKey);
    } else if (*choice == session_action::kill && target.tmuxSession) {
      co_await endTmuxSession(container, target.hostId, target.tmuxSession->id);
    }
  } catch (const std::exception&) {
    logFailure(kArea, "carrying out \"" + *choice + "\"", std::current_exception());
  }
}

Task<void> toggleSessionHidden(std::shared_ptr<SessionActionsHost> host, ProviderContainer& container,
                               bool hiddenNow, SessionRoleKey key) {
  const auto reveal = container.read(hiddenSessionsRevealProvider.notifier());
  const auto writer = container.read(starredSessionsWriterProvider);
  const auto slot = container.read(snackBarSlotProvider);
  // The row usually leaves the list while the mark is written, and the frame
  // may go too: the bar lives in the app's slot, so its words are taken now.
  const AppLocalizations& texts = host->texts();
  std::string unhidden(texts.sessionUnhidden());
  std::string hidden(texts.sessionHidden());
  std::string undoLabel(texts.sessionUndo());
  if (hiddenNow) {
    // A write that throws leaves before the bar, so the message appears after a completed write.
    co_await writer->setHidden(key, false);
    AppSnackBars::showInfo(*slot, std::move(unhidden));
    co_return;
  }
  if (!reveal->hideExplanationShown()) {
    OverlayRequest explanation;
    explanation.asDialog = true;
    explanation.title = texts.sessionHideExplainTitle();
    explanation.description = texts.sessionHideExplainBody();
    explanation.actions = confirmActions(texts, std::string(texts.sessionHide()));
    const OverlayResult answer = co_await host->showOverlay(std::move(explanation));
    // Declining leaves before anything is written or recorded, so the explanation comes up again
    // at the next hide.
    if (answer.value != overlayConfirmed) co_return;
    reveal->confirmHideExplanation();
  }
  co_await writer->setHidden(key, true);
  // Read after the write and any dialog, so the value at this moment decides, not the one from the
  // start.
  if (!*container.read(hiddenSessionsRevealProvider)) {
    std::vector<HiddenSessionEntry> entries;
    entries.push_back({key.projectId, key.sessionId, key.sessionKind});
    co_await reveal->dismiss(std::move(entries));
  }
  SnackBarOptions undo;
  undo.actionLabel = std::move(undoLabel);
  // The bar can outlast this coroutine, so the action holds its own writer and key and runs as a
  // separate task.
  undo.onAction = [writer, key] { spawn(writer->setHidden(key, false), "undoing a hide"); };
  AppSnackBars::showInfo(*slot, std::move(hidden), std::move(undo));
}

}  // namespace vessa
