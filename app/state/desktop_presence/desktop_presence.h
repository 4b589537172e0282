#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "core/async/future.h"
#include "core/providers/providers.h"
#include "core/async/single_flight.h"
#include "core/async/task.h"
#include "engine/codec.h"
#include "engine/messenger.h"
#include "services/desktop_presence/desktop_presence_preferences.h"
#include "state/app_core/app_messenger.h"
#include "state/app_core/core_providers.h"
#include "state/kit/overlays/overlay_context.h"

namespace vessa {

class DesktopPresenceChannel;
class WindowManagerChannel;

// The texts desktop presence shows, in the user's language. The menu texts
// at the end belong to desktop menus this platform does not show.
struct DesktopPresenceCopy {
  std::string quitTitle;
  std::string quitDescription;
  std::string rememberChoice;
  std::string quitCompletely;
  std::string keepRunning;
  std::string closeTitle;
  std::string closeDescription;
  std::string closeKeepRunning;
  std::string checkSetup;
  std::string openApp;
  std::string openBrowser;
  std::string openFiles;
  std::string quitApp;
  std::string setupIncomplete;
  std::string showLastScreen;
  std::string startAtLogin;

  bool operator==(const DesktopPresenceCopy&) const = default;
  std::size_t hash() const;
};

// What one presence service is made for: the place its dialogs open and the
// texts they show. A new language is a new key, hence a new service.
struct DesktopPresenceKey {
  std::shared_ptr<OverlayContext> context;
  DesktopPresenceCopy copy;

  bool operator==(const DesktopPresenceKey&) const = default;
  std::size_t hash() const;
};

// Decides what closing or quitting the window does, explains it once,
// remembers the user's choices and keeps desktopWindowVisible current. The
// newest service is the current one: only it answers the executable. Main
// loop only.
class DesktopPresenceService : public std::enable_shared_from_this<DesktopPresenceService> {
 public:
  // Makes the service the current one and starts initialize().
  static std::shared_ptr<DesktopPresenceService> create(Ref ref, std::shared_ptr<OverlayContext> context,
                                                        DesktopPresenceCopy copy);
  ~DesktopPresenceService();
  DesktopPresenceService(const DesktopPresenceService&) = delete;
  DesktopPresenceService& operator=(const DesktopPresenceService&) = delete;

  // Loads the preferences; when still current, answers the executable and
  // asks whether the window is visible. Started once; later calls give the
  // same future.
  Future<void> initialize();
  // Leaves the channel alone unless this is still the current service.
  void dispose();

  Task<void> showMainWindow();
  Task<void> quit();
  // True when quitting may go ahead. One confirmation at a time: a call while
  // one is under way gets its answer.
  Future<bool> confirmQuit();
  // Saves and pushes the choice; a failed push reaches the caller only after
  // the readers of the preference and the host setup checks were refreshed.
  Task<void> setKeepInMenuBar(bool keep);

  const DesktopPresencePreferences& preferences() const { return preferences_; }

 private:
  DesktopPresenceService(Ref ref, std::shared_ptr<OverlayContext> context, DesktopPresenceCopy copy);

  bool isCurrent() const;
  Task<void> waitReady();
  Task<void> savePreferences(DesktopPresenceChanges changes);
  // The two-way choice both dialogs offer: quit completely, or stay.
  OverlayRequest dialog(std::string title, std::string description, const std::string& stayLabel) const;

  static Task<void> runInitialize(std::shared_ptr<DesktopPresenceService> self);
  static Task<engine::Value> handlePlatformCall(std::weak_ptr<DesktopPresenceService> weak, engine::MethodCall call);
  static Task<std::string> handleLinuxCloseRequest(std::shared_ptr<DesktopPresenceService> self);
  static Task<void> explainLinuxClose(std::shared_ptr<DesktopPresenceService> self);
  static Task<bool> runConfirmQuit(std::shared_ptr<DesktopPresenceService> self);

  Ref ref_;
  std::shared_ptr<OverlayContext> context_;
  DesktopPresenceCopy copy_;
  DesktopPresencePreferences preferences_;
  std::shared_ptr<PreferenceStore> store_;
  std::unique_ptr<DesktopPresenceChannel> presence_;
  std::unique_ptr<WindowManagerChannel> windowManager_;
  std::optional<Future<void>> ready_;
  SingleFlight<std::monostate, bool> confirmations_;
};

// The service created last that was not disposed since; none before the
// frame made one.
std::shared_ptr<DesktopPresenceService> currentDesktopPresenceService();

// One service per (context, texts); the frame's service host watches the
// member for its current texts, and the service goes with the member. A
// member built before the engine started fails for good: retrying cannot
// start it.
extern const ProviderFamily<Provider<const std::monostate>, DesktopPresenceKey> desktopPresenceProvider;

// The stored keep-in-menu-bar choice.
extern const FutureProvider<bool> keepInMenuBarProvider;

// The setup assistant's keep-in-menu-bar switch. It goes through the current
// presence service when there is one, so the service's copy of the
// preferences stays right; otherwise it does the same steps on the store.
class KeepInMenuBarController {
 public:
  explicit KeepInMenuBarController(Ref ref) : ref_(std::move(ref)) {}
  Task<void> setKeepInMenuBar(bool keep);

 private:
  Ref ref_;
};

extern const Provider<KeepInMenuBarController> keepInMenuBarControllerProvider;

// Start at login. This platform's executable has no login items, so both
// directions fail with NotImplementedError.
class LoginItemController {
 public:
  explicit LoginItemController(std::shared_ptr<engine::BinaryMessenger> messenger)
      : messenger_(std::move(messenger)) {}
  Task<void> setEnabled(bool enabled) const;

 private:
  std::shared_ptr<engine::BinaryMessenger> messenger_;
};

extern const Provider<const LoginItemController> loginItemControllerProvider;

// Asks the executable to start the application again (the setup assistant's
// permissions step); this platform's executable does not implement it.
Task<void> relaunchDesktopApp(std::shared_ptr<engine::BinaryMessenger> messenger);

}  // namespace vessa
