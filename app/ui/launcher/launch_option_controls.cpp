/*
 * Draws and arranges the launcher's choosing controls. The pill and the chip are buttons that
 * paint themselves and ask their theme function again at each measure and draw, so a changed theme
 * shows on the next one. A private container wraps the chips into lines; the chip flow fills it
 * and passes each tap on as the option's value. The picker and the titled section are built on
 * that flow and differ in what a pick does.
 */
#include "ui/launcher/launch_option_controls.h"

#include <algorithm>
#include <cmath>

#include <gtkmm/container.h>

#include "state/frame/razu_layout_chip_painter.h"
#include "state/kit/kit_paint.h"
#include "state/kit/overlays/snack_bars.h"
#include "ui/kit/accessible_id.h"
#include "ui/kit/label_attributes.h"
#include "ui/kit/overlays/unified_overlay.h"

namespace vessa::ui {
namespace {

// The pill row under the prompt is one 18 px line.
constexpr double kPillHeight = 18;
constexpr double kPillLabelSize = 11;
constexpr double kPillArrowSize = 16;
constexpr double kPillPaddingX = 2;
constexpr double kPillInkRadius = 8;
constexpr double kPillHoverInk = 0.08;
constexpr double kChipGap = 8;
constexpr double kInfoIconSize = 15;

// Measuring and drawing share this style, so the width requested fits the text painted.
KitTextStyle pillStyle(const AppTheme& theme) { return {theme.fontFamily, kPillLabelSize, 500, 0}; }

std::string chipName(const std::string& value) {
  return "launch-option-" + (value.empty() ? std::string("default") : value);
}

// Chips left to right, wrapping onto new lines at the given width. A flow
// box would stretch the chips of a short line across it.
class ChipWrap : public Gtk::Container {
 public:
  // The children are fixed here: each is parented directly, without going through add.
  explicit ChipWrap(const std::vector<Gtk::Widget*>& children) : children_(children) {
    set_has_window(false);
    for (auto* child : children_) child->set_parent(*this);
  }
  ~ChipWrap() override {
    for (auto* child : children_) {
      if (child) child->unparent();
    }
  }

 protected:
  Gtk::SizeRequestMode get_request_mode_vfunc() const override { return Gtk::SIZE_REQUEST_HEIGHT_FOR_WIDTH; }
  // The minimum is the widest child's, as every chip can have a line to itself; the natural width
  // puts all on one line. Two chips of 60 and 80 ask for 60 + 8 + 80 = 148.
  void get_preferred_width_vfunc(int& minimum, int& natural) const override {
    minimum = natural = 0;
    int count = 0;
    for (auto* child : shown()) {
      int childMinimum = 0, childNatural = 0;
      child->get_preferred_width(childMinimum, childNatural);
      minimum = std::max(minimum, childMinimum);
      natural += childNatural + (count++ > 0 ? static_cast<int>(kChipGap) : 0);
    }
  }
  void get_preferred_height_for_width_vfunc(int width, int& minimum, int& natural) const override {
    minimum = natural = place(width, false);
  }
  // Asked without a width, it answers for the natural width, where all chips fit on one line.
  void get_preferred_height_vfunc(int& minimum, int& natural) const override {
    int widthMinimum = 0, widthNatural = 0;
    get_preferred_width_vfunc(widthMinimum, widthNatural);
    get_preferred_height_for_width_vfunc(widthNatural, minimum, natural);
  }
  void get_preferred_width_for_height_vfunc(int, int& minimum, int& natural) const override {
    get_preferred_width_vfunc(minimum, natural);
  }
  void on_size_allocate(Gtk::Allocation& allocation) override {
    set_allocation(allocation);
    // Set before place(), which adds it to each child's position: without a window of its own, the
    // container's children are placed in the coordinates of the window around it.
    origin_ = {allocation.get_x(), allocation.get_y()};
    place(allocation.get_width(), true);
  }
  void forall_vfunc(gboolean, GtkCallback callback, gpointer data) override {
    for (auto* child : children_) {
      if (child) callback(child->gobj(), data);
    }
  }
  void on_remove(Gtk::Widget* child) override {
    // The slot is emptied, not erased: a callback of forall_vfunc may remove the child it is
    // given, and erasing would invalidate that loop's iterator. Every walk over the children
    // therefore skips null.
    std::replace(children_.begin(), children_.end(), child, static_cast<Gtk::Widget*>(nullptr));
    if (child) child->unparent();
  }
  // Tells GTK that no further child can be added.
  GType child_type_vfunc() const override { return G_TYPE_NONE; }

