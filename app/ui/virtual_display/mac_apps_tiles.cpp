/*
 * Draws and lays out the tiles of the apps sheet: a painted icon above a label of at most two
 * lines, placed in a wrapping grid or a sideways strip. A tile lies above its icon and label for
 * input, so it receives presses, keys and hover itself and turns them into a tap or a long-press
 * callback. Icon bytes go through a shared cache of decoded pictures; a miss is decoded from idle,
 * with a placeholder standing in for a new tile. Grid and strip share one geometry function, and
 * both leave a new size request to idle because it may not change inside an allocation.
 */
#include "ui/virtual_display/mac_apps_tiles.h"

#include <gdk/gdkkeysyms.h>
#include <gdkmm/general.h>
#include <gdkmm/pixbufloader.h>
#include <gtkmm/adjustment.h>
#include <glibmm/main.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string_view>
#include <utility>

#include "core/base/log.h"
#include "state/kit/kit_paint.h"
#include "state/virtual_display/mac_apps_grid.h"
#include "ui/kit/accessible_id.h"
#include "ui/kit/horizontal_pointer_scroll.h"

namespace vessa::ui {
namespace {

constexpr double kLabelSize = 11;
constexpr double kSmallLabelSize = 10;
constexpr int kLabelLines = 2;
constexpr int kIconLabelGap = 4;
// The limit holds for width and height alike and is inclusive: 512 by 512 passes, 513 by 10 does
// not. At four bytes a pixel the largest picture takes about 1 MB.
constexpr int kLargestIconSide = 512;
constexpr double kLaunchingOpacity = 0.45;
constexpr double kHighlightRadius = 12;
// Added to a strip tile's width to get its height. Of the 34, 4 go to the gap below the icon,
// which leaves 30 for the label.
constexpr int kDockExtraHeight = 34;
constexpr int kDockSpacing = 12;
constexpr int kDockPadding = 8;

// Hashes the bytes in place through a view, without copying them. The value serves to spot changed
// bytes within this process and is compared together with the size.
std::size_t hashBytes(const MacAppIconBytes& bytes) {
  return std::hash<std::string_view>{}(
      std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// Width and height from a PNG's header, read before anything is decoded so
// an oversized picture never takes the memory its pixels would.
bool pngFitsIcon(const MacAppIconBytes& bytes) {
  static constexpr unsigned char signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  // A PNG starts with 8 signature bytes, then the first chunk's 4-byte length and 4-byte type, so
  // width sits at 16 and height at 20. 24 bytes are the fewest that hold both, and the size test
  // has to come before the reads.
  if (bytes.size() < 24 || !std::equal(std::begin(signature), std::end(signature), bytes.begin())) return false;
  // PNG stores the highest byte first: 00 00 02 00 gives 2 << 8, which is 512. The bytes are
  // widened to 32 unsigned bits before shifting, because a byte shifted by 24 as a plain int could
  // reach the sign bit.
  auto bigEndian = [&](std::size_t at) {
    return (std::uint32_t{bytes[at]} << 24) | (std::uint32_t{bytes[at + 1]} << 16) |
           (std::uint32_t{bytes[at + 2]} << 8) | std::uint32_t{bytes[at + 3]};
  };
  const auto width = bigEndian(16), height = bigEndian(20);
  // Zero sides are refused too, as the drawing code divides by the picture's width and height.
  return width > 0 && height > 0 && width <= kLargestIconSide && height <= kLargestIconSide;
}

KitTextStyle labelStyle(const AppTheme& theme, double size) { return {.family = theme.fontFamily, .size = size}; }

// A cell wider than the largest tile does not enlarge the icon, and a negative width counts as 0.
double iconSide(double width) { return std::clamp(width, 0.0, kMacAppsTileMaxWidth); }

// A Dock: a screen with a bar of three icons along its bottom edge.
void paintDockGlyph(cairo_t* cr, double x, double y, double side, Argb color) {
  // For a side of 100 the inset is 24, so the screen is 52 wide and 44 high and starts 24 across
  // and 28 down. The line is 4.5 thick; below a side of about 33 it stays at 1.5 so the glyph does
  // not fade.
  const double inset = side * 0.24;
  const KitRect screen{x + inset, y + inset + side * 0.04, side - 2 * inset, side - 2 * inset - side * 0.08};
  const double line = std::max(1.5, side * 0.045);
  strokeRoundedBorder(cr, screen, side * 0.07, color, line);
  const double barHeight = screen.height * 0.26;
  // 18 percent free on the left and 64 percent of bar leave 18 percent on the right, so the bar is
  // centred. The 1.6 line widths keep it clear of the screen's lower border.
  const KitRect bar{screen.x + screen.width * 0.18, screen.y + screen.height - barHeight - line * 1.6,
                    screen.width * 0.64, barHeight};
  roundedRectangle(cr, bar, barHeight * 0.3);
  setSourceArgb(cr, color);
  cairo_fill(cr);
}

}  // namespace

// Returns an empty pointer for bytes that are refused or do not decode, which the caller can cache
// like a picture.
Glib::RefPtr<Gdk::Pixbuf> MacAppIconPictures::decode(const MacAppIconBytes& bytes) {
  if (!pngFitsIcon(bytes)) return {};
  try {
    auto loader = Gdk::PixbufLoader::create("png");
    loader->write(bytes.data(), bytes.size());
    // The loader has to be closed before the picture is complete. Closing reports data that ends
    // too early as an error, which the handler below turns into an empty result.
    loader->close();
    return loader->get_pixbuf();
  } catch (const Glib::Error& error) {
    logFailure("apps picker", "an application icon does not decode", std::string(error.what()));
    return {};
  }
}

// Null means the path is unknown or its bytes have changed. A pointer to an empty picture is a
// different answer: these bytes were tried and gave nothing, so they are not decoded again. The
// pointer leads into the cache, so copy the picture before the cache changes.
const Glib::RefPtr<Gdk::Pixbuf>* MacAppIconPictures::find(const std::string& path,
                                                          const MacAppIconBytes& bytes) const {
  const auto kept = kept_.find(path);
  // The size is compared first, so the hash is computed just for bytes of equal length.
  if (kept == kept_.end() || kept->second.size != bytes.size() || kept->second.hash != hashBytes(bytes)) {
    return nullptr;
  }
  return &kept->second.picture;
}

Glib::RefPtr<Gdk::Pixbuf> MacAppIconPictures::decodeAndKeep(const std::string& path, const MacAppIconBytes& bytes) {
  auto& kept = kept_[path];
  // Overwrites what was kept for the path, so one path has one picture at a time. A failed decode
  // is stored as well.
  kept = {bytes.size(), hashBytes(bytes), decode(bytes)};
  return kept.picture;
}

TileIcon::TileIcon(std::function<AppTheme()> theme, Face face, bool statusDot)
    : theme_(std::move(theme)), face_(face), statusDot_(statusDot) {}

// The idle callback holds a raw `this` and must not run once the widget is gone.
TileIcon::~TileIcon() { decoding_.disconnect(); }

void TileIcon::setIcon(std::shared_ptr<MacAppIconPictures> pictures, const std::string& path,
                       const MacAppIconBytes* bytes) {
  // Drops a decode still waiting for an earlier icon, which would otherwise finish later and
  // replace the newer one.
  decoding_.disconnect();
  if (bytes == nullptr || !pictures) {
    picture_.reset();
    queue_draw();
    return;
  }
  if (const auto* known = pictures->find(path, *bytes)) {
    picture_ = *known;
    queue_draw();
    return;
  }
  // The bytes are copied: the map they came from may be replaced before idle.
  decoding_ = Glib::signal_idle().connect([this, pictures, path, copy = *bytes] {
    picture_ = pictures->decodeAndKeep(path, copy);
    queue_draw();
    return false;
  });
}

// Tiles take the width their grid cell or strip gives them.
void TileIcon::get_preferred_width_vfunc(int& minimum, int& natural) const { minimum = natural = 0; }

// The icon is square: its height is the width it is given, rounded down and capped at the largest
// tile width.
void TileIcon::get_preferred_height_for_width_vfunc(int width, int& minimum, int& natural) const {
  minimum = natural = static_cast<int>(std::floor(iconSide(width)));
}

// Asked without a width, it answers for the widest tile, so the space set aside is not too small.
void TileIcon::get_preferred_height_vfunc(int& minimum, int& natural) const {
  minimum = natural = static_cast<int>(kMacAppsTileMaxWidth);
}

bool TileIcon::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  const auto theme = theme_();
  const auto& colors = theme.colorScheme;
  const double width = get_allocated_width();
  // The allocation may be lower than it is wide, so the smaller measure decides, in whole pixels.
  // The square is then centred across and starts at the top.
  const double side = std::floor(std::min(iconSide(width), static_cast<double>(get_allocated_height())));
  if (side <= 0) return true;
  const double x = std::floor((width - side) / 2), y = 0;
  auto* c = cr->cobj();
  const KitRect square{x, y, side, side};
  const double radius = side * 0.22;
  // The two Dock faces paint a glyph and ignore a picture even if one was set.
  if (face_ != Face::application) {
    const bool shown = face_ == Face::dockShown;
    roundedRectangle(c, square, radius);
    setSourceArgb(c, shown ? colors.primary : colors.surfaceContainerHighest);
    cairo_fill(c);
    paintDockGlyph(c, x, y, side, shown ? colors.onPrimary : colors.onSurfaceVariant);
  } else if (picture_) {
    cr->save();
    cr->translate(x, y);
    // Fits the picture to the square: 256 pixels on a side of 64 scale by 0.25. Width and height
    // scale separately, so a picture that is not square is stretched. The restore below keeps this
    // scale away from the status dot.
    cr->scale(side / picture_->get_width(), side / picture_->get_height());
    Gdk::Cairo::set_source_pixbuf(cr, picture_, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(c), CAIRO_FILTER_GOOD);
    cr->paint();
    cr->restore();
  } else {
    // Shown while a new tile's picture is still to be decoded, and for good when there are no
    // bytes or they do not decode.
    roundedRectangle(c, square, radius);
    setSourceArgb(c, colors.secondaryContainer);
    cairo_fill(c);
    const auto glyph = KitText::icon(c, KitIcon::apps, std::round(side * 0.5));
    glyph.paint(c, x + (side - glyph.width()) / 2, y + (side - glyph.height()) / 2, colors.onSecondaryContainer);
  }
  if (statusDot_) {
    // A radius, at least 5: a side of 50 would give 4.5 and gets 5. The disc painted first is 2
    // larger and in the surface colour, so the dot stands out from the picture beneath it.
    const double dot = std::max(5.0, side * 0.09);
    const double cx = x + side - dot - 1, cy = y + side - dot - 1;
    cairo_arc(c, cx, cy, dot + 2, 0, 2 * M_PI);
    setSourceArgb(c, colors.surface);
    cairo_fill(c);
    cairo_arc(c, cx, cy, dot, 0, 2 * M_PI);
    setSourceArgb(c, theme.statusColors.success);
    cairo_fill(c);
  }
  return true;
}

TileLabel::TileLabel(std::function<AppTheme()> theme, std::string text)
    : theme_(std::move(theme)), text_(std::move(text)) {}

// Chooses between two text sizes by laying the label out at 11 with no line limit. If that takes
// three lines or more the label gets size 10, and what still does not fit is held to two lines by
// the callers.
double TileLabel::sizeAt(double width) const {
  // Written as a negation so that a NaN width also ends here, along with zero and negative ones.
  if (!(width > 0)) return kLabelSize;
  ScratchContext scratch;
  KitText measured(scratch.cr, text_, labelStyle(theme_(), kLabelSize));
  measured.setWidth(width);
  return measured.lineCount() > kLabelLines ? kSmallLabelSize : kLabelSize;
}

// Asks for no width, so a long name wraps in its cell and does not widen the grid or the strip.
void TileLabel::get_preferred_width_vfunc(int& minimum, int& natural) const { minimum = natural = 0; }

void TileLabel::get_preferred_height_for_width_vfunc(int width, int& minimum, int& natural) const {
  ScratchContext scratch;
  const double w = width > 0 ? width : kMacAppsTileMaxWidth;
  // Measuring and drawing both take their size from sizeAt() for the width at hand, so the height
  // reserved here fits the text drawn later at that width.
  KitText text(scratch.cr, text_, labelStyle(theme_(), sizeAt(w)));
  text.setWidth(w, kLabelLines);
  minimum = natural = static_cast<int>(std::ceil(text.height()));
}

void TileLabel::get_preferred_height_vfunc(int& minimum, int& natural) const {
  get_preferred_height_for_width_vfunc(static_cast<int>(kMacAppsTileMaxWidth), minimum, natural);
}

bool TileLabel::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  const auto theme = theme_();
  const double width = get_allocated_width();
  KitText text(cr->cobj(), text_, labelStyle(theme, sizeAt(width)));
  text.setWidth(width, kLabelLines);
  text.setCentered();
  // The kit paints a layout's ink from x, so the block is centred here and
  // its lines within it by the layout.
  text.paint(cr->cobj(), std::max(0.0, (width - text.width()) / 2), 0, theme.colorScheme.onSurface);
  return true;
}

MacAppsTileView::MacAppsTileView(std::function<AppTheme()> theme, TileIcon* icon, const std::string& label,
                         const std::string& tooltip)
    : theme_(std::move(theme)), icon_(icon), label_(Gtk::make_managed<TileLabel>(theme_, label)) {
  // Without a visible window of its own the tile paints on what lies behind it, so the highlight
  // is a rounded shape and not a filled box.
  set_visible_window(false);
  // The icon and label draw in windows of their own, which take no clicks:
  // the window system would hand a click on them to the sheet's barrier.
  set_above_child(true);
  set_can_focus(true);
  add_events(Gdk::BUTTON_PRESS_MASK | Gdk::BUTTON_RELEASE_MASK | Gdk::KEY_PRESS_MASK | Gdk::ENTER_NOTIFY_MASK |
             Gdk::LEAVE_NOTIFY_MASK);
  auto* column = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, kIconLabelGap);
  column->pack_start(*icon_, Gtk::PACK_SHRINK);
  column->pack_start(*label_, Gtk::PACK_SHRINK);
  add(*column);
  // Plain text: names come from the host.
  set_tooltip_text(tooltip);
  // An event box does not announce itself as something to press, so the role and name are given to
  // assistive tools here.
  get_accessible()->set_role(Atk::ROLE_PUSH_BUTTON);
  get_accessible()->set_name(label);
  show_all();
}

