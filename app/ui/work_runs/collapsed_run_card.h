#pragma once

#include <gtkmm/button.h>

#include <functional>
#include <string>

#include "l10n/l10n_context.h"
#include "theme/app_theme.h"

namespace vessa::ui {

// The full-width row standing for a folded run of tool calls; a tap (or
// Enter on it) runs `onTap`.
class CollapsedRunCard : public Gtk::Button {
 public:
  CollapsedRunCard(int hiddenCount, std::function<void()> onTap, std::function<AppTheme()> theme,
                   const L10nContext& l10n = {});

  // "Show 3 more steps", also the accessible name.
  const std::string& text() const { return text_; }

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;
  Gtk::SizeRequestMode get_request_mode_vfunc() const override;
  void get_preferred_width_vfunc(int& minimum, int& natural) const override;
  void get_preferred_height_vfunc(int& minimum, int& natural) const override;
  void get_preferred_height_for_width_vfunc(int width, int& minimum, int& natural) const override;
  void on_clicked() override;

 private:
  std::string text_;
  std::function<void()> onTap_;
  std::function<AppTheme()> theme_;
};

}  // namespace vessa::ui