 private:
  // Measuring and placing both go through this list, so a hidden chip takes neither room nor a
  // gap.
  std::vector<Gtk::Widget*> shown() const {
    std::vector<Gtk::Widget*> visible;
    for (auto* child : children_) {
      if (child && child->get_visible()) visible.push_back(child);
    }
    return visible;
  }
  // The height the lines take at `width`; allocates the children too when asked.
  int place(int width, bool allocate) const {
    const int gap = static_cast<int>(kChipGap);
    int x = 0, y = 0, lineHeight = 0;
    for (auto* child : shown()) {
      int minimum = 0, natural = 0, heightMinimum = 0, heightNatural = 0;
      child->get_preferred_width(minimum, natural);
      // A chip gets its natural width cut to the line, but never less than its minimum: with
      // natural 140 and minimum 76, a line of 100 gives 100, and a line of 60 gives 76, which
      // sticks out.
      const int childWidth = std::max(minimum, std::min(natural, width));
      child->get_preferred_height_for_width(childWidth, heightMinimum, heightNatural);
      // The first chip of a line never wraps, or one wider than the line would leave an empty line
      // above it. At width 200, chips of 90, 100 and 60, each 38 high, go to x 0 and 98; the third
      // would end at 206 + 60, so it starts a line at y 46 and the height is 84.
      if (x > 0 && x + childWidth > width) {
        x = 0;
        y += lineHeight + gap;
        lineHeight = 0;
      }
      if (allocate) {
        Gtk::Allocation box(origin_.first + x, origin_.second + y, childWidth, heightNatural);
        child->size_allocate(box);
      }
      x += childWidth + gap;
      lineHeight = std::max(lineHeight, heightNatural);
    }
    // The gap is added only on a wrap, so none trails the last line; with no visible child this is
    // 0.
    return y + lineHeight;
  }