MacAppsTileView::~MacAppsTileView() = default;

// The gesture is created once, with the first real callback; later calls just swap the callback.
// Passing an empty one afterwards leaves the gesture in place, which is why the handler tests it
// again.
void MacAppsTileView::setOnLongPress(std::function<void()> onLongPress) {
  onLongPress_ = std::move(onLongPress);
  if (longPress_ || !onLongPress_) return;
  longPress_ = Gtk::GestureLongPress::create(*this);
  // Ahead of the tile's own press handler, which keeps the press for the tap.
  longPress_->set_propagation_phase(Gtk::PHASE_CAPTURE);
  // Clears a mark left by an earlier long press whose release did not reach the tile; it would
  // swallow the next tap.
  longPress_->signal_begin().connect([this](GdkEventSequence*) { longPressed_ = false; });
  longPress_->signal_pressed().connect([this](double, double) {
    // Tells the coming release that the press has been used. Clearing `pressed_` also takes the
    // highlight away while the finger or button is still down.
    longPressed_ = true;
    pressed_ = false;
    queue_draw();
    if (onLongPress_) onLongPress_();
  });
}

void MacAppsTileView::setLaunching(bool launching) {
  launching_ = launching;
  set_opacity(launching ? kLaunchingOpacity : 1.0);
  queue_draw();
}

