/*
 * Builds the top bar as a stack of title lines and paints its background by hand. The stack holds
 * one line at rest and two or more while a title fades: setTitle adds a new line, makes it visible
 * and has the old one removed afterwards. Every size goes through applyHeight, which runs on
 * construction, on collapsing, on a new top padding and whenever the interface scale changes. The
 * collapsed flag decides three things together: whether the stack is shown, what the accessible
 * name is and how high the bar is.
 */
#include "ui/kit/bars/flow3_app_bar.h"

#include <gtkmm/drawingarea.h>
#include <gtkmm/label.h>
#include <pangomm/attrlist.h>

#include <cmath>

#include "state/kit/bars/app_bar_logo_painter.h"
#include "ui/ui_scale/ui_scale_scope.h"

namespace vessa::ui {

namespace {

// Sizes here are in unscaled units and become pixels only through UiScaleScope.
constexpr int lineHeight = 60;
constexpr int collapsedHeight = 8;
constexpr int logoSize = 16;
// A desktop platform: always the wide padding, whatever the width.
constexpr int horizontalPadding = 80;
constexpr unsigned fadeMs = 200;

// The product mark, padded 6 on the right and 2 below, shifted 2 down:
// level with the text.
class LogoMark : public Gtk::DrawingArea {
 public:
  explicit LogoMark(std::function<AppTheme()> theme) : theme_(std::move(theme)) { set_valign(Gtk::ALIGN_CENTER); }

 protected:
  void get_preferred_width_vfunc(int& minimum, int& natural) const override {
    // At scale 1 this asks for 16 + 6 = 22 across, and the height below for 16 + 2 + 2 = 20.
    minimum = natural = UiScaleScope::pixelsOf(*this, logoSize + 6);
  }
  void get_preferred_height_vfunc(int& minimum, int& natural) const override {
    minimum = natural = UiScaleScope::pixelsOf(*this, logoSize + 2 + 2);
  }
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override {
    const double scale = UiScaleScope::factorOf(*this);
    // Scaling the context first lets the shift and the logo size stay in unscaled units.
    cr->scale(scale, scale);
    cr->translate(0, 2);
    paintVessaAppBarLogo(cr->cobj(), logoSize, theme_().colorScheme.onSurface);
    return true;
  }

 private:
  std::function<AppTheme()> theme_;
};

}  // namespace

Flow3AppBar::Flow3AppBar(std::string title, std::function<AppTheme()> theme, std::optional<int> fontWeight,
                         bool collapsed, LogoFactory logo)
    : theme_(std::move(theme)),
      logo_(std::move(logo)),
      fontWeight_(fontWeight),
      title_(std::move(title)),
      collapsed_(collapsed) {
  // Without a window of its own the bar draws on its parent's, so on_draw has to fill the
  // background itself.
  set_visible_window(false);
  set_hexpand(true);
  titles_.set_transition_type(Gtk::STACK_TRANSITION_TYPE_CROSSFADE);
  titles_.set_transition_duration(fadeMs);
  // Each line is measured on its own, so a long outgoing title does not hold the stack at its
  // size.
  titles_.set_hhomogeneous(false);
  titles_.set_vhomogeneous(false);
  titles_.set_valign(Gtk::ALIGN_END);
  auto& first = titleLine(title_);
  titles_.set_visible_child(first);
  // A bar that starts collapsed must stay empty when the window calls show_all.
  titles_.set_no_show_all(collapsed_);
  add(titles_);
  get_accessible()->set_role(Atk::ROLE_HEADER);
  exposeTitle();
  applyHeight();
  scale_ = std::make_unique<UiScaleFollower>(*this, [this] { applyHeight(); });
}

// Defaulted here because the header only forward declares UiScaleFollower, and unique_ptr needs
// the full type to delete it.
Flow3AppBar::~Flow3AppBar() = default;

Gtk::Widget& Flow3AppBar::titleLine(const std::string& title) {
  auto* line = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 0);
  line->set_halign(Gtk::ALIGN_CENTER);
  line->set_valign(Gtk::ALIGN_CENTER);
  // Every line gets its own mark: during a fade the old and new lines exist together, and a widget
  // can have only one parent.
  Gtk::Widget* logo = logo_ ? logo_() : Gtk::make_managed<LogoMark>(theme_);
  auto* label = Gtk::make_managed<Gtk::Label>(title);
  // GTK applies the two-line limit only when wrapping and ellipsizing are both on.
  label->set_line_wrap(true);
  label->set_lines(2);
  label->set_ellipsize(Pango::ELLIPSIZE_END);
  label->set_justify(Gtk::JUSTIFY_CENTER);
  label->get_style_context()->add_class("app-bar-title");
  applyWeight(*label);
  // Points at the newest line's label, so a later setFontWeight leaves an outgoing line as it is.
  label_ = label;
  line->pack_start(*logo, Gtk::PACK_SHRINK);
  line->pack_start(*label, Gtk::PACK_SHRINK);
  // A Gtk::Stack switches only to a child that is itself visible, so the line is shown before the
  // caller selects it.
  line->show_all();
  // The counter keeps names unique ("title0", "title1") while several lines share the stack, even
  // for equal titles.
  titles_.add(*line, "title" + std::to_string(page_++));
  return *line;
}

