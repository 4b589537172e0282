#include "ui/files/file_row.h"

#include <gdkmm/general.h>
#include <gdkmm/pixbufloader.h>
#include <pangomm/layout.h>

#include <algorithm>
#include <cmath>

#include "core/base/log.h"
#include "state/kit/kit_paint.h"
#include "ui/kit/label_attributes.h"

namespace vessa::ui {
namespace {

constexpr int kIconSize = 20;
constexpr double kMarkSize = 16;
constexpr double kNameText = 14;
constexpr double kSizeText = 12;
// Inside the button's own padding, and between the row's parts.
constexpr int kContentMargin = 4;
constexpr int kSpacing = 10;
constexpr double kDimmedOpacity = 0.5;

// A bundle's icon at 20 by 20; none when its bytes do not decode.
Glib::RefPtr<Gdk::Pixbuf> bundlePicture(const std::vector<unsigned char>& bytes) {
  try {
    auto loader = Gdk::PixbufLoader::create();
    loader->set_size(kIconSize, kIconSize);
    loader->write(bytes.data(), bytes.size());
    loader->close();
    return loader->get_pixbuf();
  } catch (const Glib::Error& error) {
    logFailure("files", "a bundle icon does not decode", std::string(error.what()));
    return {};
  }
}

// The logical extents in whole pixels, rounded outwards, as a label
// measures its text.
Pango::Rectangle logicalPixels(const Glib::RefPtr<Pango::Layout>& layout) {
  Pango::Rectangle ink, logical;
  layout->get_pixel_extents(ink, logical);
  return logical;
}

// Draws one line of `layout` as a label `width` wide at `x` would, centred
// in the `height` below `y`, at the leading edge of the width or, right to
// left, at its trailing edge.
void showLine(const Cairo::RefPtr<Cairo::Context>& cr, const Glib::RefPtr<Pango::Layout>& layout, int x, int y,
              int width, int height, bool rightToLeft) {
  const Pango::Rectangle logical = logicalPixels(layout);
  const int left = rightToLeft ? x + width - logical.get_width() : x;
  cr->move_to(left - logical.get_x(), y + std::floor((height - logical.get_height()) * 0.5) - logical.get_y());
  layout->show_in_cairo_context(cr);
}

}  // namespace

// The row's texts, from the row's own Pango context, which a layout
// follows by itself when the font settings change.
struct FileRow::Layouts {
  // Null while a bundle's picture leads the row.
  Glib::RefPtr<Pango::Layout> glyph;
  Glib::RefPtr<Pango::Layout> name;
  // The marks after the name, in their order; absent ones are left out.
  std::vector<Glib::RefPtr<Pango::Layout>> trailing;
};

FileRow::FileRow(std::function<AppTheme()> theme, Params params) : theme_(std::move(theme)) {
  set_relief(Gtk::RELIEF_NONE);
  set_size_request(-1, kHeight);
  get_style_context()->add_class("file-row");
  bind(std::move(params));
}

void FileRow::rebind(Params params) {
  bind(std::move(params));
  queue_draw();
}

void FileRow::bind(Params params) {
  entry_ = std::move(params.entry);
  look_ = fileRowLook(entry_, params.facts, params.locale);
  onTap_ = std::move(params.onTap);
  onLongPress_ = std::move(params.onLongPress);
  heldThrough_ = false;
  layouts_.reset();
  picture_.reset();
  if (look_.bundleImage && params.bundleIcon != nullptr) picture_ = bundlePicture(*params.bundleIcon);

  auto accessible = get_accessible();
  accessible->set_name(entry_.name);
  // The size is painted, not a label: a screen reader hears it here.
  std::string description = look_.size.value_or("");
  if (look_.packageContentsHint) description += (description.empty() ? "" : ", ") + params.packageContentsHint;
  accessible->set_description(description);
  if (!look_.longPressEnters || !onLongPress_) {
    hold_.reset();
  } else if (!hold_) {
    hold_ = Gtk::GestureLongPress::create(*this);
    hold_->signal_pressed().connect([this](double, double) {
      if (!onLongPress_) return;
      heldThrough_ = true;
      // A copy: the handler may point this row at another entry.
      auto enter = onLongPress_;
      enter();
    });
  }
}

FileRow::~FileRow() = default;

double FileRow::nameOpacity() const { return look_.dimmed ? kDimmedOpacity : 1.0; }

FileRow::Layouts& FileRow::layouts() {
  if (layouts_) return *layouts_;
  const auto appTheme = theme_();
  const auto& scheme = appTheme.colorScheme;
  const auto layoutOf = [this](const std::string& text, const KitTextStyle& style, Argb color) {
    auto layout = create_pango_layout(text);
    auto attributes = labelAttributes(style, color);
    layout->set_attributes(attributes);
    return layout;
  };
  const auto markOf = [&](KitIcon icon, double size, Argb color) {
    return layoutOf(kitIconText(icon), {.family = std::string(kitIconFontFamily), .size = size}, color);
  };
  layouts_ = std::make_unique<Layouts>();
  if (!picture_) {
    const Argb iconColor = entry_.kind == ProjectFileKind::dir ? scheme.primary : scheme.onSurfaceVariant;
    layouts_->glyph = markOf(look_.icon, kIconSize, iconColor);
  }
  // Names come from the host: plain text, never markup.
  layouts_->name = layoutOf(entry_.name, {.family = appTheme.fontFamily, .size = kNameText}, scheme.onSurface);
  layouts_->name->set_single_paragraph_mode(true);
  layouts_->name->set_ellipsize(Pango::ELLIPSIZE_END);
  if (look_.linkGlyph) layouts_->trailing.push_back(markOf(KitIcon::link, kMarkSize, scheme.onSurfaceVariant));
  if (look_.lockGlyph) layouts_->trailing.push_back(markOf(KitIcon::lock, kMarkSize, scheme.onSurfaceVariant));
  if (look_.size) {
    layouts_->trailing.push_back(
        layoutOf(*look_.size, {.family = appTheme.fontFamily, .size = kSizeText}, scheme.onSurfaceVariant));
  }
  return *layouts_;
}

Gtk::SizeRequestMode FileRow::get_request_mode_vfunc() const { return Gtk::SIZE_REQUEST_CONSTANT_SIZE; }

void FileRow::get_preferred_width_vfunc(int& minimum, int& natural) const {
  // The name ellipsizes into whatever width the list gives.
  minimum = natural = kIconSize + 2 * kContentMargin;
}

void FileRow::get_preferred_height_vfunc(int& minimum, int& natural) const { minimum = natural = kHeight; }

void FileRow::get_preferred_width_for_height_vfunc(int, int& minimum, int& natural) const {
  get_preferred_width_vfunc(minimum, natural);
}

void FileRow::get_preferred_height_for_width_vfunc(int, int& minimum, int& natural) const {
  get_preferred_height_vfunc(minimum, natural);
}

bool FileRow::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  const int width = get_allocated_width(), height = get_allocated_height();
  if (look_.selected) {
    roundedRectangle(cr->cobj(), KitRect{2, 1, width - 4.0, height - 2.0}, 8);
    setSourceArgb(cr->cobj(), theme_().colorScheme.primary, 0.10);
    cr->fill();
  }
  // The button's own background, frame and focus ring.
  Gtk::Button::on_draw(cr);

