#pragma once

#include <gtkmm/box.h>
#include <gtkmm/eventbox.h>
#include <gtkmm/label.h>
#include <gtkmm/switch.h>

#include <functional>
#include <memory>

#include "core/async/task.h"
#include "core/providers/listenable.h"
#include "state/virtual_display/display_control_dock_model.h"
#include "theme/app_theme.h"

namespace vessa {
class AppLocalizations;
}  // namespace vessa

namespace vessa::ui {

class UnifiedOverlay;

// A row with a title, a subtitle of up to two lines and a trailing switch.
// A tap on the row or the switch asks for the opposite of the shown flag;
// without a change action the row is disabled: faint, and taps do nothing.
class SheetSwitchTile : public Gtk::EventBox {
 public:
  SheetSwitchTile(std::function<AppTheme()> theme, std::string key);

  void setRow(const SheetSwitchRow& row, std::function<void(bool)> onChanged);
  bool enabled() const { return static_cast<bool>(onChanged_); }
  bool value() const { return value_; }
  void tap();
  Gtk::Switch& toggle() { return switch_; }

 protected:
  bool on_button_release_event(GdkEventButton* event) override;

 private:
  std::function<AppTheme()> theme_;
  Gtk::Box row_{Gtk::ORIENTATION_HORIZONTAL, 12};
  Gtk::Box column_{Gtk::ORIENTATION_VERTICAL, 2};
  Gtk::Label title_, subtitle_;
  Gtk::Switch switch_;
  std::function<void(bool)> onChanged_;
  bool value_ = false;
};

struct DisplaySoundSheetParams {
  std::shared_ptr<ComputerSoundState> computerSound;
  // The session's flags, kept alive by `owner`.
  ValueNotifier<bool>* hostMuteSupported = nullptr;
  ValueNotifier<bool>* audioWanted = nullptr;
  std::shared_ptr<void> owner;
  std::function<void(bool)> onMuteHostChanged;
  std::function<void(bool)> onWantedChanged;
};

// The sheet's content: "Play on this device" and "Also play on the
// computer", rebuilt whenever one of the flags it shows changes.
class DisplaySoundSheetContent : public Gtk::Box {
 public:
  DisplaySoundSheetContent(DisplaySoundSheetParams params, std::function<AppTheme()> theme,
                           std::shared_ptr<const AppLocalizations> texts);
  ~DisplaySoundSheetContent() override;

  SheetSwitchTile& playHere() { return playHere_; }
  SheetSwitchTile& keepOnComputer() { return keepOnComputer_; }
  void refresh();

 private:
  DisplaySoundSheetParams params_;
  std::shared_ptr<const AppLocalizations> texts_;
  SheetSwitchTile playHere_, keepOnComputer_;
  std::vector<ListenerRegistration> listeners_;
};

// "Sound"; completes when the sheet closes.
Task<void> showDisplaySoundSheet(UnifiedOverlay& overlay, std::function<AppTheme()> theme,
                                   std::shared_ptr<const AppLocalizations> texts, DisplaySoundSheetParams params);

}  // namespace vessa::ui
