/*
 * Paints a grid of link tiles and turns clicks, keys and long presses on them into the caller's
 * actions. The dial turns its width into a grid, gives each row a text key and lets a virtual list
 * build rows on demand. Each built tile copies its link, grid and scale, while the actions and the
 * cache of decoded icons are shared by the whole dial. A change of links or size therefore never
 * updates a tile in place: it changes the row's key, and the row is built anew.
 */
#include "ui/browser/quick_dial.h"

#include <gdk/gdkkeysyms.h>

#include <algorithm>
#include <cmath>
#include <string_view>

#include "state/kit/kit_icon.h"
#include "state/kit/kit_paint.h"
#include "state/kit/pango_owned.h"
#include "state/markdown_images/markdown_image_decode.h"
#include "ui/kit/virtual_list.h"
#include "ui/ui_scale/ui_scale_scope.h"

namespace vessa::ui {

namespace {

constexpr double kBorderWidth = 1;
constexpr double kFocusRingWidth = 2;

// Builds the label's layout without painting it, so the same function serves measuring and
// drawing. The font size is absolute, in the units of the context, and line height grows with it,
// while letter spacing stays the same at every size.
GObjectPtr<PangoLayout> labelLayout(cairo_t* cr, const std::string& family, const std::string& text, double points,
                                    double width) {
  GObjectPtr<PangoLayout> layout(pango_cairo_create_layout(cr));
  const PangoFontDescriptionPtr font(pango_font_description_new());
  pango_font_description_set_family(font.get(), family.c_str());
  pango_font_description_set_absolute_size(font.get(), points * PANGO_SCALE);
  pango_layout_set_font_description(layout.get(), font.get());
  const PangoAttrListPtr attributes(pango_attr_list_new());
  pango_attr_list_insert(attributes.get(), pango_attr_line_height_new_absolute(static_cast<int>(
                                               std::lround(kQuickDialLabelLineHeight * points * PANGO_SCALE))));
  pango_attr_list_insert(attributes.get(), pango_attr_letter_spacing_new(static_cast<int>(
                                               std::lround(kQuickDialLabelLetterSpacing * PANGO_SCALE))));
  pango_layout_set_attributes(layout.get(), attributes.get());
  // Pango reads a negative width as no wrapping at all, so the width is held at 0 or more.
  pango_layout_set_width(layout.get(), static_cast<int>(std::max(0.0, width) * PANGO_SCALE));
  // Breaks between words where it can, and inside a word that is wider than the line.
  pango_layout_set_wrap(layout.get(), PANGO_WRAP_WORD_CHAR);
  pango_layout_set_alignment(layout.get(), PANGO_ALIGN_CENTER);
  pango_layout_set_text(layout.get(), text.data(), static_cast<int>(text.size()));
  return layout;
}

void paintCentered(cairo_t* cr, const KitText& text, double centerX, double centerY, Argb color) {
  text.paint(cr, centerX - text.width() / 2, centerY - text.height() / 2, color);
}

}  // namespace

// Works in unscaled units from the origin; the caller has already scaled the context. Later steps
// cover earlier ones: background, icon or mark, border, badges, label. The returned size can be
// passed back as `labelPoints` on the next draw to skip the measuring.
double paintQuickDialTile(cairo_t* cr, const QuickDialTileLook& look, double cellWidth, double tileSize,
                          std::optional<double> labelPoints, const AppTheme& theme, cairo_surface_t* icon,
                          double iconWidth, double iconHeight) {
  const ColorScheme& scheme = theme.colorScheme;
  // Centres the square in its cell: a cell of 80 and a tile of 60 leave 10 on the left.
  const double left = (cellWidth - tileSize) / 2;
  const KitRect square{left, 0, tileSize, tileSize};

  cairo_save(cr);
  roundedRectangle(cr, square, look.cornerRadius);
  setSourceArgb(cr, look.background);
  cairo_fill(cr);
  cairo_restore(cr);

  if (icon != nullptr && iconWidth > 0 && iconHeight > 0) {
    const double room = std::max(0.0, tileSize - 2 * look.iconInset);
    // The smaller ratio keeps the whole icon in the room with its proportions. With a tile of 60
    // and an inset of 6 the room is 48; a 96 by 48 icon gets min(0.5, 1) = 0.5 and is drawn 48 by
    // 24, starting 18 from the top.
    const double fit = std::min(room / iconWidth, room / iconHeight);
    const double width = iconWidth * fit, height = iconHeight * fit;
    cairo_save(cr);
    roundedRectangle(cr, square, look.cornerRadius);
    // Keeps the corners of the icon inside the rounded square when the inset is small.
    cairo_clip(cr);
    cairo_translate(cr, left + (tileSize - width) / 2, (tileSize - height) / 2);
    // Scales by the surface's pixels, which can differ from the icon's stated size: a surface 192
    // pixels wide drawn 48 wide needs 0.25, whatever `iconWidth` says.
    cairo_scale(cr, width / cairo_image_surface_get_width(icon), height / cairo_image_surface_get_height(icon));
    cairo_set_source_surface(cr, icon, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
    cairo_paint(cr);
    cairo_restore(cr);
  } else if (look.letter) {
    const KitText letter(cr, *look.letter, KitTextStyle{theme.fontFamily, look.letterSize, 600, 1});
    paintCentered(cr, letter, left + tileSize / 2, tileSize / 2, look.markColor);
  } else {
    const KitText globe = KitText::icon(cr, KitIcon::publicWeb, look.globeSize);
    paintCentered(cr, globe, left + tileSize / 2, tileSize / 2, look.markColor);
  }

  // Drawn after the icon, so an icon that reaches the edge doesn't hide the border.
  strokeRoundedBorder(cr, square, look.cornerRadius, withOpacity(scheme.outlineVariant, 0.5), kBorderWidth);

  for (const QuickDialBadge& badge : look.badges) {
    const double centerX = left + badge.left + badge.size / 2, centerY = badge.top + badge.size / 2;
    cairo_save(cr);
    cairo_arc(cr, centerX, centerY, badge.size / 2, 0, 2 * M_PI);
    setSourceArgb(cr, badge.background);
    cairo_fill(cr);
    cairo_restore(cr);
    const KitIcon glyph = badge.kind == QuickDialBadgeKind::pinned ? KitIcon::pushPin : KitIcon::cloudOff;
    paintCentered(cr, KitText::icon(cr, glyph, badge.iconSize), centerX, centerY, badge.foreground);
  }

  // Holds the layout of the last size tried by the search below, so that the winning size needn't
  // be laid out twice.
  GObjectPtr<PangoLayout> measured;
  double measuredPoints = 0;
  if (!labelPoints) {
    labelPoints = quickDialLabelPoints(look.labelText, cellWidth, [&](const std::string& text, double points, double width) {
      measured = labelLayout(cr, theme.fontFamily, text, points, width);
      measuredPoints = points;
      return pango_layout_get_line_count(measured.get());
    });
  }
  // The size found is often the last one measured, and its layout is then reused. If the search
  // settled on another size, or the size was given, a layout is built here.
  auto label = measured && measuredPoints == *labelPoints
                   ? std::move(measured)
                   : labelLayout(cr, theme.fontFamily, look.labelText, *labelPoints, cellWidth);
  // A negative height counts lines for Pango, so this allows two lines and ends longer text with
  // an ellipsis. It comes after the measuring, which needs the line count of the uncut text.
  pango_layout_set_height(label.get(), -2);
  pango_layout_set_ellipsize(label.get(), PANGO_ELLIPSIZE_END);
  cairo_save(cr);
  setSourceArgb(cr, scheme.onSurface);
  cairo_move_to(cr, 0, tileSize + kQuickDialLabelGap);
  pango_cairo_show_layout(cr, label.get());
  cairo_restore(cr);
  return *labelPoints;
}

QuickDialTile::QuickDialTile(PinnedLink link, QuickDialGrid grid, double scale, std::function<AppTheme()> theme,
                             std::shared_ptr<const QuickDialActions> actions,
                             std::shared_ptr<QuickDialPaintCache> cache)
    : link_(std::move(link)),
      grid_(grid),
      scale_(scale),
      theme_(std::move(theme)),
      actions_(std::move(actions)),
      cache_(std::move(cache)) {
  // Floored: the row's homogeneous box hands out what the rounding leaves.
  set_size_request(static_cast<int>(std::floor(grid_.cellWidth * scale_)),
                   static_cast<int>(std::ceil(grid_.cellHeight * scale_)));
  set_can_focus(true);
  // A drawing area gets no button events unless it asks for them, just as it takes no focus by
  // default.
  add_events(Gdk::BUTTON_PRESS_MASK | Gdk::BUTTON_RELEASE_MASK | Gdk::KEY_PRESS_MASK);
  set_name("quick-dial-tile");
  auto accessible = get_accessible();
  accessible->set_name(quickDialLabelText(link_));
  accessible->set_role(Atk::ROLE_PUSH_BUTTON);
  if (link_.url) accessible->set_description(*link_.url);
  longPress_ = Gtk::GestureLongPress::create(*this);
  // Marks the press as used up, so the button release that follows doesn't open the link as well.
  longPress_->signal_pressed().connect([this](double, double) {
    longPressed_ = true;
    pressed_ = false;
    requestActions();
  });
}

QuickDialTile::~QuickDialTile() = default;

QuickDialTileLook QuickDialTile::look() const { return quickDialTileLook(link_, grid_.tileSize, theme_().colorScheme); }

// Decodes on demand, so the answer doesn't depend on the tile having been drawn.
bool QuickDialTile::showsIcon() {
  decodeIcon();
  return icon_.has_value();
}

// Runs once per tile, since the tile's link never changes. The flag is set before any return, so a
// tile with no stored bytes or an undecodable icon doesn't try again on each draw.
void QuickDialTile::decodeIcon() {
  if (iconTried_) return;
  iconTried_ = true;
  if (!link_.localIconBytes || link_.localIconBytes->empty()) return;
  const auto& bytes = *link_.localIconBytes;
  const std::string_view view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  // Must be formed exactly as in QuickDial::setLinks(), which keeps cache entries by the same key.
  // The hash of the bytes gives a changed icon of the same link a new entry.
  const std::string key = link_.id + "#" + std::to_string(std::hash<std::string_view>{}(view));
  // An entry may be empty: the bytes failed to decode before, and the tile goes straight to its
  // mark.
  if (const auto found = cache_->icons.find(key); found != cache_->icons.end()) {
    icon_ = found->second;
    return;
  }
  std::optional<QuickDialPaintCache::Icon> icon;
  // Only the icon's kind is read from this look, so a default colour scheme is enough.
  const QuickDialTileLook current = quickDialTileLook(link_, grid_.tileSize, ColorScheme{});
  if (current.iconKind) {
    if (auto decoded = decodeMarkdownImage(view, *current.iconKind == "svg"); decoded && decoded->surface) {
      icon = QuickDialPaintCache::Icon{decoded->surface, decoded->width, decoded->height};
    }
  }
  // Stores failures too, and copies the icon, so it has to stand before the move below.
  cache_->icons.emplace(key, icon);
  icon_ = std::move(icon);
}

void QuickDialTile::activate() {
  if (actions_->open) actions_->open(link_);
}

void QuickDialTile::requestActions() {
  if (actions_->showActions) actions_->showActions(*this);
}

bool QuickDialTile::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  decodeIcon();
  const AppTheme theme = theme_();
  cairo_t* raw = cr->cobj();
  cairo_save(raw);
  cairo_scale(raw, scale_, scale_);
  // Taken from the allocation and not from the grid, because the row may hand a tile an extra
  // pixel. An allocation of 101 at scale 1.25 gives 80.8, and the square is centred in that.
  const double cellWidth = get_allocated_width() / scale_;
  // `labelPoints_` is empty on the first draw, which measures the label; later draws pass the
  // found size back in.
  labelPoints_ = paintQuickDialTile(raw, quickDialTileLook(link_, grid_.tileSize, theme.colorScheme), cellWidth,
                                    grid_.tileSize, labelPoints_, theme, icon_ ? icon_->surface.get() : nullptr,
                                    icon_ ? icon_->width : 0, icon_ ? icon_->height : 0);
  if (has_focus()) {
    // A negative inset makes the ring larger than the square: a tile of 60 in a cell of 80 gets a
    // ring 64 wide starting at 8, with the corner radius 2 larger as well.
    const double inset = -kFocusRingWidth;
    const KitRect ring{(cellWidth - grid_.tileSize) / 2 + inset, inset, grid_.tileSize - 2 * inset,
                       grid_.tileSize - 2 * inset};
    strokeRoundedBorder(raw, ring, 0.24 * grid_.tileSize + kFocusRingWidth, theme.colorScheme.primary,
                        kFocusRingWidth);
  }
  cairo_restore(raw);
  return true;
}

// A right click asks for the actions at once; a left press only arms the tile, and the release
// decides. A new left press also clears the mark of an earlier long press.
bool QuickDialTile::on_button_press_event(GdkEventButton* event) {
  if (event->type == GDK_BUTTON_PRESS && event->button == GDK_BUTTON_SECONDARY) {
    requestActions();
    return true;
  }
  if (event->type == GDK_BUTTON_PRESS && event->button == GDK_BUTTON_PRIMARY) {
    pressed_ = true;
    longPressed_ = false;
  }
  Gtk::DrawingArea::on_button_press_event(event);
  return true;
}

bool QuickDialTile::on_button_release_event(GdkEventButton* event) {
  Gtk::DrawingArea::on_button_release_event(event);
  // GTK sends the release to the widget that took the press even when the pointer has left it, so
  // dragging off the tile cancels the click. On a tile 100 wide, x = 99.5 is inside and x = 100 is
  // not.
  const bool inside = event->x >= 0 && event->y >= 0 && event->x < get_allocated_width() &&
                      event->y < get_allocated_height();
  if (event->button == GDK_BUTTON_PRIMARY && pressed_ && !longPressed_ && inside) {
    pressed_ = false;
    activate();
    return true;
  }
  pressed_ = false;
  return true;
}

bool QuickDialTile::on_key_press_event(GdkEventKey* event) {
  const bool shift = (event->state & GDK_SHIFT_MASK) != 0;
  switch (event->keyval) {
    case GDK_KEY_Menu:
      requestActions();
      return true;
    case GDK_KEY_F10:
      // Only Shift+F10 asks for the actions; plain F10 goes on to the base class.
      if (!shift) break;
      requestActions();
      return true;
    case GDK_KEY_Return:
    case GDK_KEY_KP_Enter:
    case GDK_KEY_space:
      activate();
      return true;
    default:
      break;
  }
  return Gtk::DrawingArea::on_key_press_event(event);
}

// The list knows rows only through these callbacks, which read the tables filled by relayout():
// `rowKeys_` maps an index to a key and `rowOfKey_` maps it back.
QuickDial::QuickDial(std::function<AppTheme()> theme, QuickDialActions actions)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL),
      theme_(std::move(theme)),
      actions_(std::make_shared<const QuickDialActions>(std::move(actions))) {
  set_name("quick-dial");
  VirtualList::Rows rows;
  rows.build = [this](int index) { return buildRow(index); };
  rows.keyForIndex = [this](int index) -> std::optional<std::string> {
    if (index < 0 || index >= static_cast<int>(rowKeys_.size())) return std::nullopt;
    return rowKeys_[static_cast<std::size_t>(index)];
  };
  rows.indexForKey = [this](const std::string& key) -> std::optional<int> {
    const auto found = rowOfKey_.find(key);
    if (found == rowOfKey_.end()) return std::nullopt;
    return found->second;
  };
  VirtualList::Options options;
  // Row 0 is the bottom row throughout this class, so the list has to run upwards.
  options.reversed = true;
  options.center = false;
  // No width is known yet, so the grid for an empty dial supplies the height.
  options.estimatedExtent = quickDialGridFor(0, 0).cellHeight + kQuickDialRowGap;
  options.overlayScrollbar = true;
  list_ = std::make_unique<VirtualList>(std::move(rows), options);
  pack_start(*list_, Gtk::PACK_EXPAND_WIDGET);
}

