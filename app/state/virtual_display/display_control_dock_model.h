#pragma once

// What the display's control dock shows, from plain inputs: which buttons,
// their glyphs and tooltips, the source chip's label and width limits, the
// window-closing question, the sound button and sheet, and the
// behaviour its views share (the tooltip shown after a press, the remote
// flag toggles).

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/async/clock.h"
#include "core/async/future.h"
#include "core/async/task.h"
#include "core/providers/listenable.h"
#include "domain/settings/display_window_preferences.h"
#include "domain/virtual_display/mac_app_catalogue.h"
#include "domain/virtual_display/mac_app_icons.h"
#include "domain/virtual_display/vd_catalogue.h"
#include "domain/virtual_display/vd_source_preference.h"
#include "state/kit/kit_icon.h"

namespace vessa {

class AppLocalizations;

// In the order the dock shows them, after the source chip.
enum class DisplayDockControl {
  keyboard,
  twoFinger,
  restart,
  quickAccess,
  coverScreen,
  sound,
  fullScreen,
  theatre,
  close,
};

struct DisplayDockInputs {
  double width = 0;       // the width the dock may take
  bool compact = false;   // the bar under the floating window
  bool fullScreen = false;
  bool theatre = false;
  bool keyboardVisible = false;
  DisplayTwoFingerMode twoFingerMode = DisplayTwoFingerMode::viewport;
  // The host can be restarted and reconnected from here.
  bool restartOffered = false;
  bool quickAccessEnabled = false;
  bool coverScreenEnabled = false;
  std::string hostId;
  std::string hostName;
  std::optional<std::string> selectedProjectHostId;  // none: no project selected
  // From the session.
  bool primaryOnly = false;
  std::vector<VdDisplay> displays;
  std::vector<VdApplication> applications;
  std::optional<std::int64_t> selectedWindowId;
  std::optional<std::string> createMode;
  bool audioAvailable = false;
  bool audioEnabled = true;
  bool audioPlaying = false;
  // The host's stored source choice.
  VdSourcePreference preference;
};

struct DisplayDockButton {
  DisplayDockControl control = DisplayDockControl::close;
  KitIcon icon = KitIcon::close;
  std::string tooltip;
  bool selected = false;
  // After a press the tooltip shows the new state for a while.
  bool announceOnTap = false;
  // Drawn faint: the state is on its way.
  bool dimmed = false;
  // 0 outlined, 1 filled; none: filled while selected.
  std::optional<double> fill;
  // The glyph turns round in right-to-left layouts.
  bool mirrored = false;

  double iconFill() const { return fill.value_or(selected ? 1.0 : 0.0); }
  bool operator==(const DisplayDockButton&) const = default;
};

enum class DisplaySourceKind { display, virtualDisplay, application };

// The question before closing one of the shown application's windows.
struct DisplayCloseWindowDialog {
  std::int64_t windowId = 0;
  std::string title;
  std::optional<std::string> description;
  std::string confirmLabel;
  bool operator==(const DisplayCloseWindowDialog&) const = default;
};

struct DisplaySourceChip {
  DisplaySourceKind kind = DisplaySourceKind::display;
  KitIcon icon = KitIcon::desktopWindows;
  std::string label;
  std::string tooltip;
  bool hideLabel = false;
  double widthLimit = 0;
  double labelWidthLimit = 0;
  bool opensPicker = true;  // false: the host only offers its primary display
  // Set when a window of the shown application is selected: a long press
  // asks this before closing it.
  std::optional<DisplayCloseWindowDialog> closeWindow;
  bool operator==(const DisplaySourceChip&) const = default;
};

struct DisplayDockView {
  double slotWidth = 36;
  int slots = 0;
  double minHeight = 36;
  DisplaySourceChip chip;
  std::vector<DisplayDockButton> buttons;  // after the chip, left to right
};

DisplayDockView displayDockView(const DisplayDockInputs& inputs, const AppLocalizations& texts);

// "Virtual · 3:2" and the like.
std::string displayVirtualLabel(VdVirtualAspect aspect, const AppLocalizations& texts);

// The application's name, else the bundle id, else "Application"; with the
// window's title after it when the application has two windows or more.
std::string displayAppSourceLabel(const VdApplication* application, const VdWindow* window,
                                  const std::optional<std::string>& bundleId, const AppLocalizations& texts);

DisplayCloseWindowDialog displayCloseWindowDialog(const VdApplication* application, const VdWindow& window,
                                                  const AppLocalizations& texts);

// The icon the chip shows for an application source, and a path whose icon
// is worth asking the host for first.
struct DisplayChipIcon {
  std::optional<MacAppIconBytes> bytes;
  std::optional<std::string> fetchPath;
};
// `installed` is none while the host's application list is not loaded.
DisplayChipIcon displayChipIcon(const VdSourcePreference& preference, const VdApplication* application,
                                const MacAppIconMap& icons, const std::vector<MacAppInfo>* installed);
// The application the preference names among the session's, if any.
const VdApplication* displayPreferredApplication(const VdSourcePreference& preference,
                                                 const std::vector<VdApplication>& applications);

// The sound button of the dock: shown only with `audioAvailable`.
DisplayDockButton displaySoundButton(bool audioEnabled, bool audioPlaying, const AppLocalizations& texts);

// Whether the computer plays the sound too.
bool displayComputerPlaysSound(bool audioPlaying, bool hostAudioMuted, bool muteHostAudio);

// The computer-sound flag of one opening of the sound sheet, following the
// three observables it is made from until it goes.
class ComputerSoundState {
 public:
  ComputerSoundState(ValueNotifier<bool>& audioPlaying, ValueNotifier<bool>& hostAudioMuted,
                     ValueNotifier<bool>& muteHostAudio);
  ~ComputerSoundState();
  ComputerSoundState(const ComputerSoundState&) = delete;
  ComputerSoundState& operator=(const ComputerSoundState&) = delete;

