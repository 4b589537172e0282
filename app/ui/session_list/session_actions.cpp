/*
 * Shows a session's action sheet and follow-up dialogs for the flow that decides what each choice
 * does. The flow talks to a host object, which puts the requests on the frame's overlay and
 * reports whether the calling view is still there. The sheet's buttons close it with their choice,
 * and that result travels back to the flow through the awaited future.
 */
#include "ui/session_list/session_actions.h"

#include <gtkmm/box.h>

#include <utility>

#include "l10n/gen/app_localizations.h"
#include "state/session_list/session_actions_flow.h"
#include "ui/kit/frame_context.h"
#include "ui/kit/action_button.h"
#include "ui/kit/overlays/unified_overlay.h"
#include "ui/session_list/session_rename_dialog.h"

namespace vessa::ui {

namespace {

constexpr int kEntryGap = 4;

// Adapts the overlay's Future to the Task that the host interface returns.
Task<std::optional<std::string>> waitChoice(Future<std::optional<std::string>> closed) { co_return co_await closed; }

Task<void> waitFuture(Future<void> closed) { co_await closed; }

// The sheet, dialogs and rename dialog of the frame's overlay, for a view
// that may go while they are open.
class OverlaySessionActionsHost final : public SessionActionsHost {
 public:
  // Keeps a reference to the context, which must outlive the host, but only a weak one to the
  // overlay, so that mounted can tell when it is gone.
  OverlaySessionActionsHost(FrameContext& context, std::function<bool()> mounted)
      : context_(context), mounted_(std::move(mounted)), dialogs_(context.overlay),
        overlay_(context.overlay.weakRef()) {}

  const AppLocalizations& texts() const override { return *context_.l10n.l10n(); }
  // An empty callback counts as mounted, so then the overlay alone decides.
  bool mounted() const override { return overlay_ && (!mounted_ || mounted_()); }

  Task<OverlayResult> showOverlay(OverlayRequest request) override {
    return dialogs_.showOverlay(std::move(request));
  }

  Task<std::optional<std::string>> chooseSessionAction(std::string title, std::string description,
                                                       std::vector<SessionActionEntry> entries) override {
    auto* list = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, kEntryGap);
    list->set_name("session-actions");
    for (const SessionActionEntry& entry : entries) {
      auto* button = Gtk::make_managed<AppActionButton>(entry.label, entry.style, context_.theme, entry.icon);
      button->set_name("session-action-" + entry.choice);
      button->setIconFill(entry.filled ? 1.0 : 0.0);
      // The choice is copied into the handler because `entries` is destroyed when this method
      // returns, long before a click.
      button->signal_clicked().connect(
          [button, choice = entry.choice] { UnifiedOverlay::closeRouteOf(*button, choice); });
      list->pack_start(*button, Gtk::PACK_SHRINK);
    }
    list->show_all();
    OverlayOptions options;
    options.title = std::move(title);
    options.description = std::move(description);
    options.content = list;
    // This method is no coroutine itself, so the sheet is shown at the call and only the wait for
    // its result is left to the task.
    return waitChoice(context_.overlay.show(std::move(options)));
  }

  Task<void> showRenameDialog(std::string initialName, std::function<Task<void>(std::string)> save) override {
    return waitFuture(showSessionRenameDialog(context_, std::move(initialName), std::move(save)));
  }

 private:
  FrameContext& context_;
  std::function<bool()> mounted_;
  UnifiedOverlayContext dialogs_;
  WeakRef<UnifiedOverlay> overlay_;
};

}  // namespace

Future<void> showSessionActions(FrameContext& context, std::function<bool()> mounted, std::string hostId,
                                std::optional<TmuxSession> tmuxSession, std::string title, SessionRoleKey roleKey,
                                std::optional<AgentSessionRef> agentSession) {
  // Shared ownership lets the flow keep the host after this function has returned its future.
  auto host = std::make_shared<OverlaySessionActionsHost>(context, std::move(mounted));
  SessionActionsTarget target{.hostId = std::move(hostId),
                              .tmuxSession = std::move(tmuxSession),
                              .title = std::move(title),
                              .roleKey = std::move(roleKey),
                              .agentSession = std::move(agentSession)};
  return runSessionActions(std::move(host), context.container, std::move(target)).start();
}

void openTmuxSessionActions(FrameContext& context, const ProjectConfig& project, const TmuxSession& session,
                            std::function<bool()> mounted) {
  // The session's name doubles as the sheet's title and as part of the role key. Nobody awaits the
  // result here, so the work is spawned.
  spawn(toTask(showSessionActions(context, std::move(mounted), project.hostId, session, session.name,
                                  tmuxSessionRoleKey(project.hostId, project.id, project.path, session.name))),
        "tmux session actions");
}

}  // namespace vessa::ui
