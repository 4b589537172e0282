/*
 * Shows open browser tabs as a scrolling row of painted tiles, with a sheet of actions for a tab
 * and a button that shows or hides the tabs. setTiles() matches new data to existing tiles by
 * siteKey, so a tab that stays keeps its widget, favicon and animation state. Tiles report
 * activation, closing and the menu through callbacks that carry the key back to the strip. The
 * sheet answers with an action name, which is turned back into an action and sent to the owner's
 * callbacks. Growing and scrolling run on tick callbacks timed by the event loop's clock.
 */
#include "ui/browser/browser_tab_strip.h"

#include <gdk/gdk.h>
#include <gdkmm/general.h>
#include <gdkmm/pixbufloader.h>
#include <gtkmm/adjustment.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include "core/async/event_loop.h"
#include "core/base/log.h"
#include "core/text/text_trim.h"
#include "domain/kit/animation_curves.h"
#include "l10n/gen/app_localizations.h"
#include "state/browser/page_favicon.h"
#include "state/kit/action_button_painter.h"
#include "state/kit/kit_icon.h"
#include "state/kit/kit_paint.h"
#include "ui/kit/accessible_id.h"
#include "ui/kit/action_button.h"
#include "ui/kit/horizontal_pointer_scroll.h"
#include "ui/kit/overlays/unified_overlay.h"
#include "ui/kit_input/activation_keys.h"
#include "ui/ui_scale/ui_scale_scope.h"

