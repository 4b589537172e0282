/*
 * Works out whether the missing-tmux banner shows, whether it offers an install, and how an
 * install's outcome is told. The model's listeners all lead to one refresh, which reads the
 * current state again instead of trusting the event. That refresh also keeps the handle behind the
 * offered button, and install takes it from there.
 */
#include "state/session_list/tmux_missing_banner.h"

#include "core/text/ascii_text.h"
#include "core/base/log.h"
#include "core/text/utf16.h"
#include "l10n/gen/app_localizations.h"
#include "services/connection/host_connection.h"
#include "services/ssh/ssh_handle.h"
#include "state/connection/connection_manager.h"
#include "state/discovery/project_discovery.h"
#include "state/host_sessions/tmux_installer_provider.h"

namespace vessa {

TmuxMissingBannerShape tmuxMissingBannerShape(bool missing, std::optional<ConnPhase> phase, bool openHandle, bool busy) {
  if (!missing) return {};
  // With tmux missing, a connected phase and an open handle, busy false gives a button and busy
  // true gives the spinner without one.
  return {.shown = true, .installOffered = !busy && phase == ConnPhase::connected && openHandle, .busy = busy};
}

std::string tmuxInstallFailureLine(std::string_view message) {
  const auto firstLine = trimAsciiSpace(message.substr(0, message.find('\n')));
  // The limit counts UTF-16 units, not bytes: a line of 120 passes whole, one of 130 becomes its
  // first 120 plus the ellipsis.
  if (utf16Length(firstLine) <= kTmuxInstallFailureLineLimit) return std::string(firstLine);
  return std::string(utf16Substring(firstLine, 0, kTmuxInstallFailureLineLimit)) + "…";
}

TmuxInstallReport tmuxInstallReport(const AppLocalizations& texts, const RemoteTmuxInstallResult& result) {
  if (std::holds_alternative<RemoteTmuxInstalled>(result)) {
    return {.kind = SnackBarKind::success, .message = std::string(texts.sessionTmuxInstalled())};
  }
  if (const auto* manual = std::get_if<RemoteTmuxNeedsManual>(&result)) {
    return {.kind = SnackBarKind::warning,
            .message = texts.sessionCommandCopiedRunHost(manual->command),
            .clipboardText = manual->command};
  }
  // Only the failed alternative is left here; std::get would throw for an outcome type not handled
  // above.
  return {.kind = SnackBarKind::error,
          .message = tmuxInstallFailureLine(std::get<RemoteTmuxInstallFailed>(result).message)};
}

TmuxMissingBannerModel::TmuxMissingBannerModel(ProviderContainer& container, std::string hostId, Changed changed)
    : container_(container), hostId_(std::move(hostId)), changed_(std::move(changed)) {
  missing_ = container_.listen(tmuxMissingHostsProvider, [this](const auto&, const auto&) { refresh(); });
  // A connection made after the banner was built is found when it is added.
  connectionsChanged_ = container_.read(connectionManagerProvider)->changes().addListener([this] { refresh(); });
  // Sets the first shape, since the state may already hold before a listener fires.
  refresh();
}

TmuxMissingBannerModel::~TmuxMissingBannerModel() = default;

void TmuxMissingBannerModel::follow(std::shared_ptr<HostConnection> connection) {
  if (connection == followed_) return;
  // The old connection's listener goes before its connection is replaced, so only the followed one
  // can trigger a refresh.
  stateChanged_ = {};
  followed_ = std::move(connection);
  if (followed_) stateChanged_ = followed_->state().addListener([this] { refresh(); });
}

void TmuxMissingBannerModel::refresh() {
  const bool missing = container_.read(tmuxMissingHostsProvider)->contains(hostId_);
  follow(container_.read(connectionManagerProvider)->peek(hostId_));
  std::optional<ConnPhase> phase;
  std::shared_ptr<SshHandle> handle;
  if (followed_) {
    phase = followed_->currentState().phase;
    handle = followed_->currentHandle();
    // A link that ended but is not yet replaced cannot carry an install.
    if (handle && handle->done().isCompleted()) handle = nullptr;
  }
  auto next = tmuxMissingBannerShape(missing, phase, handle != nullptr, busy_);
  // Stored before the comparison below: a replaced link can leave the shape equal, yet the button
  // must stand for the new handle.
  offeredHandle_ = next.installOffered ? handle : nullptr;
  if (next == shape_) return;
  shape_ = next;
  if (changed_) changed_();
}

bool TmuxMissingBannerModel::install(std::function<void(const RemoteTmuxInstallResult&)> done) {
  if (busy_ || !shape_.installOffered || !offeredHandle_) return false;
  busy_ = true;
  // Taken out before refresh(), which clears offeredHandle_ because a busy banner offers no
  // install.
  auto handle = std::move(offeredHandle_);
  refresh();
  auto installer = container_.read(tmuxInstallerProvider);
  auto running = installer->installTmuxRemote(std::move(handle)).start();
  running.onCompleteWith([this, weak = weak_.weakRef(), installer,
                          done = std::move(done)](const Future<RemoteTmuxInstallResult>& ended) {
    // Checked before any member is touched; when the model is gone, done is not called either.
    if (!weak) return;
    busy_ = false;
    refresh();
    // The installer turns its failures into outcomes; anything else is a fault worth a line.
    if (auto error = ended.error()) {
      logFailure("tmux install", "installer failed", error);
      // A fault reaches the caller as a failed outcome, so done has one kind of result to handle.
      if (done) done(remoteInstallFailure(describeError(error)));
      return;
    }
    if (done) done(ended.value());
  });
  return true;
}

}  // namespace vessa