// Mouse and keyboard both end here, so this one test keeps a launching tile from being started
// twice. A long press does not pass through it.
void MacAppsTileView::tap() {
  if (!launching_ && onTap_) onTap_();
}

bool MacAppsTileView::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  const auto& colors = theme_().colorScheme;
  const KitRect rect{0, 0, static_cast<double>(get_allocated_width()), static_cast<double>(get_allocated_height())};
  auto* c = cr->cobj();
  // Painted before the base class draws the children, so the highlight lies under icon and label;
  // the focus ring comes after them and lies on top. A pressed tile gets 12 percent even while it
  // is hovered.
  if (!launching_ && (hovered_ || pressed_)) {
    roundedRectangle(c, rect, kHighlightRadius);
    setSourceArgb(c, colors.onSurface, pressed_ ? 0.12 : 0.08);
    cairo_fill(c);
  }
  Gtk::EventBox::on_draw(cr);
  if (has_visible_focus()) strokeRoundedBorder(c, rect, kHighlightRadius, colors.primary, 2);
  return true;
}

bool MacAppsTileView::on_button_press_event(GdkEventButton* event) {
  // A secondary click asks what a long press asks.
  if (event->button == GDK_BUTTON_SECONDARY && event->type == GDK_BUTTON_PRESS && onLongPress_) {
    onLongPress_();
    return true;
  }
  // The type test leaves out the extra double-click and triple-click events GTK sends besides the
  // plain presses.
  if (event->button != GDK_BUTTON_PRIMARY || event->type != GDK_BUTTON_PRESS) return false;
  pressed_ = true;
  queue_draw();
  // Claims the press, so that it does not travel on to the widgets around the tile.
  return true;
}

