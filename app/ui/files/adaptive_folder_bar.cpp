/*
 * Puts a breadcrumb and a row of buttons into one box that switches between a single row and two
 * stacked ones. The constructor turns the buttons into extents and estimates their width once.
 * Each allocation sets that and the breadcrumb's estimate against the bar's width, and a changed
 * layout is applied by arrange from an idle callback. Signals of the scroller's adjustment keep
 * scrolling buttons at their end until they are moved away from it.
 */
#include "ui/files/adaptive_folder_bar.h"

#include <glibmm/main.h>
#include <gtkmm/adjustment.h>
#include <gtkmm/drawingarea.h>

#include "ui/files/breadcrumb.h"
#include "ui/kit/action_button.h"

namespace vessa::ui {
namespace {

class FolderBarGap : public Gtk::DrawingArea {
 public:
  explicit FolderBarGap(int width) : width_(width) { set_size_request(width, 1); }
  int width() const { return width_; }

 private:
  int width_;
};

// A gap brings its own width and a labelled button its text, for the estimate to measure. An
// icon-only button, or one with an empty label, counts as other, like any widget of another type.
FolderBarButtonExtent extentOf(Gtk::Widget& button) {
  using Kind = FolderBarButtonExtent::Kind;
  if (auto* gap = dynamic_cast<FolderBarGap*>(&button)) return {Kind::gap, static_cast<double>(gap->width()), {}};
  if (auto* action = dynamic_cast<AppActionButton*>(&button)) {
    const auto& paint = action->paintState();
    if (!paint.iconOnly && !paint.label.empty()) return {Kind::labelled, 0, paint.label};
  }
  return {Kind::other, 0, {}};
}

}  // namespace

Gtk::Widget* folderBarGap(int width) { return Gtk::make_managed<FolderBarGap>(width); }

AdaptiveFolderBar::AdaptiveFolderBar(Breadcrumb& breadcrumb, double breadcrumbWidth,
                                     std::vector<Gtk::Widget*> buttons)
    : Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 8),
      breadcrumb_(breadcrumb),
      breadcrumbWidth_(breadcrumbWidth),
      buttons_(Gtk::ORIENTATION_HORIZONTAL, 0) {
  set_name("adaptive-folder-bar");
  std::vector<FolderBarButtonExtent> extents;
  extents.reserve(buttons.size());
  for (auto* button : buttons) {
    extents.push_back(extentOf(*button));
    button->set_valign(Gtk::ALIGN_CENTER);
    buttons_.pack_start(*button, Gtk::PACK_SHRINK);
  }
  buttonsWidth_ = estimateFolderBarButtonsWidth(extents);
  // Never asking for the buttons' whole width keeps the bar free to narrow
  // into the shape that scrolls them.
  scroller_.set_policy(Gtk::POLICY_AUTOMATIC, Gtk::POLICY_NEVER);
  scroller_.set_propagate_natural_width(true);
  scroller_.set_propagate_natural_height(true);
  scroller_.set_overlay_scrolling(true);
  scroller_.set_shadow_type(Gtk::SHADOW_NONE);
  scroller_.add(buttons_);
  auto adjustment = scroller_.get_hadjustment();
  adjustment->signal_changed().connect([this] { holdAtEnd(); });
  adjustment->signal_value_changed().connect([this] {
    // holdAtEnd's own set_value arrives here too and must not count as a move by the user.
    if (settingEnd_) return;
    auto moved = scroller_.get_hadjustment();
    // One pixel short still counts as the end: with upper 500 and page size 200, a value of 299
    // keeps the hold and 298 lets it go.
    heldAtEnd_ = moved->get_value() >= moved->get_upper() - moved->get_page_size() - 1;
  });
  pack_start(breadcrumb_, Gtk::PACK_EXPAND_WIDGET);
  pack_start(scroller_, Gtk::PACK_SHRINK);
  arrange(layout_);
  show_all();
}

AdaptiveFolderBar::~AdaptiveFolderBar() = default;

void AdaptiveFolderBar::arrange(FolderBarLayout layout) {
  layout_ = layout;
  const bool oneRow = layout.shape == FolderBarShape::oneRow;
  set_orientation(oneRow ? Gtk::ORIENTATION_HORIZONTAL : Gtk::ORIENTATION_VERTICAL);
  set_spacing(oneRow ? 8 : 4);
  gtk_box_set_child_packing(gobj(), GTK_WIDGET(breadcrumb_.gobj()), oneRow, oneRow, 0, GTK_PACK_START);
  breadcrumb_.setCentred(!oneRow);
  scroller_.set_halign(layout.buttonsScroll ? Gtk::ALIGN_FILL : oneRow ? Gtk::ALIGN_END : Gtk::ALIGN_CENTER);
  // A new shape starts at its end again, even if the buttons were scrolled away from it before.
  heldAtEnd_ = true;
  queue_resize();
  holdAtEnd();
}

// Runs again whenever the adjustment's bounds change, so the end is still met once the sizes
// requested by arrange have been allocated.
void AdaptiveFolderBar::holdAtEnd() {
  if (!layout_.buttonsScroll || !heldAtEnd_) return;
  auto adjustment = scroller_.get_hadjustment();
  settingEnd_ = true;
  adjustment->set_value(adjustment->get_upper() - adjustment->get_page_size());
  settingEnd_ = false;
}

void AdaptiveFolderBar::on_size_allocate(Gtk::Allocation& allocation) {
  Gtk::Box::on_size_allocate(allocation);
  const auto layout = folderBarLayout(allocation.get_width(), breadcrumbWidth_, buttonsWidth_);
  if (layout == layout_) return;
  // Arranged after this allocation: a new request now would be lost.
  Glib::signal_idle().connect_once(
      [weak = weak_.weakRef(), layout] {
        // The bar may be gone by the time this runs, and several allocations may have queued the
        // same layout, which is arranged once. The priority falls between GTK's resizing and its
        // redrawing.
        auto* self = weak.get();
        if (self != nullptr && layout != self->layout_) self->arrange(layout);
      },
      Glib::PRIORITY_HIGH_IDLE + 15);
}

}  // namespace vessa::ui