namespace vessa::ui {
namespace {

// Sizes here are unscaled. Layout turns them into pixels with UiScaleScope::pixelsOf(), and the
// draw methods scale the cairo context instead.
constexpr double kTileWidth = 44;
constexpr double kTileHeight = 48;
constexpr double kStripHeight = 48;
constexpr double kStripEndSpace = 16;
constexpr double kWell = 36;
constexpr double kWellRadius = 10;
// Centres the well together with the bar below it, whose gap and height make up the 4: (48 - 36 -
// 4) / 2 = 4. The well then spans 4 to 40 and the bar 42 to 44, which leaves 4 below.
constexpr double kWellTop = (kTileHeight - kWell - 4) / 2;
constexpr double kBarWidth = 16;
constexpr double kBarHeight = 2;
constexpr double kBarGap = 2;
constexpr double kGlyphSize = 20;
constexpr double kFaviconRadius = 4;
constexpr double kErrorBadgeSize = 10;
constexpr double kLoadingDot = 4;
constexpr double kCloseBox = 16;
constexpr double kCloseIcon = 12;
constexpr double kInactiveGlyphOpacity = 0.7;
constexpr double kLetterFillOpacity = 0.14;
constexpr double kToggleBox = 36;
constexpr Duration kRevealDuration = milliseconds(180);
constexpr Duration kGrowDuration = milliseconds(120);

// The control value 1.275 lies above 1, so the curve overshoots: a tile grows a little past its
// size before it settles.
double easeOutBack(double t) { return cubicEasing(0.175, 0.885, 0.32, 1.275, t); }

// The share of the duration that has passed, 45 ms of 180 ms giving 0.25. It is held at 1 for a
// late frame, which is how the animations know they are done. The duration must not be zero.
double progressSince(MonoTime start, Duration duration) {
  const auto elapsed = EventLoop::current().clock().monotonicNow() - start;
  return std::clamp(static_cast<double>(elapsed.count()) / static_cast<double>(duration.count()), 0.0, 1.0);
}

Glib::RefPtr<Gdk::Pixbuf> decodeIcon(const Blob& bytes) {
  try {
    auto loader = Gdk::PixbufLoader::create();
    loader->write(bytes.data(), bytes.size());
    // Closing tells the loader that the data is complete; an image cut short is reported here,
    // before the picture is taken.
    loader->close();
    return loader->get_pixbuf();
  } catch (const Glib::Error& error) {
    // The letter glyph stands in, as for a site without an icon.
    logFailure("BrowserTabStrip", "favicon not decodable", error.what().raw());
    return {};
  }
}

// These names are the sheet's result values as well as part of its widget names. actionNamed()
// finds an action by comparing against this function, so both directions share one table; a new
// action has to be added to its list too.
const char* actionName(BrowserTabAction action) {
  switch (action) {
    case BrowserTabAction::close: return "close";
    case BrowserTabAction::closeOthers: return "closeOthers";
    case BrowserTabAction::saveToDials: return "saveToDials";
    case BrowserTabAction::copyLink: return "copyLink";
  }
  return "close";
}

std::optional<BrowserTabAction> actionNamed(const std::optional<std::string>& name) {
  // A sheet closed without a choice has no name, and an unknown name ends the same way, without an
  // action.
  if (!name) return std::nullopt;
  for (const auto action : {BrowserTabAction::close, BrowserTabAction::closeOthers, BrowserTabAction::saveToDials,
                            BrowserTabAction::copyLink}) {
    if (*name == actionName(action)) return action;
  }
  return std::nullopt;
}

// Runs a copy: an action that rebuilds the strip replaces the function.
void run(const std::function<void()>& action) {
  if (!action) return;
  auto copy = action;
  copy();
}

// The tab glyph of the toggle, in a 20 box: a folder-like tab on its body.
void tabShapePath(cairo_t* cr, double x, double y) {
  // Replaces the current path and paints nothing, so the caller chooses between fill and stroke.
  // The shape spans 2 to 18 across and 4 to 16 down.
  cairo_new_path(cr);
  cairo_move_to(cr, x + 2, y + 4);
  cairo_line_to(cr, x + 10, y + 4);
  cairo_line_to(cr, x + 10, y + 7);
  cairo_line_to(cr, x + 18, y + 7);
  cairo_line_to(cr, x + 18, y + 16);
  cairo_line_to(cr, x + 2, y + 16);
  cairo_close_path(cr);
}

}  // namespace

Future<std::optional<BrowserTabAction>> showBrowserTabActionsSheet(Gtk::Widget& context, const AppLocalizations& texts,
                                                                   std::function<AppTheme()> theme,
                                                                   const BrowserTabTileData& tile) {
  UnifiedOverlay* overlay = overlayAbove(context);
  // Without an overlay above the widget the future is complete at once, with the same empty result
  // as a dismissed sheet.
  if (overlay == nullptr) return Future<std::optional<BrowserTabAction>>::fromValue(std::nullopt);
  struct Row {
    BrowserTabAction action;
    std::string label;
    KitIcon icon;
  };
  const Row rows[] = {
      {BrowserTabAction::close, std::string(texts.browserCloseTab()), KitIcon::close},
      {BrowserTabAction::closeOthers, std::string(texts.browserCloseOtherTabs()), KitIcon::highlightOff},
      {BrowserTabAction::saveToDials, std::string(texts.browserSaveToDials()), KitIcon::apps},
      {BrowserTabAction::copyLink, std::string(texts.previewCopyLink()), KitIcon::link},
  };
  auto* column = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 4);
  column->set_name("browser-tab-actions");
  for (const Row& row : rows) {
    auto* button = Gtk::make_managed<AppActionButton>(row.label, ActionStyle::transparent, theme, row.icon);
    const std::string name = std::string("browser-tab-action-") + actionName(row.action);
    button->set_name(name);
    setAccessibleId(*button, name);
    button->set_halign(Gtk::ALIGN_FILL);
    // Closing the route with the action's name is the whole effect of a click; the action itself
    // runs once the sheet has closed. The name is captured by value because the rows are gone by
    // then.
    button->signal_clicked().connect(
        [button, value = std::string(actionName(row.action))] { UnifiedOverlay::closeRouteOf(*button, value); });
    column->pack_start(*button, Gtk::PACK_SHRINK);
  }
  column->show_all();
  OverlayOptions options;
  options.title = tile.label;
  options.description = tile.title ? std::string(trimWhiteSpace(*tile.title)) : std::string();
  options.content = column;
  // The copy in the callback completes the future returned below, so this function need not wait
  // for the sheet.
  Completer<std::optional<BrowserTabAction>> chosen;
  overlay->show(std::move(options)).onCompleteWith([chosen](const Future<std::optional<std::string>>& closed) {
    if (closed.hasError()) {
      (void)closed.error();  // a sheet torn down with its window chose nothing
      chosen.tryComplete(std::nullopt);
      return;
    }
    chosen.tryComplete(actionNamed(closed.value()));
  });
  return chosen.future();
}

