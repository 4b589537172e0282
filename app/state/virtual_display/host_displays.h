#pragma once

// What the viewing device knows of each host's screens: the displays and
// their flags, the applications with their windows, and the per-host slots
// through which the frame and the picker talk to an open display screen.
// Filled by a running viewer session, or by a short probe connection of its
// own when none runs; a second short connection closes one window.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/async/clock.h"
#include "core/async/task.h"
#include "core/base/errors.h"
#include "core/providers/providers.h"
#include "domain/virtual_display/vd_catalogue.h"

namespace vessa {

class AppLocalizations;

// Why closing a window failed, in the language of `texts`: the close's own
// messages from the catalogue, the host's message as it came.
std::string windowCloseFailureText(const AppLocalizations& texts, const std::exception_ptr& failure);

class SshHandle;

// A probe or close that did not work out; the message is the text shown.
VESSA_DECLARE_ERROR(VdCatalogueError, "vd-catalogue", "Display catalogue")

// How the catalogue reaches a host's display service: the host's ready
// handle within a limit (none when not connected), and the port as seen
// from the host.
struct VdCatalogueReach {
  std::function<Task<std::shared_ptr<SshHandle>>(std::string hostId, Duration limit)> readyHandle;
  std::function<int()> port;
};
// The connection manager's handles and the configured display port.
extern const Provider<const VdCatalogueReach> vdCatalogueReachProvider;

// The last state seen per host, for the whole application: a view that
// watches a host again shows it at once.
struct VdDisplayCache {
  std::map<std::string, VdHostDisplayState> states;
};
extern const Provider<VdDisplayCache> vdDisplayCacheProvider;

// One display connection of its own to the host (it replaces any display
// session open there), within one 10 s budget: hello, then the displays.
Task<VdDisplaysReading> probeVdHostDisplays(const VdCatalogueReach& reach, std::string hostId);

class HostDisplaysNotifier : public AsyncNotifier<VdHostDisplayState> {
 public:
  explicit HostDisplaysNotifier(std::string hostId) : hostId_(std::move(hostId)) {}
  Task<VdHostDisplayState> build() override;

  // From a running session: cached always, published (and the windows
  // handed on) only while the provider lives.
  void setFromSession(VdHostDisplayState state, std::vector<VdApplication> applications);
  // Never fails; a failure becomes the error state unless data is shown.
  Task<void> probe();

 private:
  std::string hostId_;
  ProviderContainer* container_ = nullptr;
  // A session's report that came before the first build.
  std::optional<std::pair<VdHostDisplayState, std::vector<VdApplication>>> early_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
extern const ProviderFamily<AsyncNotifierProvider<HostDisplaysNotifier>, std::string> hostDisplaysProvider;

class HostWindowsNotifier : public Notifier<std::vector<VdApplication>> {
 public:
  explicit HostWindowsNotifier(std::string hostId) : hostId_(std::move(hostId)) {}
  std::vector<VdApplication> build() override;

  // Ignored when only window counts or sizes differ.
  void set(std::vector<VdApplication> applications);
  void forget(std::int64_t windowId);
  // Completes once the window is known closed (the host said so, or its
  // list no longer has it); VdCatalogueError otherwise.
  // Fails with an English message; `windowCloseFailureText` words it.
  Task<void> closeWindow(std::int64_t windowId);

 private:
  std::string hostId_;
  ProviderContainer* container_ = nullptr;
};
extern const ProviderFamily<NotifierProvider<HostWindowsNotifier>, std::string> hostWindowsProvider;

// A window the picker asked the open display screen to close, or none.
class PendingWindowCloseNotifier : public Notifier<std::optional<std::int64_t>> {
 public:
  std::optional<std::int64_t> build() override { return std::nullopt; }
  void set(std::optional<std::int64_t> windowId) { setState(windowId); }
};
extern const ProviderFamily<NotifierProvider<PendingWindowCloseNotifier>, std::string> pendingWindowCloseProvider;

}  // namespace vessa
