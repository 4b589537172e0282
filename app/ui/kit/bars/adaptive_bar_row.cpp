/*
 * Places a title and its actions, in one of two modes fixed by the constructor: a row that can
 * turn into a centred wrap, or a single line whose title scrolls. Each allocation compares the
 * shape or title width it calls for with the present one and, if they differ, applies the new one
 * later from an idle callback. The same action widgets move between actionRow_ and actionBox_, so
 * they are never in both.
 */
#include "ui/kit/bars/adaptive_bar_row.h"

#include <glibmm/main.h>
#include <gtkmm/adjustment.h>
#include <gtkmm/button.h>

#include <algorithm>

#include "ui/kit/horizontal_pointer_scroll.h"

namespace vessa::ui {

namespace {

// Sorts an action for the width estimate: a button whose child is a label, a spacer, or the
// default kind for the rest. The side margins count as padding in each case.
BarActionExtent extentOf(Gtk::Widget& action) {
  BarActionExtent extent;
  extent.padding = action.get_margin_start() + action.get_margin_end();
  auto* button = dynamic_cast<Gtk::Button*>(&action);
  if (auto* label = button != nullptr ? dynamic_cast<Gtk::Label*>(button->get_child()) : nullptr) {
    ScratchContext scratch;
    extent.kind = BarActionExtent::Kind::textButton;
    // Measured in the label-medium style whatever the button draws with.
    extent.width = KitText(scratch.cr, label->get_text().raw(), KitTextStyle{"Sans", 12, 500}).width();
    return extent;
  }
  // A plain view that asks for a fixed width is a spacer.
  int width = -1, height = -1;
  // A width of -1 means none was requested. Containers are left out even with a fixed width, and a
  // button is a container, so an icon button does not pass for a spacer. A plain widget with a
  // requested width of 8 becomes a spacer of 8.
  action.get_size_request(width, height);
  if (dynamic_cast<Gtk::Container*>(&action) == nullptr && width >= 0) {
    extent.kind = BarActionExtent::Kind::spacer;
    extent.width = width;
  }
  return extent;
}

}  // namespace

AdaptiveBarRow::AdaptiveBarRow(std::string title, std::vector<Gtk::Widget*> actions, KitTextStyle style,
                               int maxLines)
    : Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 12),
      style_(std::move(style)),
      maxLines_(maxLines),
      actions_(std::move(actions)),
      actionBox_(actions_) {
  titleText_ = title;
  title_.set_text(title);
  title_.set_line_wrap(true);
  title_.set_lines(maxLines_);
  title_.set_ellipsize(Pango::ELLIPSIZE_END);
  // Keeps the wrapping title's natural width small, so a long text does not ask for its full
  // length; the title gets its width from being expanded in the row.
  title_.set_max_width_chars(1);
  actionBox_.set_column_spacing(0);
  actionBox_.set_homogeneous(false);
  pack_start(title_, Gtk::PACK_EXPAND_WIDGET);
  pack_start(actionRow_, Gtk::PACK_SHRINK);
  pack_start(actionBox_, Gtk::PACK_SHRINK);
  // The actions start in the flow box, which was built with them; this moves them to the plain
  // row.
  arrange(BarRowShape::row);
}

AdaptiveBarRow::AdaptiveBarRow(std::string title, std::vector<Gtk::Widget*> actions, KitTextStyle style,
                               SingleLineScroll scroll)
    : Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 0),
      style_(std::move(style)),
      maxLines_(1),
      actions_(std::move(actions)),
      actionBox_(actions_),
      titleMaxWidth_(scroll.titleMaxWidth) {
  titleText_ = title;
  title_.set_text(title);
  title_.set_xalign(0);
  title_.set_single_line_mode(true);
  titleStrip_ = Gtk::make_managed<HorizontalPointerScroll>(title_);
  titleStrip_->hideScrollbar();
  // Takes the actions out of the flow box, which is not packed in this mode.
  holdActionsIn(actionRow_);
  actionRow_.set_halign(Gtk::ALIGN_END);
  actionRow_.set_margin_start(12);
  if (titleMaxWidth_) {
    pack_start(*titleStrip_, Gtk::PACK_SHRINK);
    // The free width lies between the held title and the actions.
    auto* space = Gtk::make_managed<Gtk::Box>();
    pack_start(*space, Gtk::PACK_EXPAND_WIDGET);
    // The title starts hidden; the first allocation finds out how much room it can have.
    holdTitleWidth(0);
  } else {
    pack_start(*titleStrip_, Gtk::PACK_EXPAND_WIDGET);
  }
  pack_start(actionRow_, Gtk::PACK_SHRINK);
}