BrowserTabTileView::BrowserTabTileView(ProviderContainer& container, std::shared_ptr<const AppLocalizations> texts,
                                       std::function<AppTheme()> theme, Actions actions)
    : container_(container), texts_(std::move(texts)), theme_(std::move(theme)), actions_(std::move(actions)) {
  // Without a visible window the event box paints no background of its own and still receives
  // input.
  set_visible_window(false);
  // The tile takes every pointer event, so moving onto its close button is
  // no leaving; a release over the shown close button closes.
  set_above_child(true);
  set_can_focus(true);
  add_events(Gdk::BUTTON_PRESS_MASK | Gdk::BUTTON_RELEASE_MASK | Gdk::ENTER_NOTIFY_MASK | Gdk::LEAVE_NOTIFY_MASK |
             Gdk::KEY_PRESS_MASK);
  set_halign(Gtk::ALIGN_START);
  set_valign(Gtk::ALIGN_CENTER);
  get_accessible()->set_role(Atk::ROLE_PUSH_BUTTON);

  face_.add_events(Gdk::BUTTON_PRESS_MASK | Gdk::BUTTON_RELEASE_MASK);
  face_.signal_draw().connect([this](const Cairo::RefPtr<Cairo::Context>& cr) { return drawFace(cr); });
  layers_.add(face_);

  closeTarget_.set_halign(Gtk::ALIGN_END);
  closeTarget_.set_valign(Gtk::ALIGN_START);
  // Hovering alone shows the close button; a show_all() from above must not.
  closeTarget_.set_no_show_all(true);
  const std::string closeText(texts_->browserCloseTab());
  closeTarget_.set_tooltip_text(closeText);
  closeTarget_.get_accessible()->set_role(Atk::ROLE_PUSH_BUTTON);
  closeTarget_.get_accessible()->set_name(closeText);
  closeTarget_.signal_draw().connect([this](const Cairo::RefPtr<Cairo::Context>& cr) { return drawClose(cr); });
  layers_.add_overlay(closeTarget_);
  // The overlay gives the button a window; the tile's takes its presses.
  layers_.set_overlay_pass_through(closeTarget_, true);
  add(layers_);
  layers_.show();
  face_.show();

  longPress_ = Gtk::GestureLongPress::create(*this);
  // Ahead of the tile's own press handler, which takes the press.
  longPress_->set_propagation_phase(Gtk::PHASE_CAPTURE);
  longPress_->signal_pressed().connect([this](double, double) {
    // The release that ends a long press would otherwise activate the tab on top of opening the
    // menu.
    held_ = true;
    pressed_ = false;
    run(actions_.openActions);
  });
  // Raised by the context-menu key and Shift+F10.
  signal_popup_menu().connect([this] {
    run(actions_.openActions);
    return true;
  });
  applySizes();
}

BrowserTabTileView::~BrowserTabTileView() {
  // A destroyed widget has dropped its tick callbacks already.
  if (growTick_ != 0 && gobj() != nullptr) remove_tick_callback(growTick_);
  // Ends the favicon callback, which refers to this tile.
  watching_.close();
}

void BrowserTabTileView::applySizes() {
  set_size_request(UiScaleScope::pixelsOf(*this, kTileWidth), UiScaleScope::pixelsOf(*this, kTileHeight));
  const int close = UiScaleScope::pixelsOf(*this, kCloseBox);
  closeTarget_.set_size_request(close, close);
}

void BrowserTabTileView::setTile(const BrowserTabTileData& tile) {
  // With an empty key the shortcut is off, so data equal to the default still sets the name and
  // the tooltip.
  if (tile == tile_ && !tile_.siteKey.empty()) return;
  tile_ = tile;
  set_name("browser-tab-" + tile_.siteKey);
  setAccessibleId(*this, "browser-tab-" + tile_.siteKey);
  // Plain text: a label is an address, never markup.
  set_tooltip_text(tile_.label);
  get_accessible()->set_name(tile_.label);
  get_accessible()->set_description(tile_.title.value_or(""));
  watchFavicon();
  face_.queue_draw();
}

// Follows the icon of the tile's origin. A tile that wants no favicon is treated as having an
// empty origin, which drops the subscription and the picture.
void BrowserTabTileView::watchFavicon() {
  const std::string origin = browserTabWantsFavicon(tile_) ? tile_.faviconOrigin : std::string();
  // The same origin is left alone while its subscription is open; a closed one is opened again.
  if (origin == watchedOrigin_ && (origin.empty() || watching_.isOpen())) return;
  watchedOrigin_ = origin;
  // Closed before the next one opens, so an icon of the old origin cannot arrive on the new page's
  // tile.
  watching_.close();
  if (origin.empty()) {
    showFavicon(std::nullopt);
    return;
  }
  watching_ = container_.listen(
      pageFaviconProvider(origin),
      [this](const auto&, const AsyncValue<std::optional<Blob>>& icon) {
        // While another origin's icon loads, the previous picture stays.
        if (icon.isLoading() && !icon.hasValue()) return;
        const auto* bytes = icon.valueOrNull();
        // A lookup that ended without a value clears the picture.
        showFavicon(bytes != nullptr ? *bytes : std::nullopt);
      },
      true);
}

