#pragma once

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/gesturelongpress.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "core/memory/weak_ref.h"
#include "core/providers/provider_container.h"
#include "domain/settings/display_window_preferences.h"
#include "state/virtual_display/display_control_dock_model.h"
#include "state/virtual_display/virtual_display_session.h"
#include "theme/app_theme.h"
#include "ui/kit/icon_button.h"

namespace vessa {
class AppLocalizations;
}  // namespace vessa

namespace vessa::ui {

enum class DisplayDockPlacement { windowedStrip, keyboardBar, floatingPill };

struct DisplayControlDockInputs {
  std::string hostId;
  std::string hostName;
  DisplayDockPlacement placement = DisplayDockPlacement::windowedStrip;
  bool fullScreen = false;
  bool theatre = false;
  bool keyboardVisible = false;
  DisplayTwoFingerMode twoFingerMode = DisplayTwoFingerMode::viewport;
  bool quickAccessEnabled = false;
  bool coverScreenEnabled = false;
  std::function<void()> onToggleKeyboard, onToggleFullScreen, onToggleTheatre, onToggleTwoFingerMode, onClose,
      onOpenApps;
  // Flip and store the remembered flags, once the host has the request.
  std::function<void()> onToggleQuickAccess, onToggleCoverScreen;
  // None when the host cannot be restarted from here.
  std::function<void()> onRestartMac;
  // The width the floating controls may take: they are as wide as their
  // row, so their own allocation cannot say what fits. 0: the allocation.
  double availableWidth = 0;
};

// The dock's icon button: selected draws the filled glyph on the primary
// colour; with announceOnTap a press shows the tooltip, which then reads
// the new state, for 6 s; a long press or a secondary click runs its own
// action instead of the press.
class OverlayIconButton : public IconButton {
 public:
  OverlayIconButton(std::function<AppTheme()> theme, std::function<void()> onPressed);
  ~OverlayIconButton() override;

  void setButton(const DisplayDockButton& button);
  void setOnLongPress(std::function<void()> onLongPress) { onLongPress_ = std::move(onLongPress); }
  bool announcesOnTap() const { return announceOnTap_; }
  // The key the tooltip is shown by now; a fresh one hides it.
  const TooltipKey& tooltipKey() const { return key_; }

 protected:
  void on_clicked() override;
  bool on_button_press_event(GdkEventButton* event) override;
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;

 private:
  void renewKey();

  TooltipKey key_;
  // What is drawn now; a rebuild that changes nothing touches nothing.
  std::optional<DisplayDockButton> shown_;
  bool announceOnTap_ = false;
  bool mirrored_ = false;
  bool longPressed_ = false;
  std::function<void()> onLongPress_;
  Glib::RefPtr<Gtk::GestureLongPress> longPress_;
  std::unique_ptr<DockTooltipAnnouncer> announcer_;
};

// The sound button: a press turns the sound on or off here, a long press or
// a secondary click opens the sound sheet. Each choice goes to the session,
// then into the stored display window record.
class AudioToggleButton : public OverlayIconButton {
 public:
  AudioToggleButton(ProviderContainer& container, std::shared_ptr<VirtualDisplaySession> session,
                    std::function<AppTheme()> theme, std::shared_ptr<const AppLocalizations> texts);
  ~AudioToggleButton() override;

  void setWanted(bool wanted);
  void setMuteHost(bool mute);
  // Completes when the sheet closes.
  Task<void> openSheet();

 private:
  ProviderContainer& container_;
  std::shared_ptr<VirtualDisplaySession> session_;
  std::function<AppTheme()> theme_;
  std::shared_ptr<const AppLocalizations> texts_;
  WeakRefFactory<AudioToggleButton> weak_{this};
};

// The close button: its tooltip names what closing stops.
class CloseDisplayButton : public OverlayIconButton {
 public:
  CloseDisplayButton(std::function<AppTheme()> theme, std::function<void()> onClose)
      : OverlayIconButton(std::move(theme), std::move(onClose)) {}
};

// The source chip: what is shown, and the picker on a press.
class SourceControls : public Gtk::Button {
 public:
  SourceControls(std::function<void()> onPressed, std::function<void()> onLongPress);
  ~SourceControls() override;

  void setChip(const DisplaySourceChip& chip, double minHeight, double charWidth, const AppTheme& look);
  void setIcon(const std::optional<MacAppIconBytes>& bytes);
  bool showsIconImage() const { return image_.get_visible(); }

 protected:
  bool on_button_press_event(GdkEventButton* event) override;
  void on_clicked() override;

 private:
  std::function<void()> onPressed_, onLongPress_;
  Gtk::Box content_{Gtk::ORIENTATION_HORIZONTAL, 0};
  Gtk::Label glyph_, label_, arrow_;
  Gtk::Image image_;
  std::optional<MacAppIconBytes> iconBytes_;
  std::optional<DisplaySourceChip> shown_;
  double shownHeight_ = 0;
  Argb shownForeground_ = 0;
  Glib::RefPtr<Gtk::GestureLongPress> longPress_;
  bool longPressed_ = false;
};

// The row of controls that goes with the remote picture. It keeps no state
// of its own: every rebuild reads the session, the host's source choice and
// the selected project.
class DisplayControlDock : public Gtk::Box {
 public:
  DisplayControlDock(ProviderContainer& container, std::shared_ptr<VirtualDisplaySession> session,
                     std::function<AppTheme()> theme, std::shared_ptr<const AppLocalizations> texts);
  ~DisplayControlDock() override;

  void setInputs(DisplayControlDockInputs inputs);
  // What is shown now, for tests and the window check.
  const DisplayDockView& view() const { return view_; }
  OverlayIconButton* button(DisplayDockControl control) const;
  SourceControls* chip() const;
  AudioToggleButton* soundButton() const;

  // The chip's long press: asks, then closes the window when confirmed.
  Task<void> confirmCloseWindow(DisplayCloseWindowDialog dialog);

 protected:
  void on_size_allocate(Gtk::Allocation& allocation) override;

 private:
  struct Impl;
  void rebuild();
  void watchHost();
  void toggleRemote(bool quickAccess);
  void warn(std::string text);

  ProviderContainer& container_;
  std::shared_ptr<VirtualDisplaySession> session_;
  std::function<AppTheme()> theme_;
  std::shared_ptr<const AppLocalizations> texts_;
  DisplayControlDockInputs inputs_;
  DisplayDockView view_;
  std::unique_ptr<Impl> impl_;
  WeakRefFactory<DisplayControlDock> weak_{this};
};

}  // namespace vessa::ui
