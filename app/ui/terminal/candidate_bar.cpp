/*
 * Builds a strip with the composing text fixed at the start and the candidates in a scrolling row
 * beside it. Both kinds are `Item` widgets, and having an index is what makes one tappable. A tap
 * hands that index to `onSelect`, while wheel events that reach the strip are checked against the
 * row's scroll adjustment and may call `onPage`. The composition is read only during construction,
 * so the texts of a strip stay as they were built.
 */
#include "ui/terminal/candidate_bar.h"

#include <gtkmm/adjustment.h>
#include <gtkmm/drawingarea.h>

#include <cmath>
#include <string>
#include <utility>

#include "state/kit/kit_paint.h"
#include "state/terminal/candidate_bar_model.h"
#include "ui/kit/horizontal_pointer_scroll.h"

namespace vessa::ui {

// The composing text (no index) or one candidate, sized to its text.
class CandidateBar::Item : public Gtk::DrawingArea {
 public:
  Item(CandidateBar& bar, std::string text, std::optional<std::size_t> index, std::function<void(std::size_t)> onSelect)
      : bar_(bar), text_(std::move(text)), index_(index), onSelect_(std::move(onSelect)) {
    const double size = index_ ? candidateBarCandidateSize : candidateBarComposingSize;
    const double padding = index_ ? candidateBarCandidatePadding : candidateBarComposingPadding;
    ScratchContext scratch;
    KitText measured(scratch.cr, text_, style(size, bar_.theme_()));
    // Measured with the same style that `on_draw` uses, so the text fits between its paddings. The
    // bar's `theme_` must therefore be set before an item is made, which its initialiser list sees
    // to.
    set_size_request(static_cast<int>(std::ceil(measured.width() + 2 * padding)),
                     static_cast<int>(candidateBarHeight));
    if (index_) {
      add_events(Gdk::BUTTON_PRESS_MASK | Gdk::BUTTON_RELEASE_MASK);
      get_accessible()->set_role(Atk::ROLE_PUSH_BUTTON);
    }
    get_accessible()->set_name(text_);
  }

 protected:
  bool on_button_press_event(GdkEventButton* event) override {
    // GTK also sends double and triple press events after the plain ones; only the plain press
    // counts, so that one click is not taken twice.
    if (!index_ || event->button != 1 || event->type != GDK_BUTTON_PRESS) return false;
    pressed_ = true;
    queue_draw();
    return true;
  }
  bool on_button_release_event(GdkEventButton* event) override {
    if (!index_ || event->button != 1 || !pressed_) return false;
    pressed_ = false;
    queue_draw();
    // The release arrives here even when the pointer has left the item with the button down. Such
    // a release clears the pressed look but selects nothing, which lets the user back out of a
    // tap.
    const bool over = event->x >= 0 && event->y >= 0 && event->x < get_allocated_width() &&
                      event->y < get_allocated_height();
    if (over && onSelect_) onSelect_(*index_);
    return true;
  }
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& context) override {
    cairo_t* cr = context->cobj();
    const auto theme = bar_.theme_();
    const auto colors = candidateBarColors(theme.colorScheme.isDark());
    const double width = get_allocated_width(), height = get_allocated_height();
    if (pressed_) {
      setSourceArgb(cr, colors.pressedFill);
      cairo_paint(cr);
    }
    KitText text(cr, text_, style(index_ ? candidateBarCandidateSize : candidateBarComposingSize, theme));
    text.paint(cr, (width - text.width()) / 2, (height - text.height()) / 2,
               index_ ? colors.candidate : colors.composing);
    return true;
  }

 private:
  static KitTextStyle style(double size, const AppTheme& theme) { return {.family = theme.fontFamily, .size = size}; }

  CandidateBar& bar_;
  std::string text_;
  std::optional<std::size_t> index_;
  std::function<void(std::size_t)> onSelect_;
  bool pressed_ = false;
};

CandidateBar::CandidateBar(ImeComposition composition, std::function<void(std::size_t)> onSelect,
                           std::function<void(bool)> onPage, std::function<AppTheme()> theme)
    : Gtk::Box(Gtk::ORIENTATION_HORIZONTAL), onPage_(std::move(onPage)), theme_(std::move(theme)) {
  set_name("candidate-bar");
  set_size_request(-1, static_cast<int>(candidateBarHeight));
  // It stays outside the scroller, so it remains in view however far the candidates move.
  pack_start(*Gtk::make_managed<Item>(*this, composition.composing, std::nullopt, nullptr), Gtk::PACK_SHRINK);
  auto* row = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL);
  const auto labels = candidateLabels(composition);
  for (std::size_t i = 0; i < labels.size(); ++i) {
    // The index is the position in `labels`, counted from zero, and each item keeps its own copy
    // of the callback.
    candidates_.push_back(Gtk::make_managed<Item>(*this, labels[i], i, onSelect));
    row->pack_start(*candidates_.back(), Gtk::PACK_SHRINK);
  }
  auto* scroller = Gtk::make_managed<HorizontalPointerScroll>(*row);
  scroller->hideScrollbar();
  scrolled_ = scroller->adjustment();
  pack_start(*scroller, Gtk::PACK_EXPAND_WIDGET);
  // The row passes on a wheel turn it cannot follow: past its ends.
  add_events(Gdk::SCROLL_MASK | Gdk::SMOOTH_SCROLL_MASK);
  // Connected ahead of the default handler; `onScroll` returns false when no page is turned, and
  // the event then goes on as usual.
  signal_scroll_event().connect(sigc::mem_fun(*this, &CandidateBar::onScroll), false);
  show_all_children();
}

// An index past the last candidate throws `std::out_of_range`.
Gtk::Widget& CandidateBar::candidate(std::size_t index) { return *candidates_.at(index); }

bool CandidateBar::on_draw(const Cairo::RefPtr<Cairo::Context>& context) {
  setSourceArgb(context->cobj(), candidateBarColors(theme_().colorScheme.isDark()).background);
  context->paint();
  // The children are drawn by the base class, so the background has to be painted before this call
  // or it would cover them.
  return Gtk::Box::on_draw(context);
}

bool CandidateBar::onScroll(GdkEventScroll* event) {
  double delta = 0;
  switch (event->direction) {
    case GDK_SCROLL_UP:
    case GDK_SCROLL_LEFT: delta = -1; break;
    case GDK_SCROLL_DOWN:
    case GDK_SCROLL_RIGHT: delta = 1; break;
    case GDK_SCROLL_SMOOTH:
      // The stronger axis decides: (-0.5, 0.2) gives -0.5. On a tie the vertical one is taken.
      delta = std::abs(event->delta_x) > std::abs(event->delta_y) ? event->delta_x : event->delta_y;
      break;
  }
  // The largest value the adjustment can reach: content 500 wide in a 300 view ends at 200, and a
  // row that fits ends where it starts.
  const double end = scrolled_->get_upper() - scrolled_->get_page_size();
  const auto backward = candidatePageTurn(scrolled_->get_value(), end, delta);
  // An empty result means no page turn, while a held `false` is a turn forward; hence the test of
  // the optional here and of its value below.
  if (!backward || !onPage_) return false;
  onPage_(*backward);
  return true;
}

}  // namespace vessa::ui