void BrowserTabTileView::showFavicon(const std::optional<Blob>& bytes) {
  // Equal bytes need no work if their picture exists or there are no bytes. Bytes that gave no
  // picture pass this test and are tried again.
  if (bytes == faviconBytes_ && (favicon_ || !bytes)) return;
  faviconBytes_ = bytes;
  favicon_ = bytes && !bytes->empty() ? decodeIcon(*bytes) : Glib::RefPtr<Gdk::Pixbuf>();
  face_.queue_draw();
}

// The model chooses the glyph from the bytes, which may be present and yet not decodable. Falling
// back to the letter here also guards drawFace(), which uses the picture without a check.
BrowserTabGlyph BrowserTabTileView::shownGlyph() const {
  auto glyph = browserTabGlyph(tile_, faviconBytes_);
  if (glyph.kind == BrowserTabGlyph::Kind::image && !favicon_) {
    glyph = {.kind = BrowserTabGlyph::Kind::letter, .letter = browserTabLetter(tile_.label)};
  }
  return glyph;
}

void BrowserTabTileView::setHovered(bool hovered) {
  if (hovered == hovered_) return;
  hovered_ = hovered;
  closeTarget_.set_visible(hovered_);
  face_.queue_draw();
}

void BrowserTabTileView::on_map() {
  Gtk::EventBox::on_map();
  // The tile was built before it was packed into the row, so its sizes are taken again in place.
  applySizes();
  // Growth belongs to the first appearance: a tile that is hidden and mapped again later is
  // already grown, and one still growing gets no second callback.
  if (!grown_ && growTick_ == 0) startGrowing();
}

void BrowserTabTileView::startGrowing() {
  // From the first frame on, so the tile is laid out before it grows.
  auto start = std::make_shared<std::optional<MonoTime>>();
  // The start time is shared with the callback, because the first tick fills it in and the later
  // ones measure from it.
  growTick_ = add_tick_callback([this, start](const Glib::RefPtr<Gdk::FrameClock>&) {
    if (!*start) {
      *start = EventLoop::current().clock().monotonicNow();
      return true;
    }
    const double t = progressSince(**start, kGrowDuration);
    // The end is set to exactly 1 and not taken from the curve.
    growth_ = t >= 1 ? 1 : easeOutBack(t);
    face_.queue_draw();
    if (t < 1) return true;
    grown_ = true;
    // Returning false removes the callback, so its id is cleared first; the destructor would
    // otherwise remove it a second time.
    growTick_ = 0;
    return false;
  });
}