void Flow3AppBar::setTitle(const std::string& title) {
  if (title == title_) return;
  title_ = title;
  exposeTitle();
  // Read before titleLine adds the new line, as the old one has to be known for its removal.
  auto* previous = titles_.get_visible_child();
  auto& next = titleLine(title_);
  titles_.set_visible_child(next);
  if (previous == nullptr) return;
  // A hidden strip runs no cross-fade, so nothing would ever end it: the
  // old line goes at once, or the lines of every change would pile up.
  if (!titles_.get_mapped()) {
    titles_.remove(*previous);
    return;
  }
  // The old line goes once the cross-fade has shown the new one.
  auto alive = std::make_shared<sigc::connection>();
  *alive = titles_.property_transition_running().signal_changed().connect([this, previous, alive] {
    // The property also notifies when a fade starts; only a finished one may drop the old line.
    if (titles_.get_transition_running()) return;
    if (previous != titles_.get_visible_child()) titles_.remove(*previous);
    // One shot: once disconnected, the handler cannot touch the removed line again.
    alive->disconnect();
  });
}

void Flow3AppBar::applyWeight(Gtk::Label& label) const {
  auto attributes = Pango::AttrList();
  // With no weight the empty list still replaces the earlier one, which brings back the style's
  // own weight.
  if (fontWeight_) {
    auto weight = Pango::Attribute::create_attr_weight(static_cast<Pango::Weight>(*fontWeight_));
    attributes.insert(weight);
  }
  label.set_attributes(attributes);
}

void Flow3AppBar::setFontWeight(std::optional<int> fontWeight) {
  if (fontWeight == fontWeight_) return;
  fontWeight_ = fontWeight;
  if (label_ != nullptr) applyWeight(*label_);
}

void Flow3AppBar::setCollapsed(bool collapsed) {
  if (collapsed == collapsed_) return;
  collapsed_ = collapsed;
  // Has to change before show_all below, which skips a widget whose no-show-all flag is still set.
  titles_.set_no_show_all(collapsed_);
  if (collapsed_) {
    titles_.hide();
  } else {
    titles_.show_all();
  }
  exposeTitle();
  applyHeight();
}

// The thin strip shows no text, so a screen reader reads none either.
void Flow3AppBar::exposeTitle() { get_accessible()->set_name(collapsed_ ? std::string() : title_); }

void Flow3AppBar::setTopPadding(double topPadding) {
  // Negative padding counts as zero.
  topPadding_ = std::max(0.0, topPadding);
  applyHeight();
}

void Flow3AppBar::applyHeight() {
  // Rounded up so that a fractional inset is fully cleared: 24.5 at scale 1 gives 25.
  const int top = static_cast<int>(std::ceil(topPadding_ * UiScaleScope::factorOf(*this)));
  titles_.set_margin_top(top);
  titles_.set_margin_start(UiScaleScope::pixelsOf(*this, horizontalPadding));
  titles_.set_margin_end(UiScaleScope::pixelsOf(*this, horizontalPadding));
  titles_.set_size_request(-1, UiScaleScope::pixelsOf(*this, lineHeight));
  // The top padding is added in both states: with 24 at scale 1 the bar is 84 high open and 32
  // collapsed. The hidden stack adds nothing to the request, so the strip can be lower than a
  // title line.
  set_size_request(-1, top + UiScaleScope::pixelsOf(*this, collapsed_ ? collapsedHeight : lineHeight));
}

bool Flow3AppBar::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  // Its own area only: the clip can reach past it (see OperationBar).
  setSourceArgb(cr->cobj(), theme_().frameBackground);
  cr->rectangle(0, 0, get_allocated_width(), get_allocated_height());
  cr->fill();
  return Gtk::EventBox::on_draw(cr);
}

}  // namespace vessa::ui
