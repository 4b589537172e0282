#pragma once

// The display screen apart from its widgets: owns the viewer session for the
// screen's whole life, turns the session's side notices into notes, follows
// the host's source, window and wake requests, and decides which controls
// the screen shows. Main loop only.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/async/future.h"
#include "core/memory/weak_ref.h"
#include "core/providers/app_lifecycle.h"
#include "core/providers/listenable.h"
#include "core/providers/provider_container.h"
#include "domain/display_window/display_window_state.h"
#include "state/virtual_display/virtual_display_session.h"

namespace vessa {

class AppLocalizations;
class HostConnection;

// What the floating window tells the screen, keyed by the host so that the
// screen keeps its session across mode changes.
struct VirtualDisplayScreenInputs {
  std::string hostId;
  std::shared_ptr<HostConnection> connection;
  bool startDeferred = false;
  bool fullScreen = false;
  bool theatre = false;
  DisplayTwoFingerMode twoFingerMode = DisplayTwoFingerMode::viewport;
  bool quickAccess = false;
  bool coverScreen = false;
  DisplayControlsAlignment controlsAlignment;
  // Asked before a deferred start the user triggers; none: no question.
  std::function<Future<bool>()> startConfirmation;
};

struct VirtualDisplayScreenCallbacks {
  std::function<void(double)> aspectReported;
  std::function<void()> toggleFullScreen;
  std::function<void()> toggleTheatre;
  std::function<void()> toggleTwoFingerMode;
  std::function<void()> toggleQuickAccess;
  std::function<void()> toggleCoverScreen;
  std::function<void()> coverScreenForcedOff;
  std::function<void(bool quickAccess, bool coverScreen)> remoteStatesSynced;
  std::function<void()> close;
  std::function<void()> openAppsSheet;
  std::function<void(double dx, double dy)> move;
  std::function<void()> moveEnded;
  std::function<void(bool)> keyboardVisibility;
  std::function<void(DisplayControlsAlignment)> controlsAlignmentChanged;
  std::function<void()> persist;
};

// The controls the screen shows around the picture; the picture, its state
// overlay and the hidden text field are always there.
struct VirtualDisplayScreenParts {
  // Full screen without any keyboard: the dock floats over the picture.
  bool floatingPill = false;
  // Windowed without the on-screen keyboard: the dock under the picture.
  bool windowedStrip = false;
  // Full screen with the on-screen keyboard: the dock bar and the keyboard.
  bool keyboardBar = false;
  // The hidden text field takes typing unless the on-screen keyboard is open.
  bool imeEnabled = true;
  bool operator==(const VirtualDisplayScreenParts&) const = default;
};

struct VirtualDisplayScreenDeps {
  ProviderContainer& container;
  std::shared_ptr<const AppLocalizations> texts;
  std::function<void(std::string)> warn;
  std::function<void(std::string)> confirm;
  // Runs a step once the next frame is drawn; none: at once.
  std::function<void(std::function<void()>)> afterFrame;
  // The screen's own flags changed, so its controls change.
  std::function<void()> changed;
  // The session's decoder; none: the native decoder over appMessengerProvider.
  std::unique_ptr<VdVideoDecoderPort> decoder;
  VirtualDisplaySessionOptions sessionOptions;
};

// The audio failure note: the base text, then the trimmed message with its
// first letter capitalised and a closing full stop.
std::string displayAudioErrorText(const AppLocalizations& texts, const std::string& message);
std::string displayInputErrorText(const AppLocalizations& texts, const std::string& code);
// Where a drag of (dx, dy) in an area of width x height leaves the pill.
DisplayControlsAlignment draggedControlsAlignment(DisplayControlsAlignment from, double dx, double dy, double width,
                                                  double height);

class VirtualDisplayScreenModel {
 public:
  // Creates and starts the session for `inputs.connection`.
  VirtualDisplayScreenModel(VirtualDisplayScreenDeps deps, VirtualDisplayScreenInputs inputs,
                            VirtualDisplayScreenCallbacks callbacks);
  ~VirtualDisplayScreenModel();
  VirtualDisplayScreenModel(const VirtualDisplayScreenModel&) = delete;
  VirtualDisplayScreenModel& operator=(const VirtualDisplayScreenModel&) = delete;

  // A rebuild by the frame: same host, same session.
  void setInputs(VirtualDisplayScreenInputs inputs, VirtualDisplayScreenCallbacks callbacks);
  const VirtualDisplayScreenInputs& inputs() const { return inputs_; }
  const VirtualDisplayScreenCallbacks& callbacks() const { return callbacks_; }
  const std::shared_ptr<VirtualDisplaySession>& session() const { return session_; }
  std::string hostName() const;

  bool keyboardVisible() const { return keyboardVisible_; }
  bool systemImeVisible() const { return systemImeVisible_; }
  VirtualDisplayScreenParts parts() const;

  // The dock's keyboard button.
  void toggleKeyboard();
  // "Show screen": asks the confirmation first when the frame gave one.
  Future<void> startDeferred();
  // The hidden text field took or released the keyboard.
  void systemImeVisibilityChanged(bool visible);
  void lifecycleChanged(AppLifecycleState state);
  // What the screen last reported of the application; none before any.
  std::optional<AppLifecycleState> lifecycle() const { return lifecycle_; }
  void pillDragged(double dx, double dy, double areaWidth, double areaHeight);
  void pillDragEnded();

  // Stops listening and disposes the session; the destructor does it too.
  void dispose();
  bool disposed() const { return disposed_; }

 private:
  static Task<void> runStartDeferred(WeakRef<VirtualDisplayScreenModel> weak,
                                     std::function<Future<bool>()> confirmation);
  void createSession(std::unique_ptr<VdVideoDecoderPort> decoder, VirtualDisplaySessionOptions options);
  void listenToSession();
  void listenToHost();
  void reportKeyboardVisibility();
  void onInputError();
  void onAudioError();
  void onWakeResult();
  void onDisplaySizeChanged();
  void onLocalTakeover();
  void onRemoteStatesChanged();
  void onDisplaysChanged();
  void warn(std::string text);

  ProviderContainer& container_;
  std::shared_ptr<const AppLocalizations> texts_;
  std::function<void(std::string)> warn_;
  std::function<void(std::string)> confirm_;
  std::function<void(std::function<void()>)> afterFrame_;
  std::function<void()> changed_;
  VirtualDisplayScreenInputs inputs_;
  VirtualDisplayScreenCallbacks callbacks_;
  std::shared_ptr<VirtualDisplaySession> session_;
  bool keyboardVisible_ = false;
  bool systemImeVisible_ = false;
  bool disposed_ = false;
  std::optional<AppLifecycleState> lifecycle_;
  std::vector<ListenerRegistration> sessionListeners_;
  std::vector<ProviderSubscription> hostListeners_;
  WeakRefFactory<VirtualDisplayScreenModel> weak_{this};
};

}  // namespace vessa