AdaptiveBarRow::~AdaptiveBarRow() = default;

double AdaptiveBarRow::actionsWidth() const {
  std::vector<BarActionExtent> extents;
  extents.reserve(actions_.size());
  for (auto* action : actions_) extents.push_back(extentOf(*action));
  return estimateActionsWidth(extents);
}

void AdaptiveBarRow::holdTitleWidth(double width) {
  titleStrip_->set_size_request(static_cast<int>(width), -1);
  // Keeps a show_all() further up from bringing back a title that has no room.
  titleStrip_->set_no_show_all(width <= 0);
  if (width > 0) {
    titleStrip_->show_all();
  } else {
    titleStrip_->hide();
  }
}

BarRowShape AdaptiveBarRow::shapeFor(double width) const {
  // The callback tells how many lines the title needs in a given space. It measures the label's
  // present text, so a trailer counts too, in the title's style.
  return adaptiveBarRowShape(width, actionsWidth(), maxLines_, [this](double space) {
    ScratchContext scratch;
    KitText text(scratch.cr, title_.get_text().raw(), style_);
    text.setWidth(space);
    return text.lineCount();
  });
}

void AdaptiveBarRow::holdActionsIn(Gtk::Container& holder) {
  std::vector<Gtk::Widget*> moving;
  for (auto* action : actions_) {
    auto* parent = action->get_parent();
    // In the flow box an action sits in a box of its own.
    auto* container = parent != nullptr && parent->get_parent() == &actionBox_ ? parent : action;
    // Already where it belongs; only actions that really move are taken out.
    if (container->get_parent() == &holder) continue;
    // Removing a managed widget drops its parent's reference, which may be the last one. This
    // reference keeps the action alive until the new holder has it, and the unreference() below
    // balances it.
    action->reference();
    if (auto* bin = dynamic_cast<Gtk::Container*>(parent); bin != nullptr) bin->remove(*action);
    // Takes away the emptied wrapper as well, which would otherwise stay in the flow box as a
    // blank cell.
    if (container != action) actionBox_.remove(*container);
    moving.push_back(action);
  }
  if (moving.empty()) return;
  if (&holder == &actionBox_) {
    actionBox_.addChildren(moving);
  } else {
    for (auto* action : moving) actionRow_.pack_start(*action, Gtk::PACK_SHRINK);
  }
  for (auto* action : moving) {
    action->show();
    action->unreference();
  }
}

void AdaptiveBarRow::arrange(BarRowShape shape) {
  shape_ = shape;
  const bool row = shape == BarRowShape::row;
  holdActionsIn(row ? static_cast<Gtk::Container&>(actionRow_) : actionBox_);
  actionRow_.set_visible(row);
  actionBox_.set_visible(!row);
  // Only one of the two holders may show; this keeps show_all() from revealing the other.
  actionRow_.set_no_show_all(!row);
  actionBox_.set_no_show_all(row);
  actionRow_.set_halign(Gtk::ALIGN_END);
  set_orientation(row ? Gtk::ORIENTATION_HORIZONTAL : Gtk::ORIENTATION_VERTICAL);
  // In a row the title expands and fills the free width. Stacked, the same setting would stretch
  // its height, so both flags go off.
  gtk_box_set_child_packing(gobj(), GTK_WIDGET(title_.gobj()), row, row, 0, GTK_PACK_START);
  title_.set_xalign(row ? 0 : 0.5);
  title_.set_justify(row ? Gtk::JUSTIFY_LEFT : Gtk::JUSTIFY_CENTER);
  actionBox_.set_halign(row ? Gtk::ALIGN_END : Gtk::ALIGN_CENTER);
  // At least 1 even without actions, so the limits below never become 0. With three actions the
  // wrap takes one to three on a line.
  const auto count = static_cast<guint>(std::max<std::size_t>(1, actions_.size()));
  actionBox_.set_min_children_per_line(row ? count : 1);
  actionBox_.set_max_children_per_line(count);
  queue_resize();
}