bool BrowserTabTileView::drawFace(const Cairo::RefPtr<Cairo::Context>& context) {
  cairo_t* cr = context->cobj();
  const auto theme = theme_();
  const auto& colors = theme.colorScheme;
  const double scale = UiScaleScope::factorOf(*this);
  // Back to unscaled units: at a factor of 2, a tile 88 pixels wide counts as 44, and the
  // constants apply as they stand.
  const double width = face_.get_allocated_width() / scale;
  cairo_save(cr);
  cairo_scale(cr, scale, scale);
  const double growth = grown_ ? 1 : growth_;
  // Before its first frame the tile has not begun to grow: nothing shows.
  if (growth < 0.01) {
    cairo_restore(cr);
    return true;
  }
  // Scales around the tile's centre by moving it to the origin and back. At a growth of 0.5, a
  // tile 44 wide covers 11 to 33.
  cairo_translate(cr, width / 2, kTileHeight / 2);
  cairo_scale(cr, growth, growth);
  cairo_translate(cr, -width / 2, -kTileHeight / 2);

  const double wellX = (width - kWell) / 2;
  const KitRect well{wellX, kWellTop, kWell, kWell};
  if (tile_.active) {
    setSourceArgb(cr, colors.surfaceContainerHighest);
    roundedRectangle(cr, well, kWellRadius);
    cairo_fill(cr);
  }
  const double glyphOpacity = tile_.active ? 1 : kInactiveGlyphOpacity;
  // In a tile 44 wide the well starts at 4 and the glyph at 4 + (36 - 20) / 2 = 12, the same as
  // its top.
  const double glyphX = wellX + (kWell - kGlyphSize) / 2;
  const double glyphY = kWellTop + (kWell - kGlyphSize) / 2;
  const auto glyph = shownGlyph();
  switch (glyph.kind) {
    case BrowserTabGlyph::Kind::hostIcon: {
      auto icon = KitText::icon(cr, KitIcon::storage, kGlyphSize);
      icon.paint(cr, glyphX + (kGlyphSize - icon.width()) / 2, glyphY + (kGlyphSize - icon.height()) / 2,
                 colors.onSurfaceVariant, glyphOpacity);
      break;
    }
    case BrowserTabGlyph::Kind::image: {
      // Saved so that the clip and the picture's scale end with it; the bar and the badge are
      // drawn later in the tile's own units.
      cairo_save(cr);
      roundedRectangle(cr, {glyphX, glyphY, kGlyphSize, kGlyphSize}, kFaviconRadius);
      cairo_clip(cr);
      // Covers its box: the shorter side fills it, the longer one is cut.
      const double cover =
          std::max(kGlyphSize / favicon_->get_width(), kGlyphSize / favicon_->get_height());
      // An icon of 40 by 20 has a cover of max(0.5, 1) = 1 and is drawn 40 wide, starting 10 left
      // of the box, so 10 is cut from either side.
      const double drawnWidth = favicon_->get_width() * cover, drawnHeight = favicon_->get_height() * cover;
      cairo_translate(cr, glyphX + (kGlyphSize - drawnWidth) / 2, glyphY + (kGlyphSize - drawnHeight) / 2);
      cairo_scale(cr, cover, cover);
      gdk_cairo_set_source_pixbuf(cr, favicon_->gobj(), 0, 0);
      cairo_paint_with_alpha(cr, glyphOpacity);
      cairo_restore(cr);
      break;
    }
    case BrowserTabGlyph::Kind::letter: {
      // On an inactive tile the disc's opacity is 0.14 * 0.7 = 0.098, so it fades along with its
      // letter.
      setSourceArgb(cr, colors.primary, kLetterFillOpacity * glyphOpacity);
      cairo_arc(cr, glyphX + kGlyphSize / 2, glyphY + kGlyphSize / 2, kGlyphSize / 2, 0, 2 * M_PI);
      cairo_fill(cr);
      KitText letter(cr, glyph.letter, KitTextStyle{.family = theme.fontFamily, .size = 11, .weight = 600});
      letter.paint(cr, glyphX + (kGlyphSize - letter.width()) / 2, glyphY + (kGlyphSize - letter.height()) / 2,
                   colors.primary, glyphOpacity);
      break;
    }
  }
  if (tile_.active) {
    setSourceArgb(cr, colors.primary);
    roundedRectangle(cr, {(width - kBarWidth) / 2, kWellTop + kWell + kBarGap, kBarWidth, kBarHeight},
                     kBarHeight / 2);
    cairo_fill(cr);
  }
  // The close button takes this corner while the pointer is over the tile. A crash is shown in
  // preference to loading.
  if (!hovered_) {
    if (tile_.crashed) {
      auto badge = KitText::icon(cr, KitIcon::error, kErrorBadgeSize);
      badge.paint(cr, wellX + kWell - badge.width() - 1, kWellTop + 1, colors.error);
    } else if (tile_.loading) {
      setSourceArgb(cr, colors.primary);
      // The dot sits 3 in from the top and right edges of the well: in a tile 44 wide its centre
      // is at 4 + 36 - 2 - 3 = 35 across and 4 + 2 + 3 = 9 down.
      cairo_arc(cr, wellX + kWell - kLoadingDot / 2 - 3, kWellTop + kLoadingDot / 2 + 3, kLoadingDot / 2, 0,
                2 * M_PI);
      cairo_fill(cr);
    }
  }
  cairo_restore(cr);
  return true;
}

// Paints in the close button's own coordinates, which start at its corner, so nothing here depends
// on its place in the tile.
bool BrowserTabTileView::drawClose(const Cairo::RefPtr<Cairo::Context>& context) {
  cairo_t* cr = context->cobj();
  const auto& colors = theme_().colorScheme;
  const double scale = UiScaleScope::factorOf(*this);
  cairo_save(cr);
  cairo_scale(cr, scale, scale);
  setSourceArgb(cr, colors.surfaceContainerHighest);
  cairo_arc(cr, kCloseBox / 2, kCloseBox / 2, kCloseBox / 2, 0, 2 * M_PI);
  cairo_fill(cr);
  auto icon = KitText::icon(cr, KitIcon::close, kCloseIcon);
  icon.paint(cr, (kCloseBox - icon.width()) / 2, (kCloseBox - icon.height()) / 2, colors.onSurfaceVariant);
  cairo_restore(cr);
  return true;
}

