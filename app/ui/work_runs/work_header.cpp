#include "ui/work_runs/work_header.h"

#include <gtkmm/button.h>
#include <gtkmm/togglebutton.h>
#include <gtkmm/window.h>

#include <chrono>
#include <cmath>

#include "ui/timeline_scroll/toggle_keeping_anchor.h"

namespace vessa::ui {
namespace {

// Draws only its focus ring: the header paints what the button shows.
template <class Base>
class HitButton : public Base {
 public:
  HitButton(const std::string& label, std::function<void()> onTap) : onTap_(std::move(onTap)) {
    this->set_relief(Gtk::RELIEF_NONE);
    this->set_tooltip_text(label);
    this->get_accessible()->set_name(label);
  }

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override {
    if (this->has_visible_focus()) {
      this->get_style_context()->render_focus(cr, 0, 0, this->get_allocated_width(), this->get_allocated_height());
    }
    return true;
  }
  void on_clicked() override {
    if (onTap_) onTap_();
  }

 private:
  std::function<void()> onTap_;
};

// A token reads out as pressed while the view shows its category; a tap
// asks for another view instead of flipping that state.
class TokenButton : public HitButton<Gtk::ToggleButton> {
 public:
  TokenButton(const WorkHeaderToken& token, std::function<void()> onTap)
      : HitButton(token.accessibleLabel(), std::move(onTap)) {
    constructing_ = true;
    set_active(token.selected);
    constructing_ = false;
  }

 protected:
  void on_clicked() override {
    if (constructing_) {
      Gtk::ToggleButton::on_clicked();
      return;
    }
    HitButton::on_clicked();
  }

