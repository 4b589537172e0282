/*
 * Runs the shell the launcher pane offers before a session is chosen, from its start to its
 * release. A draft is a named tmux session on the host with a local controller attached to it.
 * What the user types passes through onDraftTerminalOutput, which tracks the current line and may
 * launch a session or promote the draft, that is, rename its session and reopen it as an ordinary
 * tab. The work that waits for the host runs in static coroutines with their own copies; those
 * that touch the pane hold it by weak reference and check it after each wait.
 */
#include "state/launcher_pane/launcher_draft_terminal.h"

#include <utility>

#include "core/async/async.h"
#include "core/base/errors.h"
#include "core/base/log.h"
#include "core/io/sh_command.h"
#include "core/text/text_trim.h"
#include "core/text/uuid.h"
#include "domain/host_sessions/tmux_session_control.h"
#include "domain/launcher/draft_terminal_input.h"
#include "domain/projects/project_entry.h"
#include "l10n/gen/app_localizations.h"
#include "services/connection/host_connection.h"
#include "services/ssh/ssh_handle.h"
#include "state/connection/connection_manager.h"
#include "state/discovery/project_discovery.h"
#include "state/kit/overlays/snack_bars.h"
#include "state/launcher_pane/launcher_pane_model.h"
#include "state/terminal/terminal_model_factory.h"
#include "state/terminal/terminal_session_controller.h"
#include "state/theme/terminal_surface_colors_provider.h"

