#pragma once

// The banner a project's session list shows while its host's last discovery
// found no tmux, with the install offered while the host is connected.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/providers/listenable.h"
#include "core/providers/provider_container.h"
#include "core/memory/weak_ref.h"
#include "domain/host_sessions/tmux_install.h"
#include "services/connection/conn_state.h"
#include "state/kit/overlays/snack_bars.h"

namespace vessa {

class AppLocalizations;
class HostConnection;
class SshHandle;

struct TmuxMissingBannerShape {
  bool shown = false;
  bool installOffered = false;
  // An install runs: a spinner in the button's place.
  bool busy = false;
  bool operator==(const TmuxMissingBannerShape&) const = default;
};

// `phase` is none without a connection; the button needs the connected phase
// and an open handle at that moment.
TmuxMissingBannerShape tmuxMissingBannerShape(bool missing, std::optional<ConnPhase> phase, bool openHandle, bool busy);

inline constexpr std::size_t kTmuxInstallFailureLineLimit = 120;
// The first line, trimmed; past the limit its first 120 characters and "…".
std::string tmuxInstallFailureLine(std::string_view message);

// How an install's outcome is told: a snack bar, after the text (when
// there is one) was put on the clipboard.
struct TmuxInstallReport {
  SnackBarKind kind = SnackBarKind::info;
  std::string message;
  std::optional<std::string> clipboardText;
  bool operator==(const TmuxInstallReport&) const = default;
};
TmuxInstallReport tmuxInstallReport(const AppLocalizations& texts, const RemoteTmuxInstallResult& result);

// The banner's state for one host: follows the missing set, the registry's
// connections and the host connection's state, and runs the install. Main
// loop only; an install that outlives the model finishes unreported.
class TmuxMissingBannerModel {
 public:
  using Changed = std::function<void()>;
  TmuxMissingBannerModel(ProviderContainer& container, std::string hostId, Changed changed);
  ~TmuxMissingBannerModel();
  TmuxMissingBannerModel(const TmuxMissingBannerModel&) = delete;
  TmuxMissingBannerModel& operator=(const TmuxMissingBannerModel&) = delete;

  const TmuxMissingBannerShape& shape() const { return shape_; }
  const std::string& hostId() const { return hostId_; }

  // Installs over the handle the offered button stood for; false (and
  // nothing runs) while no button is offered. `done` hears the outcome
  // after the busy flag is cleared, only while the model lives.
  bool install(std::function<void(const RemoteTmuxInstallResult&)> done);

 private:
  void refresh();
  void follow(std::shared_ptr<HostConnection> connection);

  ProviderContainer& container_;
  std::string hostId_;
  Changed changed_;
  TmuxMissingBannerShape shape_;
  bool busy_ = false;
  std::shared_ptr<HostConnection> followed_;
  std::shared_ptr<SshHandle> offeredHandle_;
  ProviderSubscription missing_;
  ListenerRegistration connectionsChanged_;
  ListenerRegistration stateChanged_;
  WeakRefFactory<TmuxMissingBannerModel> weak_{this};
};

}  // namespace vessa