  // The parts lie in a line inside the button's padding, as a box of the
  // leading icon, the name taking the rest, then the marks would place them.
  auto style = get_style_context();
  const auto state = style->get_state();
  const Gtk::Border padding = style->get_padding(state), border = style->get_border(state);
  const int top = border.get_top() + padding.get_top();
  const int lineHeight = height - top - border.get_bottom() - padding.get_bottom();
  int start = border.get_left() + padding.get_left() + kContentMargin;
  int end = width - border.get_right() - padding.get_right() - kContentMargin;
  const bool rightToLeft = get_direction() == Gtk::TEXT_DIR_RTL;
  // From the leading edge to where a part of `extent` goes on the widget.
  const auto placed = [&](int leading, int extent) { return rightToLeft ? width - leading - extent : leading; };

  auto& parts = layouts();
  if (picture_) {
    const int x = placed(start, kIconSize);
    Gdk::Cairo::set_source_pixbuf(cr, picture_, x + (kIconSize - picture_->get_width()) / 2,
                                  top + (lineHeight - picture_->get_height()) / 2);
    cr->paint();
    start += kIconSize + kSpacing;
  } else {
    const int extent = logicalPixels(parts.glyph).get_width();
    showLine(cr, parts.glyph, placed(start, extent), top, extent, lineHeight, false);
    start += extent + kSpacing;
  }
  for (auto it = parts.trailing.rbegin(); it != parts.trailing.rend(); ++it) {
    const int extent = logicalPixels(*it).get_width();
    end -= extent;
    showLine(cr, *it, placed(end, extent), top, extent, lineHeight, false);
    end -= kSpacing;
  }

  const int nameWidth = std::max(end - start, 1);
  // The same width keeps the laid-out line.
  if (parts.name->get_width() != nameWidth * PANGO_SCALE) parts.name->set_width(nameWidth * PANGO_SCALE);
  if (look_.dimmed) cr->push_group();
  showLine(cr, parts.name, placed(start, nameWidth), top, nameWidth, lineHeight, rightToLeft);
  if (look_.dimmed) {
    cr->pop_group_to_source();
    cr->paint_with_alpha(kDimmedOpacity);
  }
  return true;
}

void FileRow::on_clicked() {
  if (heldThrough_) {
    heldThrough_ = false;
    return;
  }
  // A copy: the tap may point this row at another entry.
  if (auto tap = onTap_) tap();
}

}  // namespace vessa::ui
