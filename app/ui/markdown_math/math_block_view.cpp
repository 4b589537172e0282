/*
 * Shows a display math block inside a sideways scroller, either as a drawn formula or, when no
 * formula could be made, as its source text. MathFormulaView keeps one selected_ flag: the mouse,
 * keyboard and SelectableText calls all change it through setSelected, and drawing, copying and
 * selectionEdges read it. The TeX string is kept next to the formula because it is what a copy
 * yields.
 */
#include "ui/markdown_math/math_block_view.h"

#include <gdk/gdkkeysyms.h>
#include <gtkmm/clipboard.h>

#include <cmath>

#include "state/kit/kit_paint.h"
#include "state/markdown/markdown_body_layout.h"
#include "state/markdown_math/math_block_content.h"
#include "ui/kit/sideways_scroller.h"
#include "ui/markdown_body/markdown_body_view.h"

namespace vessa::ui {
namespace {

// A drag this far selects the formula, as a drag across text would.
constexpr double dragThreshold = 4;

}  // namespace

MathFormulaView::MathFormulaView(std::string tex, TexFormula formula, Argb color)
    : tex_(std::move(tex)), formula_(std::move(formula)), color_(color) {
  set_name("math-formula");
  set_can_focus(true);
  // A drawing area gets no button or key events unless it asks for them. BUTTON1_MOTION limits
  // motion to drags with the primary button.
  add_events(Gdk::BUTTON_PRESS_MASK | Gdk::BUTTON_RELEASE_MASK | Gdk::BUTTON1_MOTION_MASK | Gdk::KEY_PRESS_MASK);
}

// Gives the whole TeX or an empty string, never a part.
std::string MathFormulaView::selectedPlainText() const { return selected_ ? tex_ : std::string(); }

void MathFormulaView::selectAllText() { setSelected(true); }

void MathFormulaView::clearSelection() { setSelected(false); }

std::optional<SelectionEdges> MathFormulaView::selectionEdges() const {
  if (!selected_) return std::nullopt;
  // The same area that on_draw highlights: the formula itself, without the padding above and
  // below.
  return SelectionEdges{0, mathBlockPadding, formula_.width(), mathBlockPadding + formula_.height()};
}

void MathFormulaView::setSelected(bool selected) {
  // A drag calls this for each motion event past the threshold, and only a real change queues a
  // draw.
  if (selected_ == selected) return;
  selected_ = selected;
  queue_draw();
}

void MathFormulaView::get_preferred_width_vfunc(int& minimum, int& natural) const {
  // Rounded up so that the last partial pixel is not cut: a width of 120.2 asks for 121.
  minimum = natural = static_cast<int>(std::ceil(formula_.width()));
}

void MathFormulaView::get_preferred_height_vfunc(int& minimum, int& natural) const {
  minimum = natural = static_cast<int>(std::ceil(formula_.height() + 2 * mathBlockPadding));
}

bool MathFormulaView::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  cairo_t* c = cr->cobj();
  if (selected_) {
    // The highlight is painted first so that the formula stays on top of it.
    setSourceArgb(c, MarkdownBodyLayout::PaintOptions{}.selectionColor);
    cairo_rectangle(c, 0, mathBlockPadding, formula_.width(), formula_.height());
    cairo_fill(c);
  }
  // paint takes the baseline, so the ascent is added: an ascent of 14 puts it 14 below the top
  // padding.
  formula_.paint(c, 0, mathBlockPadding + formula_.ascent(), color_);
  return true;
}

bool MathFormulaView::on_button_press_event(GdkEventButton* event) {
  if (event->button != 1) return false;
  grab_focus();
  // GTK sends an ordinary press before the double-press event, so the selection that press cleared
  // is set here again.
  if (event->type == GDK_2BUTTON_PRESS) {
    setSelected(true);
    return true;
  }
  pressX_ = event->x;
  // A single press clears the selection; only a drag from here selects again.
  setSelected(false);
  return true;
}

bool MathFormulaView::on_motion_notify_event(GdkEventMotion* event) {
  // Only sideways distance counts, in either direction. From a press at 10, moving to 13 does
  // nothing, while 14 or 6 selects. Moving back does not deselect.
  if (pressX_ && std::abs(event->x - *pressX_) >= dragThreshold) setSelected(true);
  return pressX_.has_value();
}

bool MathFormulaView::on_key_press_event(GdkEventKey* event) {
  const bool control = (event->state & GDK_CONTROL_MASK) != 0;
  // Both letter cases are checked because Shift or Caps Lock changes the key value. With nothing
  // selected the key is left to other handlers.
  if (control && (event->keyval == GDK_KEY_c || event->keyval == GDK_KEY_C) && selected_) {
    Gtk::Clipboard::get_for_display(get_display())->set_text(tex_);
    return true;
  }
  if (control && (event->keyval == GDK_KEY_a || event->keyval == GDK_KEY_A)) {
    setSelected(true);
    return true;
  }
  return false;
}

Gtk::Widget* buildMathBlockView(const MarkdownRenderBlock& block, const MarkdownBlockViewContext& context) {
  MathBlockContent content = mathBlockContent(block.text.text, context.sheet.paragraph);
  auto* scroller = Gtk::make_managed<SidewaysScroller>(withOpacity(context.theme.colorScheme.onSurface, 0.35));
  scroller->set_name("math-block");
  if (content.formula) {
    // tex and formula are moved out of content, which only this branch may do, as nothing reads
    // them afterwards.
    scroller->add(*Gtk::make_managed<MathFormulaView>(std::move(content.tex), std::move(*content.formula),
                                                      content.color));
  } else {
    auto* source = Gtk::make_managed<MarkdownBodyView>();
    source->set_name("math-block-source");
    source->setDocument(content.fallback, context.sheet);
    // The body asks only for the width it is given; the source keeps its
    // lines and scrolls sideways instead.
    MarkdownBodyLayout measure(content.fallback, context.sheet);
    // Rounded up so that the longest line does not wrap for want of a fraction of a pixel; -1
    // leaves the height to the body.
    source->set_size_request(static_cast<int>(std::ceil(measure.naturalWidth())), -1);
    // The same padding as the formula view has, so both forms keep equal space above and below.
    source->set_margin_top(static_cast<int>(mathBlockPadding));
    source->set_margin_bottom(static_cast<int>(mathBlockPadding));
    scroller->add(*source);
  }
  scroller->show_all();
  return scroller;
}

}  // namespace vessa::ui