bool BrowserTabTileView::on_button_press_event(GdkEventButton* event) {
  // GTK sends double and triple press events on top of the plain presses; they are swallowed so
  // that a press is not counted twice.
  if (event->type != GDK_BUTTON_PRESS) return true;
  if (event->button == GDK_BUTTON_SECONDARY) {
    run(actions_.openActions);
    return true;
  }
  if (event->button != GDK_BUTTON_PRIMARY) return false;
  grab_focus();
  // Ties the coming release to a press that began on this tile, and forgets an earlier long press.
  pressed_ = true;
  held_ = false;
  return true;
}

bool BrowserTabTileView::on_button_release_event(GdkEventButton* event) {
  if (event->button != GDK_BUTTON_PRIMARY || !pressed_) return false;
  pressed_ = false;
  const bool inside =
      event->x >= 0 && event->y >= 0 && event->x < get_allocated_width() && event->y < get_allocated_height();
  // Dragging off the tile before letting go cancels the click, and a long press has already had
  // its effect. The release counts as handled either way.
  if (!inside || held_) return true;
  if (hovered_ && closeTarget_.get_visible()) {
    int x = 0, y = 0;
    // The close button gets no pointer events of its own, so the release point is translated into
    // its coordinates and tested against its size there.
    const bool placed =
        translate_coordinates(closeTarget_, static_cast<int>(event->x), static_cast<int>(event->y), x, y);
    if (placed && x >= 0 && y >= 0 && x < closeTarget_.get_allocated_width() &&
        y < closeTarget_.get_allocated_height()) {
      run(actions_.close);
      return true;
    }
  }
  run(actions_.activate);
  return true;
}

bool BrowserTabTileView::on_key_press_event(GdkEventKey* event) {
  if (isActivationKey(event->keyval)) {
    run(actions_.activate);
    return true;
  }
  // The keyboard's way to close a tab, as the close button needs the pointer.
  if (event->keyval == GDK_KEY_Delete) {
    run(actions_.close);
    return true;
  }
  return Gtk::EventBox::on_key_press_event(event);
}

bool BrowserTabTileView::on_enter_notify_event(GdkEventCrossing* event) {
  setHovered(true);
  return Gtk::EventBox::on_enter_notify_event(event);
}

bool BrowserTabTileView::on_leave_notify_event(GdkEventCrossing* event) {
  // GDK reports this detail when the pointer moves into a child window, which is still inside the
  // tile.
  if (event->detail != GDK_NOTIFY_INFERIOR) setHovered(false);
  return Gtk::EventBox::on_leave_notify_event(event);
}

BrowserTabStrip::BrowserTabStrip(ProviderContainer& container, std::shared_ptr<const AppLocalizations> texts,
                                 std::function<AppTheme()> theme, BrowserTabStripActions actions)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL),
      container_(container),
      texts_(std::move(texts)),
      theme_(std::move(theme)),
      actions_(std::move(actions)),
      row_(Gtk::ORIENTATION_HORIZONTAL, 0) {
  set_name("browser-tab-strip");
  setAccessibleId(*this, "browser-tab-strip");
  row_.set_halign(Gtk::ALIGN_START);
  row_.set_margin_start(UiScaleScope::pixelsOf(*this, kStripEndSpace));
  row_.set_margin_end(UiScaleScope::pixelsOf(*this, kStripEndSpace));
  row_.set_size_request(-1, UiScaleScope::pixelsOf(*this, kStripHeight));
  scroller_ = Gtk::make_managed<HorizontalPointerScroll>(row_);
  scroller_->hideScrollbar();
  scroller_->set_size_request(-1, UiScaleScope::pixelsOf(*this, kStripHeight));
  pack_start(*scroller_, Gtk::PACK_SHRINK);
  // The contents are shown here because the strip opts out of show_all() next, and setTiles() then
  // shows or hides the strip alone.
  scroller_->show_all();
  // No tiles, no space: the strip stays hidden until it has some.
  set_no_show_all(true);
  hide();
}

// The scroll callback holds a plain pointer to the strip, so it must not outlive it.
BrowserTabStrip::~BrowserTabStrip() { stopReveal(); }

Glib::RefPtr<Gtk::Adjustment> BrowserTabStrip::adjustment() { return scroller_->adjustment(); }