namespace vessa {
namespace {

constexpr const char* kTerminalLogArea = "launcher";
// How long a released draft's kill waits for its host to be connected.
constexpr Duration kKillConnectWait = std::chrono::seconds(35);

// A project without a path gives none rather than an empty directory for the attach command.
std::optional<std::string> directoryOf(const ProjectEntry& entry) {
  if (entry.project.path.empty()) return std::nullopt;
  return entry.project.path;
}

// Accepts the prefix followed by exactly eight lower-case hex digits: "1a2b3c4d" passes after it,
// while "1A2B3C4D" or a ninth digit does not. The rename and the kill both rely on this to leave
// other sessions on the host alone.
bool hasEightHexAfter(std::string_view name, std::string_view prefix) {
  if (!name.starts_with(prefix) || name.size() != prefix.size() + 8) return false;
  for (const char c : name.substr(prefix.size())) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

}  // namespace

// The first eight characters of a UUID's text form are its first group, before any hyphen, so the
// name fits the pattern isDraftTerminalName checks.
std::string newDraftTerminalName() { return std::string(kDraftTerminalPrefix) + uuidV4().substr(0, 8); }

std::string newPromotedTerminalName() { return std::string(kPromotedTerminalPrefix) + uuidV4().substr(0, 8); }

bool isDraftTerminalName(std::string_view name) { return hasEightHexAfter(name, kDraftTerminalPrefix); }

bool isPromotedTerminalName(std::string_view name) { return hasEightHexAfter(name, kPromotedTerminalPrefix); }

OpenTab draftTerminalTab(const ProjectEntry& entry, const std::string& draftName,
                         std::shared_ptr<TerminalSessionController> controller) {
  const auto& project = entry.project;
  // The draft's name is part of the id, so two drafts on one host get different tab ids.
  return OpenTab{.id = project.hostId + "/draft:" + draftName,
                 .hostId = project.hostId,
                 .title = draftName,
                 .controller = std::move(controller),
                 .projectId = project.id,
                 .sessionKind = "new",
                 .sessionId = "",
                 .path = project.path};
}

// The pane's draft terminal.

void NewSessionLauncherPaneModel::scheduleDraftTerminal() {
  // `draftStarting_` covers the time from here until the connection attempt ends, when
  // `draftTerminal_` is still null. Without it, repeated calls would each start a shell.
  if (draftTerminal_ || draftStarting_) return;
  draftStarting_ = true;
  afterFrame([this] { startDraftTerminal(); });
}

void NewSessionLauncherPaneModel::startDraftTerminal() {
  // Each attempt gets a new name and its own copy of the entry, which is compared with the pane's
  // entry after the wait.
  spawn(runStartDraftTerminal(weak_.weakRef(), container_, entry_, newDraftTerminalName()), "start the draft terminal");
}

Task<void> NewSessionLauncherPaneModel::runStartDraftTerminal(WeakRef<NewSessionLauncherPaneModel> self,
                                                              ProviderContainer& container, ProjectEntry entry,
                                                              std::string draftName) {
  auto manager = container.read(connectionManagerProvider);
  std::shared_ptr<HostConnection> connection;
  try {
    connection = co_await manager->get(entry.project.hostId);
  } catch (const AppError& error) {
    // The terminal area keeps its spinner; the next build tries again.
    logFailure(kTerminalLogArea, "reaching " + entry.project.hostId + " for the draft terminal", error.what());
  }
  if (!self) co_return;
  // Cleared before the checks below, so a failed connection or a changed project does not block
  // the next attempt.
  self->draftStarting_ = false;
  // The pane may have moved to another project during the wait. No controller exists yet, so there
  // is nothing to dispose.
  if (!connection || self->entry_.project.id != entry.project.id) co_return;
  auto controller = std::make_shared<TerminalSessionController>(
      attachShellCommand(directoryOf(entry), draftName), connection, true, (*container.read(terminalModelFactoryProvider))());
  controller->setSurfaceColors(container.read(terminalSurfaceColorsProvider));
  controller->start();
  std::weak_ptr<TerminalSessionController> weakController = controller;
  // The callback is stored in the controller's own terminal, so it holds the controller weakly; a
  // strong pointer there would let the controller keep itself alive.
  controller->terminal().onOutput = [self, weakController](const std::string& text) {
    auto typedInto = weakController.lock();
    if (self && typedInto) self->onDraftTerminalOutput(typedInto, text);
  };
  self->draftTerminal_ = controller;
  // A fresh shell starts on an empty line, whatever the last one was given.
  self->draftInput_.clear();
  self->draftCommitted_ = false;
  self->draftPromoted_ = false;
  // Matches the rule in onDraftTerminalOutput: the line is blank and nothing is committed.
  self->quickStartVisible_.setValue(true);
  self->draftSessionName_ = draftName;
  self->draftHostId_ = entry.project.hostId;
  self->draftTab_ = std::make_shared<const OpenTab>(draftTerminalTab(entry, draftName, controller));
  self->rebuild();
}

// The text is what the terminal emits towards the host, so typed keys arrive here. They are first
// reduced to the current line and then written on to the shell unchanged.
void NewSessionLauncherPaneModel::onDraftTerminalOutput(const std::shared_ptr<TerminalSessionController>& controller,
                                                        const std::string& text) {
  // Drops a late callback from a controller the pane has already released or replaced.
  if (!controller || controller != draftTerminal_) return;
  // Kept from before the update, so that `promoteNow` is true only for the input that turns the
  // flag from false to true.
  const bool wasCommitted = draftCommitted_;
  auto typed = reduceDraftTerminalInput(draftInput_, text, wasCommitted);
  draftInput_ = std::move(typed.line);
  draftCommitted_ = typed.committed;
  // A line holding only white space counts as blank and keeps the quick start visible.
  quickStartVisible_.setValue(isBlank(draftInput_) && !draftCommitted_);
  // `launchNow` below reads the preview, so the refresh has to come after the new line is stored
  // and before that test.
  refreshLaunchPreview();
  controller->write(text);
  const bool launchNow = typed.launchRequested && launchPreview_.value() && launchEnabled() && !launching_;
  const bool promoteNow = !wasCommitted && draftCommitted_;
  redraw();
  if (!launchNow && !promoteNow) return;
  // Both end the controller whose key handler is running now: they start on
  // the next turn of the loop.
  auto later = [](WeakRef<NewSessionLauncherPaneModel> self, bool launch, bool promote) -> Task<void> {
    co_await sleep(Duration(0));
    if (!self) co_return;
    // The state may have changed in the turn between, so it is tested again. A launch takes
    // precedence; if it is no longer possible and a promotion was also asked for, the promotion
    // runs.
    if (launch && self->launchEnabled() && !self->launching_) {
      spawn(runLaunch(self, self->container_), "launch from the draft terminal");
    } else if (promote) {
      self->promoteDraftTerminal();
    }
  };
  spawn(later(weak_.weakRef(), launchNow, promoteNow), "act on the draft terminal's Enter");
}

void NewSessionLauncherPaneModel::promoteDraftTerminal() {
  if (draftPromoted_ || !draftTerminal_ || !draftSessionName_) return;
  // Set before the coroutine starts, so a second request during the rename returns at the guard. A
  // failure clears it again.
  draftPromoted_ = true;
  spawn(runPromoteDraftTerminal(weak_.weakRef(), container_, draftTerminal_, *draftSessionName_, entry_),
        "turn the draft terminal into a terminal tab");
}

Task<void> NewSessionLauncherPaneModel::runPromoteDraftTerminal(WeakRef<NewSessionLauncherPaneModel> self,
                                                                ProviderContainer& container,
                                                                std::shared_ptr<TerminalSessionController> controller,
                                                                std::string draftName, ProjectEntry entry) {
  const auto texts = self->texts_;
  const std::string promotedName = newPromotedTerminalName();
  std::exception_ptr failure;
  try {
    auto connection = controller->connection();
    std::shared_ptr<SshHandle> handle;
    if (connection) handle = co_await connection->readyHandle();
    // Thrown so that a missing connection takes the same path as a failed rename: one log entry
    // and one error bar.
    if (!handle) throw StateError(std::string(texts->sessionHostNotConnected()));
    if (!isDraftTerminalName(draftName)) throw StateError("not a draft terminal: " + draftName);
    // The rename must be done before the tab opens, because the tab attaches by the new name.
    // Renaming keeps the tmux session, so what runs in the shell goes on.
    co_await handle->run(shCommand(renameSessionCommand(draftName, promotedName)));
    if (!self) co_return;
    const auto directory = directoryOf(entry);
    OpenOrSelectOptions options;
    options.dir = directory;
    options.projectPath = directory;
    container.read(tabsProvider.notifier())
        ->openOrSelect(attachShellCommand(directory, promotedName), connection, entry.project.hostId, entry.project.id,
                       promotedName, promotedName, std::move(options));
    // The session now has another name, so the discovered list has to be read again.
    container.invalidate(discoveryProvider);
    controller->dispose();
    // The pane may have released this draft or begun another during the wait; its fields then no
    // longer describe this controller and must stay as they are. Resetting the name also keeps a
    // later release from sending a kill for the old one.
    if (self->draftTerminal_ == controller) {
      self->draftTerminal_.reset();
      self->draftTab_.reset();
      self->draftSessionName_.reset();
    }
  } catch (...) {
    failure = std::current_exception();
  }
  if (!failure) co_return;
  // Logged even when the pane is gone; the flag and the error bar are handled only while it
  // exists.
  logFailure(kTerminalLogArea, "turning the draft terminal into a terminal tab", failure);
  if (!self) co_return;
  // Lets promoteDraftTerminal pass its guard again.
  self->draftPromoted_ = false;
  AppSnackBars::showError(*container.read(snackBarSlotProvider), std::string(texts->sessionCouldNotStartTerminal()));
}

void NewSessionLauncherPaneModel::releaseDraftTerminal(bool kill) {
  // The members are emptied before dispose runs, so anything that calls back from there finds no
  // draft in the pane.
  auto controller = std::move(draftTerminal_);
  const auto name = std::move(draftSessionName_);
  const std::string hostId = std::move(draftHostId_);
  draftTerminal_.reset();
  draftTab_.reset();
  // Moving from an optional leaves it engaged with a moved-from string, so without this reset the
  // pane would still seem to have a session name.
  draftSessionName_.reset();
  draftHostId_.clear();
  if (controller) controller->dispose();
  // With `kill` false no kill command is sent. After a successful promotion there is no name, so
  // nothing is killed then either.
  if (!kill || !name) return;
  container_.invalidate(discoveryProvider);
  // Detached from the pane, so the kill still runs once the pane is gone.
  spawn(killDraftSession(container_.read(connectionManagerProvider), hostId, *name), "kill the draft terminal");
}

Task<void> NewSessionLauncherPaneModel::killDraftSession(std::shared_ptr<ConnectionManager> manager, std::string hostId,
                                                         std::string draftName) {
  // The last check before a destructive command: a name outside the draft pattern is left alone.
  if (!isDraftTerminalName(draftName)) co_return;
  try {
    auto connection = co_await manager->get(hostId);
    // Gives up without a log entry when there is no connection or the host is not connected within
    // the 35 seconds.
    if (!connection || !co_await connection->waitConnected(kKillConnectWait)) co_return;
    // The handle is fetched after the wait and may still be null, in which case nothing is sent.
    if (auto handle = connection->currentHandle()) co_await handle->run(shCommand(killSessionCommand(draftName)));
  } catch (const AppError& error) {
    // Nobody waits for the kill; a session left over is reaped as idle later.
    logFailure(kTerminalLogArea, "killing the draft terminal " + draftName, error.what());
  }
}

}  // namespace vessa
