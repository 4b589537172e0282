#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/async/future.h"
#include "core/providers/provider_container.h"
#include "core/async/task.h"
#include "core/memory/weak_ref.h"
#include "domain/display_window/display_window_geometry.h"
#include "domain/display_window/display_window_state.h"
#include "domain/hosts/host_config.h"
#include "domain/virtual_display/vd_source_preference.h"

namespace vessa {

class HostConnection;

struct DisplayWindowDeps {
  ProviderContainer& container;
  // Local verification of the user; without one nothing is verified, so a
  // quick-access display never starts unasked.
  std::function<Future<bool>()> authenticateLocal;
  // Verification failed while the window was still there.
  std::function<void()> verificationFailed;
  // The state changed; the view redraws.
  std::function<void()> changed;
};

// The frame's floating display window: which host's screen is open, how it
// sits, and what is stored so it comes back after a restart. Every
// operation runs on the main loop; those that wait check afterwards that
// the window's owner is still there.
class DisplayWindow {
 public:
  explicit DisplayWindow(DisplayWindowDeps deps);
  ~DisplayWindow();
  DisplayWindow(const DisplayWindow&) = delete;
  DisplayWindow& operator=(const DisplayWindow&) = delete;

  const DisplayWindowState& state() const { return state_; }
  // The open host's connection; none while closed.
  const std::shared_ptr<HostConnection>& connection() const { return connection_; }

  // Not opened when the connection cannot be made or a quick-access display
  // is not verified.
  Task<void> openForHost(std::string hostId, bool deferStart = false);
  Task<void> showCurrent(std::string hostId);
  Task<void> openForVirtual(std::string hostId, std::optional<VdVirtualAspect> aspect);
  Task<void> openForDisplay(std::string hostId, std::int64_t displayId);
  // None mirrors the primary display.
  Task<void> openForDisplay(std::string hostId, std::optional<std::int64_t> displayId);
  Task<void> openForApp(std::string hostId, std::string bundleId, std::optional<std::int64_t> windowId);
  void close();
  // Starts a deferred session, verifying first when quick access is on.
  Task<void> ensureStarted();
  Task<bool> confirmStartDeferred();
  // At start, once the host list is known: reopens the last host's window
  // deferred, or forgets a host that is gone. Runs once.
  Task<void> maybeRestore(std::vector<HostConfig> hosts);
  Task<void> reopenLast();

  void toggleFullScreen();
  void toggleTheatre();
  void toggleTwoFingerMode();
  void toggleQuickAccess();
  void toggleCoverScreen();
  void forceCoverScreenOff();
  void remoteStatesSynced(bool quickAccess, bool coverScreen);
  void aspectReported(double aspect);
  // The screen persists when its own drag ends.
  void controlsAlignmentChanged(DisplayControlsAlignment alignment);
  void keyboardVisibility(bool visible);
  void persist(bool closing = false);

  // The gestures of the window's handles, in the frame area's units.
  void move(const DisplayArea& area, double dx, double dy);
  void endMove(const DisplayArea& area);
  void resize(const DisplayArea& area, DisplayCorner corner, double dx, double dy);
  void endResize();

 private:
  void apply(DisplayWindowState next);
  void apply(const DisplayWindowStep& step);
  void signalWake(const std::string& hostId);
  Task<void> chooseSource(std::string hostId);

  DisplayWindowDeps deps_;
  DisplayWindowState state_;
  std::shared_ptr<HostConnection> connection_;
  WeakRefFactory<DisplayWindow> weak_{this};
};

}  // namespace vessa