// Null when no tile has the key. The pointer holds until a setTiles() call drops that tab.
BrowserTabTileView* BrowserTabStrip::tileView(const std::string& siteKey) const {
  for (auto* view : views_) {
    if (view->tile().siteKey == siteKey) return view;
  }
  return nullptr;
}

// Makes the row match the given tiles in content and order. With views a, b, c and tiles c, a, d,
// the views of c and a are reused, d is built, b is removed and the row reads c, a, d.
void BrowserTabStrip::setTiles(std::vector<BrowserTabTileData> tiles) {
  tiles_ = std::move(tiles);
  std::map<std::string, BrowserTabTileView*> kept;
  for (auto* view : views_) kept.emplace(view->tile().siteKey, view);
  std::vector<BrowserTabTileView*> next;
  next.reserve(tiles_.size());
  for (const auto& tile : tiles_) {
    BrowserTabTileView* view = nullptr;
    if (auto found = kept.find(tile.siteKey); found != kept.end()) {
      view = found->second;
      // A matched view leaves the map, so what remains after the loop belongs to tabs that are
      // gone.
      kept.erase(found);
    } else {
      // The callbacks keep a copy of the key, as the tile data is replaced by the next call.
      const std::string key = tile.siteKey;
      BrowserTabTileView::Actions actions;
      actions.activate = [this, key] {
        if (actions_.activate) actions_.activate(key);
      };
      actions.close = [this, key] {
        if (actions_.close) actions_.close(key);
      };
      actions.openActions = [this, key] { openActions(key); };
      view = Gtk::make_managed<BrowserTabTileView>(container_, texts_, theme_, std::move(actions));
      row_.pack_start(*view, Gtk::PACK_SHRINK);
      view->show();
    }
    view->setTile(tile);
    next.push_back(view);
  }
  // The views are managed by the row, so taking one out also destroys it and ends its favicon
  // subscription.
  for (auto& [key, view] : kept) row_.remove(*view);
  // Going from the first place to the last, a move leaves the places already filled as they are.
  for (std::size_t i = 0; i < next.size(); ++i) row_.reorder_child(*next[i], static_cast<int>(i));
  views_ = std::move(next);
  set_visible(!views_.empty());
  if (auto key = revealTracker_.next(tiles_)) {
    // Kept as pending because the strip may not be mapped yet; on_map() then schedules it. A newer
    // request replaces one still waiting.
    pendingReveal_ = std::move(key);
    scheduleReveal();
  }
}

void BrowserTabStrip::on_map() {
  Gtk::Box::on_map();
  scheduleReveal();
}

void BrowserTabStrip::scheduleReveal() {
  if (!pendingReveal_ || !get_mapped()) return;
  // After the next frame, once the new tiles have their places.
  add_tick_callback([weak = weak_.weakRef()](const Glib::RefPtr<Gdk::FrameClock>&) {
    auto* self = weak.get();
    if (self == nullptr || !self->pendingReveal_) return false;
    // Taken out before it is used: if several callbacks were queued, the first one scrolls to the
    // latest key and the others find nothing.
    const std::string key = *std::exchange(self->pendingReveal_, std::nullopt);
    // The tab may have been closed, or the strip hidden, while the frame was awaited.
    if (self->get_mapped() && self->tileView(key) != nullptr) self->reveal(key);
    return false;
  });
}

// Scrolls until the tile's centre is in the middle of the visible part, as far as the ends allow.
// With a page of 300 and an upper end of 1000, a centre at 600 leads to 450, while one at 100
// would give -50 and stays at 0.
void BrowserTabStrip::reveal(const std::string& siteKey) {
  auto* view = tileView(siteKey);
  auto adjustment = scroller_->adjustment();
  int x = 0, y = 0;
  if (view == nullptr || !view->translate_coordinates(row_, 0, 0, x, y)) return;
  const double page = adjustment->get_page_size();
  // A row narrower than the page would put the highest value below the lowest, and std::clamp
  // needs them in order.
  const double highest = std::max(adjustment->get_lower(), adjustment->get_upper() - page);
  // The translated position leaves out the row's margin, which the scroll range includes. At scale
  // 1 the first tile's centre is 16 + 0 + 22 = 38.
  const double centre = row_.get_margin_start() + x + view->get_allocated_width() / 2.0;
  const double target = std::clamp(centre - page / 2, adjustment->get_lower(), highest);
  // A scroll still running is dropped, and the new one starts from the value it had reached, so
  // the row does not jump.
  stopReveal();
  ++revealCount_;
  const double from = adjustment->get_value();
  const MonoTime start = EventLoop::current().clock().monotonicNow();
  revealTick_ = add_tick_callback([this, from, target, start](const Glib::RefPtr<Gdk::FrameClock>&) {
    const double t = progressSince(start, kRevealDuration);
    scroller_->adjustment()->set_value(from + (target - from) * easeOutCubic(t));
    if (t < 1) return true;
    // Cleared before the callback removes itself, so stopReveal() does not try to remove it again.
    revealTick_ = 0;
    return false;
  });
}