bool MacAppsTileView::on_button_release_event(GdkEventButton* event) {
  if (event->button != GDK_BUTTON_PRIMARY) return false;
  // Read before it is cleared, because the decision to tap comes further down.
  const bool wasPressed = pressed_;
  pressed_ = false;
  queue_draw();
  // The release that ends a long press is used up here, so the same press does not also count as a
  // tap.
  if (longPressed_) {
    longPressed_ = false;
    return true;
  }
  // GTK sends the release to the tile that took the press even when the pointer has left it. The
  // bounds test lets the user cancel by dragging off: on a tile 80 wide, 79.5 is inside and 80 is
  // not.
  const bool inside = event->x >= 0 && event->y >= 0 && event->x < get_allocated_width() &&
                      event->y < get_allocated_height();
  if (wasPressed && inside) tap();
  return true;
}

bool MacAppsTileView::on_enter_notify_event(GdkEventCrossing* event) {
  hovered_ = true;
  queue_draw();
  return Gtk::EventBox::on_enter_notify_event(event);
}

bool MacAppsTileView::on_leave_notify_event(GdkEventCrossing* event) {
  hovered_ = false;
  queue_draw();
  return Gtk::EventBox::on_leave_notify_event(event);
}

bool MacAppsTileView::on_key_press_event(GdkEventKey* event) {
  switch (event->keyval) {
    case GDK_KEY_Return:
    case GDK_KEY_KP_Enter:
    case GDK_KEY_space:
      tap();
      return true;
    case GDK_KEY_Menu:
      // Without a long-press callback the key goes on to the base class and remains free for other
      // handlers.
      if (!onLongPress_) break;
      onLongPress_();
      return true;
    default:
      break;
  }
  return Gtk::EventBox::on_key_press_event(event);
}