  std::vector<Gtk::Widget*> children_;
  std::pair<int, int> origin_{0, 0};
};

}  // namespace

ContextControl::ContextControl(std::string label, std::function<void()> onTap, std::function<AppTheme()> theme,
                               std::string key)
    : label_(std::move(label)), theme_(std::move(theme)) {
  set_can_focus(true);
  set_relief(Gtk::RELIEF_NONE);
  set_valign(Gtk::ALIGN_CENTER);
  // The label is painted, not a child widget, so assistive tools learn it from here.
  get_accessible()->set_name(label_);
  set_tooltip_text(label_);
  if (!key.empty()) {
    set_name(key);
    setAccessibleId(*this, key);
  }
  signal_clicked().connect([onTap = std::move(onTap)] {
    if (onTap) onTap();
  });
}

void ContextControl::get_preferred_width_vfunc(int& minimum, int& natural) const {
  // A size is asked for outside any drawing, so the text is measured on a scratch context.
  ScratchContext scratch;
  const KitText text(scratch.cr, label_, pillStyle(theme_()));
  // Rounded up so that the label is not cut by a fraction of a pixel: text 52.3 wide gives 4 +
  // 52.3 + 16 = 72.3, so 73.
  minimum = natural = static_cast<int>(std::ceil(2 * kPillPaddingX + text.width() + kPillArrowSize));
}

void ContextControl::get_preferred_height_vfunc(int& minimum, int& natural) const {
  minimum = natural = static_cast<int>(kPillHeight);
}

bool ContextControl::on_enter_notify_event(GdkEventCrossing* event) {
  hovered_ = true;
  queue_draw();
  return Gtk::Button::on_enter_notify_event(event);
}

bool ContextControl::on_leave_notify_event(GdkEventCrossing* event) {
  hovered_ = false;
  queue_draw();
  // The base handler still runs, as the button keeps its own pointer state there.
  return Gtk::Button::on_leave_notify_event(event);
}

bool ContextControl::on_draw(const Cairo::RefPtr<Cairo::Context>& context) {
  auto* cr = context->cobj();
  const auto theme = theme_();
  const auto& scheme = theme.colorScheme;
  const double width = get_allocated_width(), height = get_allocated_height();
  const bool pressed = (get_state_flags() & Gtk::STATE_FLAG_ACTIVE) != 0;
  if (hovered_ || pressed) {
    roundedRectangle(cr, {0, 0, width, height}, kPillInkRadius);
    // A press doubles the hover ink, from 0.08 to 0.16, and shows even without the hover flag.
    setSourceArgb(cr, scheme.onSurface, pressed ? 2 * kPillHoverInk : kPillHoverInk);
    cairo_fill(cr);
  }
  KitText text(cr, label_, pillStyle(theme));
  // The label gets what padding and arrow leave, 53 of a pill 73 wide, and never a negative width.
  text.setWidth(std::max(0.0, width - 2 * kPillPaddingX - kPillArrowSize), 1);
  text.paint(cr, kPillPaddingX, (height - text.height()) / 2, scheme.onSurface, 0.45);
  const auto arrow = KitText::icon(cr, KitIcon::expandMore, kPillArrowSize);
  // The glyph is centred in a 16 px box that ends at the right padding, whatever its own width.
  arrow.paint(cr, width - kPillPaddingX - kPillArrowSize + (kPillArrowSize - arrow.width()) / 2,
              (height - arrow.height()) / 2, scheme.onSurface, 0.55);
  // The button's own drawing is not called, so the focus ring has to be drawn here.
  if (has_visible_focus()) get_style_context()->render_focus(context, 0, 0, width, height);
  return true;
}

LaunchChip::LaunchChip(std::string label, bool selected, std::function<void()> onTap, std::function<AppTheme()> theme)
    : label_(std::move(label)), selected_(selected), theme_(std::move(theme)) {
  set_can_focus(true);
  set_relief(Gtk::RELIEF_NONE);
  get_accessible()->set_name(label_);
  // False adds the flag to the current ones instead of replacing them. The painting reads
  // selected_, not this flag.
  if (selected_) set_state_flags(Gtk::STATE_FLAG_CHECKED, false);
  signal_clicked().connect([onTap = std::move(onTap)] {
    if (onTap) onTap();
  });
}

bool LaunchChip::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  const auto theme = theme_();
  // A chip allocated more than its own height is centred in it; a lower one starts at 0, not above
  // its top.
  const double top = std::max(0.0, (get_allocated_height() - kRazuLayoutChipHeight) / 2);
  cr->save();
  cr->translate(0, top);
  paintRazuLayoutChip(cr->cobj(), get_allocated_width(), label_, std::nullopt,
                      razuLayoutChipLook(selected_, theme.colorScheme), theme.fontFamily);
  // Restored before the focus ring, which surrounds the whole allocation and not the shifted pill.
  cr->restore();
  if (has_visible_focus()) {
    get_style_context()->render_focus(cr, 0, 0, get_allocated_width(), get_allocated_height());
  }
  return true;
}

// The minimum never exceeds the natural width: with a pill height of 38, a chip of 150 may shrink
// to 76, while one of 60 stays at 60.
void LaunchChip::get_preferred_width_vfunc(int& minimum, int& natural) const {
  natural = static_cast<int>(razuLayoutChipWidth(label_, false, selected_, theme_().fontFamily));
  // The label may shrink to an ellipsis in a narrow sheet.
  minimum = std::min(natural, static_cast<int>(2 * kRazuLayoutChipHeight));
}

void LaunchChip::get_preferred_height_vfunc(int& minimum, int& natural) const {
  minimum = natural = static_cast<int>(kRazuLayoutChipHeight);
}