void BrowserTabStrip::stopReveal() {
  if (revealTick_ == 0) return;
  if (gobj() != nullptr) remove_tick_callback(revealTick_);
  revealTick_ = 0;
}

// Tabs can change while the sheet is open, so its callback keeps a weak reference to the strip and
// the key, not the tile found here.
void BrowserTabStrip::openActions(const std::string& siteKey) {
  const auto found = std::ranges::find(tiles_, siteKey, &BrowserTabTileData::siteKey);
  if (found == tiles_.end()) return;
  showBrowserTabActionsSheet(*this, *texts_, theme_, *found)
      .onCompleteWith([weak = weak_.weakRef(), siteKey](const Future<std::optional<BrowserTabAction>>& done) {
        auto* self = weak.get();
        if (self == nullptr || done.hasError() || !done.value()) return;
        self->runAction(*done.value(), siteKey);
      });
}

void BrowserTabStrip::runAction(BrowserTabAction action, const std::string& siteKey) {
  // Called through a copy, which stays alive even if the call takes the strip down.
  std::function<void(const std::string&)> callback;
  switch (action) {
    case BrowserTabAction::close: callback = actions_.close; break;
    case BrowserTabAction::closeOthers: callback = actions_.closeOthers; break;
    case BrowserTabAction::saveToDials: callback = actions_.saveToDials; break;
    case BrowserTabAction::copyLink: callback = actions_.copyLink; break;
  }
  if (callback) callback(siteKey);
}

BrowserTabsToggleButton::BrowserTabsToggleButton(const AppLocalizations& texts, std::function<AppTheme()> theme,
                                                 bool expanded, std::function<void()> onPress)
    : SquarePaintedButton(kToggleBox, std::move(onPress)),
      hideText_(texts.browserHideTabs()),
      showText_(texts.browserShowTabs()),
      theme_(std::move(theme)),
      expanded_(!expanded) {
  set_name("browser-tabs-toggle");
  setAccessibleId(*this, "browser-tabs-toggle");
  // The member starts as the opposite of the wanted value; otherwise this call would return early
  // and leave the button without tooltip and accessible name.
  setExpanded(expanded);
}

void BrowserTabsToggleButton::setExpanded(bool expanded) {
  if (expanded == expanded_) return;
  expanded_ = expanded;
  // The text says what a press will do: an expanded strip offers to hide the tabs.
  const std::string& text = expanded_ ? hideText_ : showText_;
  set_tooltip_text(text);
  get_accessible()->set_name(text);
  queue_draw();
}

bool BrowserTabsToggleButton::on_draw(const Cairo::RefPtr<Cairo::Context>& context) {
  cairo_t* cr = context->cobj();
  const auto theme = theme_();
  const double scale = UiScaleScope::factorOf(*this);
  cairo_save(cr);
  // Centres the square when the button was given more room than it asked for.
  cairo_translate(cr, (get_allocated_width() - kToggleBox * scale) / 2,
                  (get_allocated_height() - kToggleBox * scale) / 2);
  cairo_scale(cr, scale, scale);
  // The surface is optional: without one the glyph stands on the bare background. It is painted
  // first so that the glyph lies on top.
  if (auto surface = bareSurfaceColor(std::nullopt, withOpacity(theme.colorScheme.primary, 0.08), hovered(),
                                      is_sensitive())) {
    paintBareSurface(cr, kToggleBox, kToggleBox, *surface);
  }
  // (36 - 20) / 2 = 8, so the glyph's box runs from 8 to 28.
  const double origin = (kToggleBox - kGlyphSize) / 2;
  tabShapePath(cr, origin, origin);
  setSourceArgb(cr, theme.colorScheme.onSurfaceVariant);
  // One path serves both states: filled while the tabs are shown, outlined while they are hidden.
  if (expanded_) {
    cairo_fill(cr);
  } else {
    cairo_set_line_width(cr, 1.6);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_stroke(cr);
  }
  cairo_restore(cr);
  return true;
}

}  // namespace vessa::ui