void MacAppsTileView::on_unmap() {
  // No leave or release follows once the tile is off the screen.
  hovered_ = pressed_ = false;
  Gtk::EventBox::on_unmap();
}

namespace {

// The byte pointer has to be valid just for this call, since setIcon() copies the bytes when it
// puts off decoding.
TileIcon* iconOf(const std::function<AppTheme()>& theme, const MacAppsTileIcon& icon, bool statusDot) {
  auto* view = Gtk::make_managed<TileIcon>(theme, TileIcon::Face::application, statusDot);
  view->setIcon(icon.pictures, icon.path, icon.bytes);
  return view;
}

}  // namespace

MacAppsTileView* makeMacAppTile(std::function<AppTheme()> theme, const std::string& name,
                                const MacAppsTileIcon& icon, bool launching, std::function<void()> onTap) {
  // The theme function is copied and not moved, as the icon and the tile both need it. The name
  // serves as label and as tooltip, where it can be read in full when the label is cut.
  auto* tile = Gtk::make_managed<MacAppsTileView>(theme, iconOf(theme, icon, false), name, name);
  tile->setLaunching(launching);
  tile->setOnTap(std::move(onTap));
  return tile;
}

MacAppsTileView* makeMacWindowTile(std::function<AppTheme()> theme, const std::string& label,
                                   const std::string& tooltip, const MacAppsTileIcon& icon,
                                   std::function<void()> onTap, std::function<void()> onLongPress) {
  auto* tile = Gtk::make_managed<MacAppsTileView>(theme, iconOf(theme, icon, true), label, tooltip);
  tile->setOnTap(std::move(onTap));
  tile->setOnLongPress(std::move(onLongPress));
  return tile;
}

