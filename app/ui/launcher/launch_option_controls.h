#pragma once

// The launcher's small choosing views: the pill under the prompt, the
// option chip, the picker that closes on a pick and the titled chip section
// of a sheet.

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/eventbox.h>
#include <gtkmm/label.h>

#include <functional>
#include <string>
#include <vector>

#include "state/launcher/launch_option_lists.h"
#include "theme/app_theme.h"

namespace vessa::ui {

// A pill under the prompt: its label and a drop-down arrow, dimmed, as one
// button. Its name is the key it is given.
class ContextControl : public Gtk::Button {
 public:
  ContextControl(std::string label, std::function<void()> onTap, std::function<AppTheme()> theme,
                 std::string key = {});
  const std::string& label() const { return label_; }

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;
  void get_preferred_width_vfunc(int& minimum, int& natural) const override;
  void get_preferred_height_vfunc(int& minimum, int& natural) const override;
  bool on_enter_notify_event(GdkEventCrossing* event) override;
  bool on_leave_notify_event(GdkEventCrossing* event) override;

 private:
  std::string label_;
  std::function<AppTheme()> theme_;
  bool hovered_ = false;
};

// One option of a picker: a 38 px pill, filled while selected.
class LaunchChip : public Gtk::Button {
 public:
  LaunchChip(std::string label, bool selected, std::function<void()> onTap, std::function<AppTheme()> theme);
  bool selected() const { return selected_; }
  const std::string& label() const { return label_; }

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;
  void get_preferred_width_vfunc(int& minimum, int& natural) const override;
  void get_preferred_height_vfunc(int& minimum, int& natural) const override;

 private:
  std::string label_;
  bool selected_;
  std::function<AppTheme()> theme_;
};

// The options as chips in a wrapping flow; `picked` hears a tapped chip's
// value. Chips are named "launch-option-<value>" ("…-default" for empty).
class LaunchChipFlow : public Gtk::Box {
 public:
  LaunchChipFlow(const std::vector<LaunchOption>& options, const std::string& selected,
                 std::function<void(const std::string&)> picked, std::function<AppTheme()> theme);
  std::vector<LaunchChip*> chips() const { return chips_; }

 private:
  std::vector<LaunchChip*> chips_;
};

// A one-choice picker: tapping a chip closes the surrounding overlay route
// with its value.
class LaunchOptionPicker : public Gtk::Box {
 public:
  LaunchOptionPicker(const std::vector<LaunchOption>& options, const std::string& selected,
                     std::function<AppTheme()> theme);
  LaunchChipFlow& flow() { return *flow_; }

 private:
  LaunchChipFlow* flow_ = nullptr;
};

// A section title with an information button: its text is the button's
// tooltip, and a tap shows it in an information bar of the overlay above.
class InfoLabel : public Gtk::Box {
 public:
  InfoLabel(std::string title, std::string info, std::function<AppTheme()> theme);
  Gtk::Button& infoButton() { return button_; }

 private:
  std::string info_;
  Gtk::Label title_;
  Gtk::Button button_;
};

// A titled section of chips whose taps report a value and close nothing.
class PickerSection : public Gtk::Box {
 public:
  PickerSection(std::string title, std::string info, const std::vector<LaunchOption>& options,
                const std::string& selected, std::function<void(const std::string&)> picked,
                std::function<AppTheme()> theme);
  LaunchChipFlow& flow() { return *flow_; }
  InfoLabel& infoLabel() { return *info_; }

 private:
  InfoLabel* info_ = nullptr;
  LaunchChipFlow* flow_ = nullptr;
};

}  // namespace vessa::ui
