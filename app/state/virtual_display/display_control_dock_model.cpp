/*
 * Turns a plain snapshot of dock state into what the dock draws, and holds the small pieces of
 * behaviour around it. displayDockView builds the buttons in order, then has dockSourceChip name
 * the source and sizes that chip from the width left over. The view functions keep no state and
 * return values of their own. ComputerSoundState, DockTooltipAnnouncer and runDisplayRemoteToggle
 * do live across time, so each has to cope with callbacks or answers that come late.
 */
#include "state/virtual_display/display_control_dock_model.h"

#include <algorithm>

#include "l10n/gen/app_localizations.h"

namespace vessa {
namespace {

// The result points into the application's own window list, so it is good only as long as that
// list is neither changed nor destroyed. A missing application, a missing id and an unknown id all
// give null.
const VdWindow* windowWithId(const VdApplication* application, const std::optional<std::int64_t>& id) {
  if (!application || !id) return nullptr;
  for (const auto& candidate : application->windows) {
    if (candidate.id == *id) return &candidate;
  }
  return nullptr;
}

// The cases are tried in order of strength: a host limited to its primary display overrides the
// stored preference, then come application, virtual display and plain display. An "app" preference
// whose session was created as "mirror" is neither of the middle two, so it is labelled from
// displayId like any mirrored display.
DisplaySourceChip dockSourceChip(const DisplayDockInputs& in, const AppLocalizations& texts) {
  DisplaySourceChip chip;
  const auto& pref = in.preference;
  const bool primaryOnly = in.primaryOnly;
  const bool isVirtual = !primaryOnly && pref.mode == "virtual";
  // A session that fell back to mirroring shows the display it mirrors.
  const bool isApp = !primaryOnly && pref.mode == "app" && in.createMode != std::optional<std::string>("mirror");
  // Both stay null unless the source is an application, and window is found only through
  // application. A non-null window therefore implies a non-null application, and only then does
  // the chip carry a close question.
  const VdWindow* window = nullptr;
  const VdApplication* application = nullptr;
  if (primaryOnly) {
    chip.label = std::string(texts.appsPrimary());
  } else if (isApp) {
    chip.kind = DisplaySourceKind::application;
    chip.icon = KitIcon::apps;
    application = displayPreferredApplication(pref, in.applications);
    window = windowWithId(application, in.selectedWindowId);
    chip.label = displayAppSourceLabel(application, window, pref.bundleId, texts);
  } else if (isVirtual) {
    chip.kind = DisplaySourceKind::virtualDisplay;
    chip.icon = KitIcon::aspectRatio;
    chip.label = displayVirtualLabel(pref.virtualAspect, texts);
  } else if (!pref.displayId) {
    chip.label = std::string(texts.appsPrimary());
  } else {
    // The general label stays if the preferred id is not among the session's displays, for example
    // while that list is empty.
    chip.label = std::string(texts.displayDisplay());
    for (const auto& display : in.displays) {
      if (display.id == *pref.displayId) {
        chip.label = display.name;
        break;
      }
    }
  }
  // With no project selected there is nothing to differ from, so the host is left out. The prefix
  // is added before the tooltips below are made, because two of them quote the finished label.
  const bool otherHost = !in.hostName.empty() && in.selectedProjectHostId && *in.selectedProjectHostId != in.hostId;
  // The host's name leads: "<host> · <source>".
  if (otherHost) chip.label = texts.displaySourceOnHost(in.hostName, chip.label);
  if (primaryOnly) {
    chip.tooltip = std::string(texts.displayDisplaySourcePrimarySign());
    chip.opensPicker = false;
  } else if (window) {
    chip.tooltip = texts.displayDisplaySourceSelectChoose2(chip.label);
    chip.closeWindow = displayCloseWindowDialog(application, *window, texts);
  } else {
    chip.tooltip = texts.displayDisplaySourceSelectChoose(chip.label);
  }
  return chip;
}

}  // namespace

std::string displayVirtualLabel(VdVirtualAspect aspect, const AppLocalizations& texts) {
  return texts.displayVirtual(vdVirtualAspectLabel(aspect));
}

// Returns a pointer into the caller's vector, so the vector has to outlive its use. The first
// entry with the bundle id wins.
const VdApplication* displayPreferredApplication(const VdSourcePreference& preference,
                                                 const std::vector<VdApplication>& applications) {
  if (!preference.bundleId) return nullptr;
  for (const auto& candidate : applications) {
    if (candidate.bundleId == *preference.bundleId) return &candidate;
  }
  return nullptr;
}

std::string displayAppSourceLabel(const VdApplication* application, const VdWindow* window,
                                  const std::optional<std::string>& bundleId, const AppLocalizations& texts) {
  std::string base;
  if (application && !application->name.empty()) {
    base = application->name;
  } else if (bundleId && !bundleId->empty()) {
    base = *bundleId;
  } else {
    base = std::string(texts.displayApplication());
  }
  // The title only serves to tell windows apart: "Notes" with one window stays "Notes", while with
  // two it becomes "Notes · Groceries". An untitled window adds nothing, which avoids a dangling
  // separator.
  if (application && application->windows.size() >= 2 && window && !window->title.empty()) {
    return base + " · " + window->title;
  }
  return base;
}

DisplayCloseWindowDialog displayCloseWindowDialog(const VdApplication* application, const VdWindow& window,
                                                  const AppLocalizations& texts) {
  DisplayCloseWindowDialog dialog;
  dialog.windowId = window.id;
  dialog.confirmLabel = std::string(texts.appsCloseWindow());
  const std::string appName = application ? application->name : std::string();
  // The title falls back from window to application to the button's own text, so the dialog has a
  // heading even when both names are empty. The application is repeated below only if it adds
  // something: window "Draft" of "Mail" gives title "Draft" and description "Mail", while an
  // untitled window gives just "Mail".
  dialog.title = !window.title.empty() ? window.title : !appName.empty() ? appName : dialog.confirmLabel;
  if (!appName.empty() && appName != dialog.title) dialog.description = appName;
  return dialog;
}

// Looks icons up by path, first the running application's, then those of installed entries with
// the same bundle id. Without a bundle id the result is empty.
DisplayChipIcon displayChipIcon(const VdSourcePreference& preference, const VdApplication* application,
                                const MacAppIconMap& icons, const std::vector<MacAppInfo>* installed) {
  DisplayChipIcon icon;
  if (!preference.bundleId || preference.bundleId->empty()) return icon;
  if (application && !application->path.empty()) {
    if (const auto found = icons.find(application->path); found != icons.end()) {
      icon.bytes = found->second;
      return icon;
    }
    // A miss does not end the search. The path is noted for fetching, and an installed copy at
    // another path may still supply bytes meanwhile, so a result can hold both.
    icon.fetchPath = application->path;
  }
  if (installed && !icons.empty()) {
    for (const auto& app : *installed) {
      if (app.bundleId != preference.bundleId) continue;
      // An entry without a cached icon is passed over instead of ending the loop, since a later
      // one may share the bundle id.
      if (const auto found = icons.find(app.path); found != icons.end()) {
        icon.bytes = found->second;
        return icon;
      }
    }
  }
  return icon;
}

// Muted is tested first, so audioPlaying has no say while sound is off. Enabled but not yet
// playing is the in-between state, drawn faint with the same glyph as playing.
DisplayDockButton displaySoundButton(bool audioEnabled, bool audioPlaying, const AppLocalizations& texts) {
  DisplayDockButton button;
  button.control = DisplayDockControl::sound;
  button.announceOnTap = true;
  button.mirrored = true;
  if (!audioEnabled) {
    button.icon = KitIcon::volumeOff;
    button.tooltip = std::string(texts.displaySoundMutedSelectOn());
  } else if (audioPlaying) {
    button.icon = KitIcon::volumeUp;
    button.tooltip = std::string(texts.displaySoundOnSelectMute());
  } else {
    button.icon = KitIcon::volumeUp;
    button.dimmed = true;
    button.tooltip = std::string(texts.displaySoundStartingSelectMute());
  }
  return button;
}

// The order of the push_back calls is the order on screen. Full screen adds the restart, quick
// access and cover buttons and drops theatre.
DisplayDockView displayDockView(const DisplayDockInputs& in, const AppLocalizations& texts) {
  DisplayDockView view;
  view.slotWidth = in.compact ? 36 : 48;
  view.minHeight = in.compact ? 36 : 48;
  auto& buttons = view.buttons;
  buttons.push_back({.control = DisplayDockControl::keyboard,
                     .icon = in.keyboardVisible ? KitIcon::keyboardArrowDown : KitIcon::keyboard,
                     .tooltip = std::string(in.keyboardVisible ? texts.displayKeyboardShownSelectHide()
                                                               : texts.displayKeyboardHiddenSelectShow()),
                     .selected = in.keyboardVisible});
  const bool touch = in.twoFingerMode == DisplayTwoFingerMode::remote;
  buttons.push_back({.control = DisplayDockControl::twoFinger,
                     .icon = touch ? KitIcon::touchApp : KitIcon::panTool,
                     .tooltip = std::string(touch ? texts.displayTouchModeUseTwo() : texts.displayPanModeUseTwo()),
                     .announceOnTap = true});
  if (in.fullScreen) {
    if (in.restartOffered) {
      buttons.push_back({.control = DisplayDockControl::restart,
                         .icon = KitIcon::restartAlt,
                         .tooltip = std::string(texts.displayRestartMacReconnect())});
    }
    buttons.push_back({.control = DisplayDockControl::quickAccess,
                       .icon = in.quickAccessEnabled ? KitIcon::fingerprint : KitIcon::noEncryption,
                       .tooltip = std::string(in.quickAccessEnabled ? texts.displayBiometricQuickAccessDevice()
                                                                    : texts.displayBiometricQuickAccessOff()),
                       .announceOnTap = true});
    // The cover button is never marked selected, so its on state has to be given through fill;
    // without it iconFill would return 0 in both states.
    buttons.push_back({.control = DisplayDockControl::coverScreen,
                       .icon = KitIcon::lock,
                       .tooltip = std::string(in.coverScreenEnabled ? texts.displayScreenCoverMacScreen()
                                                                    : texts.displayScreenCoverOffMac()),
                       .announceOnTap = true,
                       .fill = in.coverScreenEnabled ? 1.0 : 0.0});
  }
  if (in.audioAvailable) buttons.push_back(displaySoundButton(in.audioEnabled, in.audioPlaying, texts));
  buttons.push_back({.control = DisplayDockControl::fullScreen,
                     .icon = in.fullScreen ? KitIcon::fullscreenExit : KitIcon::openInFull,
                     .tooltip = std::string(in.fullScreen ? texts.displayFullScreenModeSelect()
                                                          : texts.displayFullScreenModeOff())});
  if (!in.fullScreen) {
    buttons.push_back({.control = DisplayDockControl::theatre,
                       .icon = KitIcon::fitScreen,
                       .tooltip = std::string(in.theatre ? texts.displayTheatreModeSelectExit()
                                                         : texts.displayTheatreModeOffSelect())});
  }
  // A primary-only host ignores the stored mode here as well, so a leftover "app" or "virtual"
  // preference cannot put the wrong wording on the close button.
  const std::string closeMode = in.primaryOnly ? "mirror" : in.preference.mode;
  buttons.push_back({.control = DisplayDockControl::close,
                     .icon = KitIcon::close,
                     .tooltip = std::string(closeMode == "app"       ? texts.displayStopMirroringAppWindow()
                                            : closeMode == "virtual" ? texts.displayCloseVirtualDisplay()
                                                                     : texts.displayStopMirroringDisplay())});
  // The chip gets what the reserved slots leave, so the buttons never
  // scroll away first.
  view.slots = (in.fullScreen ? 6 + (in.restartOffered ? 1 : 0) : 4) + (in.audioAvailable ? 1 : 0);
  // dockSourceChip returns a whole new chip, so the width fields must be set after this assignment
  // or they would be lost.
  view.chip = dockSourceChip(in, texts);
  // Full screen at width 600 with 48-wide slots, restart and audio reserves 8 slots, or 384: the
  // chip gets 216 and its label 156. At width 400 without restart, 7 slots take 336, leaving 64,
  // so the label is hidden. Narrower still, the chip stops shrinking at 54.
  view.chip.widthLimit = std::clamp(in.width - view.slots * view.slotWidth, 54.0, 300.0);
  view.chip.labelWidthLimit = std::clamp(view.chip.widthLimit - 60, 0.0, 240.0);
  view.chip.hideLabel = view.chip.widthLimit < 100;
  return view;
}

// While sound plays here the host's actual mute state decides; otherwise the stored wish does, as
// it tells what would happen once playing starts. Not playing with muteHostAudio set gives false,
// whatever hostAudioMuted says.
bool displayComputerPlaysSound(bool audioPlaying, bool hostAudioMuted, bool muteHostAudio) {
  return !(audioPlaying ? hostAudioMuted : muteHostAudio);
}

// Keeps references to the three notifiers, so they must outlive this object.
ComputerSoundState::ComputerSoundState(ValueNotifier<bool>& audioPlaying, ValueNotifier<bool>& hostAudioMuted,
                                       ValueNotifier<bool>& muteHostAudio)
    : audioPlaying_(audioPlaying), hostAudioMuted_(hostAudioMuted), muteHostAudio_(muteHostAudio) {
  const auto again = [this] { recompute(); };
  listeners_.push_back(audioPlaying_.addListener(again));
  listeners_.push_back(hostAudioMuted_.addListener(again));
  listeners_.push_back(muteHostAudio_.addListener(again));
  // The notifier starts out true, so the real value has to be worked out once without waiting for
  // a change.
  recompute();
}

// The callbacks hold a bare this, so the registrations are dropped before any member is destroyed.
ComputerSoundState::~ComputerSoundState() { listeners_.clear(); }

void ComputerSoundState::recompute() {
  value.setValue(displayComputerPlaysSound(audioPlaying_.value(), hostAudioMuted_.value(), muteHostAudio_.value()));
}

// The first row can always be switched. The second follows computerSound only if the host can mute
// itself; otherwise that argument is ignored.
DisplaySoundSheetView displaySoundSheetView(bool audioWanted, bool hostMuteSupported, bool computerSound,
                                            const AppLocalizations& texts) {
  DisplaySoundSheetView view;
  view.title = std::string(texts.displaySoundSheetTitle());
  view.playHere = {std::string(texts.displaySoundPlayHere()), std::string(texts.displaySoundPlayHereSubtitle()),
                   audioWanted, true};
  view.keepOnComputer.title = std::string(texts.displaySoundKeepOnComputer());
  if (hostMuteSupported) {
    view.keepOnComputer.subtitle = std::string(texts.displaySoundKeepOnComputerSubtitle());
    view.keepOnComputer.value = computerSound;
    view.keepOnComputer.enabled = true;
  } else {
    // A host that cannot mute itself always plays too.
    view.keepOnComputer.subtitle = std::string(texts.displaySoundKeepOnComputerNeedsMacos());
    view.keepOnComputer.value = true;
    view.keepOnComputer.enabled = false;
  }
  return view;
}

// Works on a copy and stores nothing itself. An empty flag means "leave as it is", so changing one
// audio setting keeps the other and the rest of the record.
DisplayWindowPrefs displayWindowWithAudio(const std::optional<DisplayWindowPrefs>& stored,
                                          std::optional<bool> audioEnabled, std::optional<bool> muteHostAudio) {
  DisplayWindowPrefs window = stored.value_or(DisplayWindowPrefs{});
  if (audioEnabled) window.audioEnabled = *audioEnabled;
  if (muteHostAudio) window.muteHostAudio = *muteHostAudio;
  return window;
}

DockTooltipAnnouncer::DockTooltipAnnouncer(Clock& clock, Hooks hooks) : clock_(clock), hooks_(std::move(hooks)) {}

// A step already handed to afterFrame cannot be called back, so it is disarmed through the shared
// flag, which outlives this object in the step's own copy. The timer can be cancelled directly; 0
// stands for no timer.
DockTooltipAnnouncer::~DockTooltipAnnouncer() {
  *alive_ = false;
  if (timer_ != 0) clock_.cancelTimer(timer_);
}

void DockTooltipAnnouncer::pressed() {
  // The tooltip reads the state the press made, so it waits for the frame.
  if (!hooks_.afterFrame) {
    announce();
    return;
  }
  hooks_.afterFrame([this, alive = alive_] {
    if (*alive) announce();
  });
}

void DockTooltipAnnouncer::announce() {
  // The button may have gone between the press and the drawn frame. Returning here also leaves an
  // earlier timer running.
  if (hooks_.shown && !hooks_.shown()) return;
  if (hooks_.showTooltip) hooks_.showTooltip();
  // Without this a press at 0 s and another at 4 s would take the tooltip down at 6 s instead of
  // 10 s.
  if (timer_ != 0) clock_.cancelTimer(timer_);
  timer_ = clock_.startTimer(kShownFor, [this, alive = alive_] {
    if (!*alive) return;
    // The id is spent once the timer fires. Clearing it ahead of the return below keeps
    // timerRunning truthful and stops a later press from cancelling a finished timer.
    timer_ = 0;
    if (hooks_.shown && !hooks_.shown()) return;
    if (hooks_.renewTooltip) hooks_.renewTooltip();
  });
}

// Takes its arguments by value because they must survive in the coroutine while the host answers.
// request has to be set, as it is called unchecked; the other callbacks may be empty.
Task<void> runDisplayRemoteToggle(DisplayRemoteToggle toggle, std::shared_ptr<const AppLocalizations> texts) {
  const bool handed = co_await toggle.request(!toggle.current);
  // Checked after the wait, since the dock may have closed meanwhile; then neither the flag
  // changes nor a warning appears.
  if (toggle.shown && !toggle.shown()) co_return;
  if (handed) {
    if (toggle.flip) toggle.flip();
  } else if (toggle.warn) {
    toggle.warn(std::string(texts->displayNotConnectedMacReconnecting()));
  }
}

}  // namespace vessa