MacAppsTileView* makeDockToggleTile(std::function<AppTheme()> theme, const std::string& label,
                                    const std::string& tooltip, bool shown, std::function<void()> onTap) {
  auto* icon = Gtk::make_managed<TileIcon>(theme, shown ? TileIcon::Face::dockShown : TileIcon::Face::dockHidden);
  auto* tile = Gtk::make_managed<MacAppsTileView>(theme, icon, label, tooltip);
  tile->set_name("mac-apps-dock-toggle");
  tile->setOnTap(std::move(onTap));
  return tile;
}

MacAppsTileGrid::MacAppsTileGrid(const std::vector<Gtk::Widget*>& tiles) : tiles_(tiles) {
  set_has_window(false);
  // Parenting takes over the floating reference of a new widget, so the grid owns its tiles until
  // it unparents them.
  for (auto* tile : tiles_) tile->set_parent(*this);
}

MacAppsTileGrid::~MacAppsTileGrid() {
  resizing_.disconnect();
  for (auto* tile : tiles_) {
    // Null entries are tiles that were removed earlier and are already unparented.
    if (tile) tile->unparent();
  }
}

void MacAppsTileGrid::get_preferred_width_vfunc(int& minimum, int& natural) const {
  // A minimum of 0 lets the sheet become narrow; the geometry works out the columns from the width
  // it really gets.
  minimum = 0;
  natural = static_cast<int>(kMacAppsCellMaxWidth);
}

void MacAppsTileGrid::get_preferred_height_for_width_vfunc(int width, int& minimum, int& natural) const {
  // The count includes the empty places of removed tiles, so the height agrees with the layout in
  // on_size_allocate().
  minimum = natural = static_cast<int>(std::ceil(macAppsGridGeometry(width, tiles_.size()).height));
}

// GTK 3's scrolled window asks its content for a height without a width: at
// the narrowest the grid would be one tall column, so the sheet would take
// its full height. The width of the last allocation stands in, else a
// sheet's usual width.
void MacAppsTileGrid::get_preferred_height_vfunc(int& minimum, int& natural) const {
  constexpr int kUsualWidth = 640;
  get_preferred_height_for_width_vfunc(width_ > 0 ? width_ : kUsualWidth, minimum, natural);
}

void MacAppsTileGrid::get_preferred_width_for_height_vfunc(int, int& minimum, int& natural) const {
  get_preferred_width_vfunc(minimum, natural);
}

void MacAppsTileGrid::on_size_allocate(Gtk::Allocation& allocation) {
  set_allocation(allocation);
  // Just a new width matters, because the height follows from it. The width is stored before the
  // resize is asked for, so the next pass at the same width asks for nothing and the layout
  // settles.
  if (allocation.get_width() != width_) {
    width_ = allocation.get_width();
    // Asked again from idle: a size request may not change inside an allocation.
    if (!resizing_.connected()) {
      resizing_ = Glib::signal_idle().connect([this] {
        queue_resize();
        return false;
      });
    }
  }
  const double width = allocation.get_width();
  const auto grid = macAppsGridGeometry(width, tiles_.size());
  const bool rightToLeft = get_direction() == Gtk::TEXT_DIR_RTL;
  for (std::size_t i = 0; i < tiles_.size(); ++i) {
    auto* tile = tiles_[i];
    if (!tile) continue;
    // Skips the empty cells at the start: with 4 columns and 1 leading empty cell, tile 3 lands in
    // cell 4, which is row 1, column 0. The geometry has to give at least one column, even for a
    // width of 0.
    const auto cell = i + static_cast<std::size_t>(grid.leadingEmpty);
    const auto row = static_cast<int>(cell / grid.columns), column = static_cast<int>(cell % grid.columns);
    double left = column * (grid.cellWidth + kMacAppsCellSpacingAcross);
    // Mirrors the column: in a width of 400 with cells of 90, the first one moves from 0 to 310.
    if (rightToLeft) left = width - left - grid.cellWidth;
    // Both edges are rounded, not the width, so rounding errors do not add up along a row. A cell
    // of 90.4 starting at 100.4 runs from 100 to 191.
    const int x0 = static_cast<int>(std::round(left)), x1 = static_cast<int>(std::round(left + grid.cellWidth));
    const int y = static_cast<int>(row * (kMacAppsCellHeight + kMacAppsCellSpacingDown));
    int minimum = 0, natural = 0;
    // GTK expects a child's size to be asked before it is allocated, and complains about less than
    // the minimum, hence the larger of the two below.
    tile->get_preferred_width(minimum, natural);
    Gtk::Allocation cellBox(allocation.get_x() + x0, allocation.get_y() + y, std::max(x1 - x0, minimum),
                            static_cast<int>(kMacAppsCellHeight));
    tile->size_allocate(cellBox);
  }
}