void AdaptiveBarRow::on_size_allocate(Gtk::Allocation& allocation) {
  Gtk::Box::on_size_allocate(allocation);
  if (titleStrip_ != nullptr) {
    // Without a maximum the strip expands by its packing, and there is no width to work out.
    if (!titleMaxWidth_) return;
    const double width = singleLineTitleWidth(allocation.get_width(), actionsWidth(), *titleMaxWidth_);
    // A hidden strip counts as 0, so a row that still has no room for the title queues nothing.
    if (width == (titleStrip_->get_visible() ? titleStrip_->get_allocated_width() : 0)) return;
    Glib::signal_idle().connect_once(
        [weak = weak_.weakRef(), width] {
          // The row may be destroyed before the callback runs; the weak reference then gives null.
          if (auto* self = weak.get()) self->holdTitleWidth(width);
        },
        Glib::PRIORITY_HIGH_IDLE + 15);
    return;
  }
  const auto shape = shapeFor(allocation.get_width());
  if (shape == shape_) return;
  // Arranged after this allocation: a new request now would be lost.
  Glib::signal_idle().connect_once(
      [weak = weak_.weakRef(), shape] {
        auto* self = weak.get();
        // Compared again because several allocations may have queued the same change before the
        // first callback ran.
        if (self != nullptr && shape != self->shape_) self->arrange(shape);
      },
      Glib::PRIORITY_HIGH_IDLE + 15);
}

void AdaptiveBarRow::setTitleTrailer(const std::string& trailer, const KitTextStyle& style, Argb color) {
  if (trailer.empty()) {
    // titleText_ holds the bare title throughout, so a new trailer replaces the old one and an
    // empty one restores the title.
    title_.set_text(titleText_);
    Pango::AttrList none;
    title_.set_attributes(none);
    return;
  }
  const std::string text = titleText_ + "  " + trailer;
  title_.set_text(text);
  // Pango counts bytes.
  const auto from = static_cast<unsigned>(titleText_.size() + 2);
  const auto to = static_cast<unsigned>(text.size());
  Pango::AttrList attributes;
  auto family = Pango::Attribute::create_attr_family(style.family);
  auto size = Pango::Attribute::create_attr_size_absolute(static_cast<int>(style.size * PANGO_SCALE));
  auto weight = Pango::Attribute::create_attr_weight(static_cast<Pango::Weight>(style.weight));
  // Pango's channels have 16 bits. Multiplying by 257 spreads 8 bits over the full range: 255
  // becomes 65535 and 128 becomes 32896. The top byte of the colour, its alpha, is not used.
  auto foreground = Pango::Attribute::create_attr_foreground(static_cast<guint16>(((color >> 16) & 0xff) * 257),
                                                             static_cast<guint16>(((color >> 8) & 0xff) * 257),
                                                             static_cast<guint16>((color & 0xff) * 257));
  for (Pango::Attribute* attribute : std::initializer_list<Pango::Attribute*>{&family, &size, &weight, &foreground}) {
    // The range is set before insert(), so that the list receives attributes limited to the
    // trailer and the title keeps the label's own look.
    attribute->set_start_index(from);
    attribute->set_end_index(to);
    attributes.insert(*attribute);
  }
  title_.set_attributes(attributes);
}

}  // namespace vessa::ui
