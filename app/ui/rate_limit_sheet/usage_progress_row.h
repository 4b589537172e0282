/*
 * Declares a drawn row whose height follows its width, with data set at construction and the theme
 * read through a callback.
 */
#pragma once

#include <gtkmm/drawingarea.h>

#include <functional>

#include "state/rate_limit_sheet/usage_progress_row_paint.h"

namespace vessa::ui {

// One usage window's row; as tall as its label needs at the given width.
class UsageProgressRow : public Gtk::DrawingArea {
 public:
  UsageProgressRow(UsageProgressRowData data, std::function<AppTheme()> theme);
  const UsageProgressRowData& data() const { return data_; }

 protected:
  // Makes GTK settle the width first and then ask for the height that fits it.
  Gtk::SizeRequestMode get_request_mode_vfunc() const override;
  void get_preferred_width_vfunc(int& minimum, int& natural) const override;
  void get_preferred_height_for_width_vfunc(int width, int& minimum, int& natural) const override;
  void get_preferred_height_vfunc(int& minimum, int& natural) const override;
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;

 private:
  // Whole pixels needed at this width under the current theme.
  int heightFor(int width) const;

  UsageProgressRowData data_;
  std::function<AppTheme()> theme_;
};

}  // namespace vessa::ui
