#pragma once

#include <gtkmm/drawingarea.h>

#include <string>

#include "state/markdown_math/tex_layout.h"
#include "ui/markdown_body/markdown_block_views.h"
#include "ui/selection/selectable_text.h"

namespace vessa::ui {

// A typeset formula, padded above and below. It is selected whole or not at
// all (a drag or double click on it, or select-all around it), and copying
// it gives its TeX source.
class MathFormulaView : public Gtk::DrawingArea, public SelectableText {
 public:
  MathFormulaView(std::string tex, TexFormula formula, Argb color);

  std::string selectedPlainText() const override;
  void selectAllText() override;
  void clearSelection() override;
  std::optional<SelectionEdges> selectionEdges() const override;
  bool isSelected() const { return selected_; }

 protected:
  void get_preferred_width_vfunc(int& minimum, int& natural) const override;
  void get_preferred_height_vfunc(int& minimum, int& natural) const override;
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;
  bool on_button_press_event(GdkEventButton* event) override;
  bool on_motion_notify_event(GdkEventMotion* event) override;
  bool on_key_press_event(GdkEventKey* event) override;

 private:
  void setSelected(bool selected);

  std::string tex_;
  TexFormula formula_;
  Argb color_;
  bool selected_ = false;
  std::optional<double> pressX_;
};

// The view of a display math block: its TeX typeset in display style in the
// sheet's paragraph style, or its source in the math fallback style when
// the typesetter refuses it; either scrolls sideways.
Gtk::Widget* buildMathBlockView(const MarkdownRenderBlock& block, const MarkdownBlockViewContext& context);

}  // namespace vessa::ui