void MacAppsTileGrid::forall_vfunc(gboolean, GtkCallback callback, gpointer data) {
  // A copy: the callback may remove the tile it is given.
  const auto tiles = tiles_;
  for (auto* tile : tiles) {
    if (tile) callback(tile->gobj(), data);
  }
}

void MacAppsTileGrid::on_remove(Gtk::Widget* child) {
  // The place is set to null and not erased, so the other tiles keep their cells. This comes
  // before unparent(), which may release the last reference to the tile.
  std::replace(tiles_.begin(), tiles_.end(), child, static_cast<Gtk::Widget*>(nullptr));
  if (child) child->unparent();
}

MacAppsDockStrip::MacAppsDockStrip(std::function<AppTheme()> theme, const std::vector<Gtk::Widget*>& tiles)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 0), theme_(std::move(theme)), tiles_(tiles) {
  set_name("mac-apps-dock-strip");
  setAccessibleId(*this, "mac-apps-dock-strip");
  row_ = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, kDockSpacing);
  row_->set_halign(Gtk::ALIGN_CENTER);
  for (auto* tile : tiles_) row_->pack_start(*tile, Gtk::PACK_SHRINK);
  auto* scroll = Gtk::make_managed<HorizontalPointerScroll>(*row_);
  scroll->hideScrollbar();
  scroll->set_margin_top(kDockPadding);
  scroll->set_margin_bottom(kDockPadding);
  scroll->set_margin_start(kDockPadding);
  scroll->set_margin_end(kDockPadding);
  pack_start(*scroll, Gtk::PACK_SHRINK);
  // Connected ahead of the default handler, so the panel lies behind the tiles. Returning false
  // lets the box go on to draw its children.
  signal_draw().connect(
      [this](const Cairo::RefPtr<Cairo::Context>& cr) {
        const auto& colors = theme_().colorScheme;
        const KitRect panel{0, 0, static_cast<double>(get_allocated_width()),
                            static_cast<double>(get_allocated_height())};
        roundedRectangle(cr->cobj(), panel, 20);
        setSourceArgb(cr->cobj(), colors.surfaceContainerHigh);
        cairo_fill(cr->cobj());
        return false;
      },
      false);
  // Starts at the largest width, until the first allocation tells how wide the strip is.
  sizeTiles(static_cast<int>(kMacAppsTileMaxWidth));
  show_all();
}

MacAppsDockStrip::~MacAppsDockStrip() { resizing_.disconnect(); }

// Records the width next to the requests, so on_size_allocate() can tell whether there is anything
// to change. A width of 70 gives a height of 104.
void MacAppsDockStrip::sizeTiles(int width) {
  tileWidth_ = width;
  for (auto* tile : tiles_) tile->set_size_request(width, width + kDockExtraHeight);
}

void MacAppsDockStrip::on_size_allocate(Gtk::Allocation& allocation) {
  Gtk::Box::on_size_allocate(allocation);
  // The strip's tiles are as wide as the grid's at the same width; resized
  // from idle, as a size request may not change inside an allocation.
  const int wanted = static_cast<int>(std::floor(macAppsGridGeometry(allocation.get_width(), 0).tileWidth));
  // Ends the round trip: after the tiles are resized the next allocation at this width finds them
  // as wanted and schedules nothing.
  if (wanted == tileWidth_ || resizing_.connected()) return;
  resizing_ = Glib::signal_idle().connect([this] {
    // Worked out again from the current allocation, since the strip may have changed its width
    // before idle came.
    sizeTiles(static_cast<int>(std::floor(macAppsGridGeometry(get_allocated_width(), 0).tileWidth)));
    return false;
  });
}

}  // namespace vessa::ui