  ValueNotifier<bool> value{true};

 private:
  void recompute();
  ValueNotifier<bool>& audioPlaying_;
  ValueNotifier<bool>& hostAudioMuted_;
  ValueNotifier<bool>& muteHostAudio_;
  std::vector<ListenerRegistration> listeners_;
};

// One row of a sheet with a trailing switch.
struct SheetSwitchRow {
  std::string title;
  std::string subtitle;
  bool value = false;
  bool enabled = true;
};

struct DisplaySoundSheetView {
  std::string title;
  SheetSwitchRow playHere;
  SheetSwitchRow keepOnComputer;
};

DisplaySoundSheetView displaySoundSheetView(bool audioWanted, bool hostMuteSupported, bool computerSound,
                                            const AppLocalizations& texts);

// The display window record with one audio flag changed; the defaults
// stand in when none is stored.
DisplayWindowPrefs displayWindowWithAudio(const std::optional<DisplayWindowPrefs>& stored,
                                          std::optional<bool> audioEnabled, std::optional<bool> muteHostAudio);

// A press of a button that tells its new state: once the frame after the
// press is drawn the tooltip shows, and 6 s later it goes. Each press starts
// the 6 s again. Going away cancels the timer.
class DockTooltipAnnouncer {
 public:
  static constexpr Duration kShownFor = seconds(6);

  struct Hooks {
    // Runs a step once the current frame is drawn; none: at once.
    std::function<void(std::function<void()>)> afterFrame;
    // Whether the button is still on screen.
    std::function<bool()> shown;
    std::function<void()> showTooltip;
    // Takes the tooltip down by giving the button a fresh key.
    std::function<void()> renewTooltip;
  };

  DockTooltipAnnouncer(Clock& clock, Hooks hooks);
  ~DockTooltipAnnouncer();
  DockTooltipAnnouncer(const DockTooltipAnnouncer&) = delete;
  DockTooltipAnnouncer& operator=(const DockTooltipAnnouncer&) = delete;

  void pressed();
  bool timerRunning() const { return timer_ != 0; }

 private:
  void announce();

  Clock& clock_;
  Hooks hooks_;
  TimerId timer_ = 0;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// Quick access or the screen cover: asks the host for the opposite of what
// is shown and changes the remembered flag only once the request reached the
// stream; otherwise warns "Not connected to the Mac. Reconnecting…".
struct DisplayRemoteToggle {
  bool current = false;
  std::function<Future<bool>(bool)> request;
  // Whether the dock is still shown when the answer comes.
  std::function<bool()> shown;
  std::function<void()> flip;
  std::function<void(std::string)> warn;
};
Task<void> runDisplayRemoteToggle(DisplayRemoteToggle toggle, std::shared_ptr<const AppLocalizations> texts);

}  // namespace vessa