QuickDial::~QuickDial() = default;

// An equal list changes nothing and keeps the built rows. Otherwise the cache is trimmed before
// relayout(), which is forced because the grid may come out the same for different links.
void QuickDial::setLinks(std::vector<PinnedLink> links) {
  if (links == links_) return;
  links_ = std::move(links);
  // Icons of links no longer listed, or whose bytes changed, go.
  std::unordered_map<std::string, std::optional<QuickDialPaintCache::Icon>> kept;
  for (const auto& link : links_) {
    if (!link.localIconBytes) continue;
    const std::string_view view(reinterpret_cast<const char*>(link.localIconBytes->data()),
                                link.localIconBytes->size());
    const std::string key = link.id + "#" + std::to_string(std::hash<std::string_view>{}(view));
    if (auto found = cache_->icons.find(key); found != cache_->icons.end()) kept.emplace(key, found->second);
  }
  // The contents are replaced but not the shared cache object, so built tiles still point to it;
  // an icon they already took stays alive through its shared surface.
  cache_->icons = std::move(kept);
  relayout(width_, true);
}

void QuickDial::on_size_allocate(Gtk::Allocation& allocation) {
  // Comes before the base class allocates the list, so the list is laid out with the row count for
  // the new width.
  relayout(allocation.get_width(), false);
  Gtk::Box::on_size_allocate(allocation);
}