 private:
  bool constructing_ = false;
};

}  // namespace

WorkHeader::WorkHeader(WorkHeaderInputs inputs, std::function<AppTheme()> theme, const L10nContext& l10n)
    : inputs_(std::move(inputs)),
      theme_(std::move(theme)),
      line_(PaintedLine::Painter{
          [this](double width) { return layoutAt(width).height; },
          {},
          [this](cairo_t* cr, double width) { paintWorkHeader(cr, face_, layoutAt(width), width, theme_()); }}) {
  set_visible_window(false);
  set_hexpand(true);
  add_events(Gdk::ENTER_NOTIFY_MASK | Gdk::LEAVE_NOTIFY_MASK | Gdk::BUTTON_PRESS_MASK | Gdk::BUTTON_RELEASE_MASK);
  overlay_.add(line_);
  overlay_.signal_get_child_position().connect(sigc::mem_fun(*this, &WorkHeader::placeChild), false);
  add(overlay_);
  longPress_ = Gtk::GestureLongPress::create(*this);
  // Ahead of the header's own release handler, which takes the release: else
  // the gesture never hears it and every click ends in a long press.
  longPress_->set_propagation_phase(Gtk::PHASE_CAPTURE);
  longPress_->signal_begin().connect([this](GdkEventSequence*) { pressedLong_ = false; });
  longPress_->signal_pressed().connect([this](double, double) {
    pressedLong_ = true;
    longPress();
  });
  face_ = workHeaderFace(inputs_, hovered_, revealed_);
  const int count = static_cast<int>(face_.tokens.size());
  if (face_.tokensInteractive) {
    for (int i = 0; i < count; ++i) {
      auto* button = Gtk::make_managed<TokenButton>(face_.tokens[i], [this, i] { tapToken(i); });
      tokens_.push_back(button);
      overlay_.add_overlay(*button);
    }
  }
  if (face_.viewIcon == WorkHeaderViewIcon::showAllAction) {
    showAll_ = Gtk::make_managed<HitButton<Gtk::Button>>(std::string(l10n.l10n()->chatShowAllTools()), [this] {
      endReveal();
      auto action = inputs_.onShowAll ? inputs_.onShowAll : inputs_.onToggle;
      if (action) anchored(action);
    });
    overlay_.add_overlay(*showAll_);
  }
  if (workHeaderCanTune(inputs_)) {
    tune_ = Gtk::make_managed<HitButton<Gtk::Button>>(std::string(l10n.l10n()->chatToolVisibility()), [this] {
      endReveal();
      inputs_.onTune(inputs_.summary.categories);
    });
    tune_->set_no_show_all(true);
    overlay_.add_overlay(*tune_);
  }
  show_all();
  refresh();
}

WorkHeader::~WorkHeader() { outsideTap_.disconnect(); }

Gtk::Button* WorkHeader::tokenButton(int index) {
  return index >= 0 && index < static_cast<int>(tokens_.size()) ? tokens_[index] : nullptr;
}

void WorkHeader::refresh() {
  auto face = workHeaderFace(inputs_, hovered_, revealed_);
  if (tune_) tune_->set_visible(face.tuneShown);
  if (face == face_ && line_.get_realized()) return;
  face_ = std::move(face);
  line_.queue_resize();
  line_.queue_draw();
}

const WorkHeaderLayout& WorkHeader::layoutAt(double width) {
  auto theme = theme_();
  if (!laidOut_ || laidOut_->width != width || laidOut_->face != face_ || laidOut_->fontFamily != theme.fontFamily) {
    laidOut_ = LaidOut{face_, width, theme.fontFamily, layoutWorkHeader(face_, width, theme)};
  }
  return laidOut_->layout;
}

bool WorkHeader::placeChild(Gtk::Widget* child, Gdk::Rectangle& allocation) {
  const auto& layout = layoutAt(line_.get_allocated_width());
  for (const auto& item : layout.items) {
    bool match = (item.part == WorkHeaderLayout::Part::token && child == tokenButton(item.index)) ||
                 (item.part == WorkHeaderLayout::Part::viewIcon && child == showAll_) ||
                 (item.part == WorkHeaderLayout::Part::tune && child == tune_);
    if (!match) continue;
    allocation.set_x(static_cast<int>(std::floor(item.rect.x)));
    allocation.set_y(static_cast<int>(std::floor(item.rect.y)));
    allocation.set_width(std::max(1, static_cast<int>(std::ceil(item.rect.width))));
    allocation.set_height(std::max(1, static_cast<int>(std::ceil(item.rect.height))));
    return true;
  }
  allocation.set_width(0);
  allocation.set_height(0);
  return true;
}

void WorkHeader::setHovered(bool hovered) {
  if (hovered == hovered_) return;
  hovered_ = hovered;
  refresh();
}

bool WorkHeader::on_enter_notify_event(GdkEventCrossing* event) {
  setHovered(true);
  return Gtk::EventBox::on_enter_notify_event(event);
}

bool WorkHeader::on_leave_notify_event(GdkEventCrossing* event) {
  // Moving onto one of the header's own buttons is not leaving it.
  if (event->detail != GDK_NOTIFY_INFERIOR) setHovered(false);
  return Gtk::EventBox::on_leave_notify_event(event);
}

bool WorkHeader::on_button_release_event(GdkEventButton* event) {
  // A release that one of the header's buttons took bubbles up here too; it
  // was that button's tap, not the header's. The painted line has a window
  // of its own, so the pointer over the header's face reaches it first.
  auto* target = gtk_get_event_widget(reinterpret_cast<GdkEvent*>(event));
  if (event->button != 1 || (target != GTK_WIDGET(gobj()) && target != GTK_WIDGET(line_.gobj()))) return false;
  // A held press was answered by its reveal; its release is no tap.
  if (pressedLong_) {
    pressedLong_ = false;
    return true;
  }
  tap();
  return true;
}

void WorkHeader::tap() {
  endReveal();
  if (inputs_.onToggle) anchored(inputs_.onToggle);
}

void WorkHeader::tapToken(int index) {
  endReveal();
  const auto& token = face_.tokens[index];
  if (workHeaderTokenTap(inputs_, token) == WorkHeaderTokenTap::collapse) {
    anchored(inputs_.onCollapse);
  } else if (inputs_.onCategoryTap) {
    auto id = token.categoryId;
    anchored([this, id] { inputs_.onCategoryTap(id); });
  }
}

void WorkHeader::longPress() {
  // A desktop has no light haptic impulse to give; the reveal itself is the feedback.
  if (!workHeaderCanTune(inputs_)) return;
  revealTimer_.cancel();
  revealed_ = true;
  // Destroying the header destroys the timer, so it never fires on a gone view.
  revealTimer_ = Timer::oneShot(std::chrono::seconds(5), [this] {
    if (!revealed_) return;
    revealed_ = false;
    refresh();
  });
  if (auto* window = dynamic_cast<Gtk::Window*>(get_toplevel()); window && !outsideTap_.connected()) {
    outsideTap_ = window->signal_button_press_event().connect(
        [this](GdkEventButton* event) {
          // The header's box on the screen, against where the press landed.
          int left = 0, top = 0;
          const auto box = get_allocation();
          get_window()->get_root_coords(box.get_x(), box.get_y(), left, top);
          const double x = event->x_root - left, y = event->y_root - top;
          if (x < 0 || y < 0 || x >= box.get_width() || y >= box.get_height()) dismissRevealed();
          return false;
        },
        false);
  }
  refresh();
}

void WorkHeader::endReveal() {
  revealTimer_.cancel();
  outsideTap_.disconnect();
  if (!revealed_) return;
  revealed_ = false;
  refresh();
}

void WorkHeader::dismissRevealed() {
  if (revealed_) endReveal();
}

void WorkHeader::anchored(const std::function<void()>& action) {
  if (action) toggleKeepingAnchor(*this, action);
}

}  // namespace vessa::ui