LaunchChipFlow::LaunchChipFlow(const std::vector<LaunchOption>& options, const std::string& selected,
                               std::function<void(const std::string&)> picked, std::function<AppTheme()> theme)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL) {
  std::vector<Gtk::Widget*> views;
  // One callback object serves all chips instead of a copy in each, and lives as long as a chip's
  // handler holds it.
  auto shared = std::make_shared<std::function<void(const std::string&)>>(std::move(picked));
  for (const auto& option : options) {
    // Each handler keeps its own copy of the value, so the options need not outlive the
    // constructor. The selected look is settled here by comparing values; a tap only reports and
    // does not move it.
    auto* chip = Gtk::make_managed<LaunchChip>(
        option.label, option.value == selected, [shared, value = option.value] {
          if (*shared) (*shared)(value);
        },
        theme);
    chip->set_name(chipName(option.value));
    setAccessibleId(*chip, chipName(option.value));
    // Plain pointers for callers; the chips are managed widgets, not owned by this vector.
    chips_.push_back(chip);
    views.push_back(chip);
  }
  auto* flow = Gtk::make_managed<ChipWrap>(views);
  pack_start(*flow, Gtk::PACK_SHRINK);
}

LaunchOptionPicker::LaunchOptionPicker(const std::vector<LaunchOption>& options, const std::string& selected,
                                       std::function<AppTheme()> theme)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL) {
  set_name("launch-option-picker");
  setAccessibleId(*this, "launch-option-picker");
  flow_ = Gtk::make_managed<LaunchChipFlow>(
      options, selected, [this](const std::string& value) { UnifiedOverlay::closeRouteOf(*this, value); },
      std::move(theme));
  pack_start(*flow_, Gtk::PACK_SHRINK);
}

InfoLabel::InfoLabel(std::string title, std::string info, std::function<AppTheme()> theme)
    : Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 6), info_(std::move(info)), title_(title) {
  // The theme is read once, so these label colours stay as built, unlike those of the chips.
  const auto look = theme();
  const auto& scheme = look.colorScheme;
  title_.set_halign(Gtk::ALIGN_START);
  title_.set_xalign(0);
  title_.set_ellipsize(Pango::ELLIPSIZE_END);
  setLabelAttributes(title_, {look.fontFamily, 14, 500, 0}, withOpacity(scheme.onSurfaceVariant, 0.58));
  pack_start(title_, Gtk::PACK_EXPAND_WIDGET);

  auto* glyph = Gtk::make_managed<Gtk::Label>(kitIconText(KitIcon::infoOutline));
  setLabelAttributes(*glyph, {std::string(kitIconFontFamily), kInfoIconSize, 400, 0},
                     withOpacity(scheme.onSurfaceVariant, 0.72));
  button_.add(*glyph);
  button_.set_relief(Gtk::RELIEF_NONE);
  button_.set_can_focus(true);
  button_.set_valign(Gtk::ALIGN_CENTER);
  button_.set_tooltip_text(info_);
  // The title is read again here, which is why the initializer copies it into the label instead of
  // moving it.
  button_.get_accessible()->set_name(title);
  button_.get_accessible()->set_description(info_);
  button_.signal_clicked().connect([this] {
    // The overlay is looked up at the click, because the label has no ancestors while it is being
    // built. Without one the click shows nothing.
    if (auto* overlay = overlayAbove(*this)) AppSnackBars::showInfo(overlay->slot(), info_);
  });
  pack_start(button_, Gtk::PACK_SHRINK);
}

PickerSection::PickerSection(std::string title, std::string info, const std::vector<LaunchOption>& options,
                             const std::string& selected, std::function<void(const std::string&)> picked,
                             std::function<AppTheme()> theme)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 8) {
  // The theme function is copied here and moved only into the flow below, its last use; the label
  // must come first.
  info_ = Gtk::make_managed<InfoLabel>(std::move(title), std::move(info), theme);
  pack_start(*info_, Gtk::PACK_SHRINK);
  flow_ = Gtk::make_managed<LaunchChipFlow>(options, selected, std::move(picked), std::move(theme));
  pack_start(*flow_, Gtk::PACK_SHRINK);
}

}  // namespace vessa::ui