// Called on every allocation, so it returns early unless the grid, the scale or the links changed.
void QuickDial::relayout(int width, bool linksChanged) {
  width_ = width;
  const double scale = UiScaleScope::factorOf(*this);
  const double designWidth = width > 0 ? list_->rowWidthAt(width) / scale : 0;
  const QuickDialGrid grid = quickDialGridFor(designWidth, static_cast<int>(links_.size()));
  if (!linksChanged && grid == grid_ && scale == scale_) return;
  grid_ = grid;
  scale_ = scale;
  rowKeys_.clear();
  rowOfKey_.clear();
  // Tiles copy grid and scale when built, so these values are part of every row key. Five columns
  // of 71.234 at scale 1.25 give "5/7123/125", and a new size renames all rows.
  const std::string shape =
      std::to_string(grid_.columns) + "/" + std::to_string(std::lround(grid_.cellWidth * 100)) + "/" +
      std::to_string(std::lround(scale_ * 100));
  for (int row = 0; row < grid_.rows; ++row) {
    // The bottom row is marked because buildRow() gives it no lower margin; the same links higher
    // up need a different row.
    std::string key = shape + (row == 0 ? "|bottom" : "|");
    for (const auto& link : grid_.rowFromBottom(row)) {
      // The link's hash changes the key when a link is edited under the same id. An empty cell
      // adds "|-", so its position counts too.
      key += link ? "|" + links_[static_cast<std::size_t>(*link)].id + "#" +
                        std::to_string(links_[static_cast<std::size_t>(*link)].hash())
                  : "|-";
    }
    // Copies the key, so it must come before the move that empties it.
    rowOfKey_.emplace(key, row);
    rowKeys_.push_back(std::move(key));
  }
  // Comes last, because the list's callbacks read the tables filled above.
  list_->setItemCount(grid_.rows);
}

