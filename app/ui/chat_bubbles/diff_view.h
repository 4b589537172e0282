#pragma once

#include <gtkmm/box.h>
#include <gtkmm/drawingarea.h>
#include <gtkmm/scrolledwindow.h>

#include <cstddef>
#include <optional>
#include <string>

#include "state/chat_bubbles/diff_view_model.h"
#include "state/chat_bubbles/diff_view_painter.h"
#include "theme/app_theme.h"
#include "ui/timeline_scroll/inner_scroll_handoff.h"

namespace vessa::ui {

// The rows of a diff, painted: as large as all its rows, it lays out only
// the rows its scroller shows.
class DiffLinesCanvas : public Gtk::DrawingArea {
 public:
  DiffLinesCanvas(const DiffViewModel& model, const AppTheme& theme);

  // The rows the last paint laid out.
  DiffRowRange paintedRows() const { return paintedRows_; }

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;
  void get_preferred_width_vfunc(int& minimum, int& natural) const override;
  void get_preferred_height_vfunc(int& minimum, int& natural) const override;

 private:
  const DiffViewModel& model_;
  DiffColors colors_;
  mutable std::optional<double> width_;
  DiffRowRange paintedRows_;
};

// A unified diff line by line, tinted by kind, in 12 px mono text; lines
// never wrap, the view scrolls both ways and is at most `maxHeight` tall.
// Its vertical scroller takes a wheel gesture only while it can move.
class DiffView : public Gtk::Box {
 public:
  DiffView(std::string diffText, const AppTheme& theme, int maxHeight = 320);

  const DiffViewModel& model() const { return model_; }
  Gtk::ScrolledWindow& scroller() { return scroller_; }
  DiffLinesCanvas& canvas() { return canvas_; }
  InnerScrollHandoff& handoff() { return handoff_; }
  InnerScrollHandoffContent& content() { return content_; }

 private:
  DiffViewModel model_;
  DiffLinesCanvas canvas_;
  InnerScrollHandoffContent content_;
  Gtk::ScrolledWindow scroller_;
  InnerScrollHandoff handoff_;
};

}  // namespace vessa::ui