Gtk::Widget* QuickDial::buildRow(int row) {
  auto* box = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL,
                                          static_cast<int>(std::lround(kQuickDialColumnGap * scale_)));
  box->set_homogeneous(true);
  if (row > 0) box->set_margin_bottom(static_cast<int>(std::lround(kQuickDialRowGap * scale_)));
  for (const auto& link : grid_.rowFromBottom(row)) {
    if (link) {
      box->pack_start(*Gtk::make_managed<QuickDialTile>(links_[static_cast<std::size_t>(*link)], grid_, scale_, theme_,
                                                        actions_, cache_),
                      Gtk::PACK_EXPAND_WIDGET);
    } else {
      // A cell without a link still takes up a full cell, so the remaining tiles keep their
      // columns instead of spreading over the row.
      auto* empty = Gtk::make_managed<Gtk::DrawingArea>();
      empty->set_size_request(static_cast<int>(std::floor(grid_.cellWidth * scale_)),
                              static_cast<int>(std::ceil(grid_.cellHeight * scale_)));
      box->pack_start(*empty, Gtk::PACK_EXPAND_WIDGET);
    }
  }
  box->show_all();
  return box;
}

// Rows out of view have no widget and are passed over, as are the blank cells. The pointers are
// borrowed: a tile goes away with its row.
std::vector<QuickDialTile*> QuickDial::builtTiles() const {
  std::vector<QuickDialTile*> tiles;
  for (int row = 0; row < grid_.rows; ++row) {
    auto* built = dynamic_cast<Gtk::Box*>(list_->builtRow(row));
    if (built == nullptr) continue;
    for (auto* child : built->get_children()) {
      if (auto* tile = dynamic_cast<QuickDialTile*>(child)) tiles.push_back(tile);
    }
  }
  return tiles;
}

}  // namespace vessa::ui
