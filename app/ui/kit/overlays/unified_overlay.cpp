/*
 * Keeps a stack of dialogs, sheets and full pages over the window's content and answers each
 * caller through a future when its route closes. show() and showMorphing() build a Route, and
 * mount() puts it on screen, saves the focus and pushes it on routes_; the last entry is the one
 * that gets Escape, Tab and barrier taps. Every close ends in closeRoute(), which takes the route
 * off the stack, settles the focus and then completes the future. A morphing route may stay in
 * leaving_ while it fades out. UnifiedOverlayContext at the end offers the same overlays to
 * coroutines, and copyWidgetScreenshot copies a route's content as an image.
 */
#include "ui/kit/overlays/unified_overlay.h"

#include "ui/kit/keyboard_focus_carry.h"

#include <glibmm/main.h>
#include <gtkmm/adjustment.h>
#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/checkbutton.h>
#include <gtkmm/eventbox.h>
#include <gtkmm/label.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/window.h>
#include <gdk/gdkkeysyms.h>

#include <algorithm>
#include <cmath>

#include "core/async/event_loop.h"
#include "core/base/log.h"
#include "domain/kit/animation_curves.h"
#include "services/files/clipboard_image.h"
#include "state/kit/overlays/overlay_actions.h"
#include "state/kit/overlays/snack_bars.h"
#include "state/kit/kit_paint.h"
#include "theme/cairo_owned.h"
#include "ui/kit/action_button.h"
#include "ui/kit/frame_end.h"
#include "ui/kit/keyboard_focus_carry.h"
#include "ui/ui_scale/ui_scale_scope.h"
#include "ui/kit/overlays/snack_bar_overlay.h"

namespace vessa::ui {

// One open overlay with its widgets, which are members and so live exactly as long as the route.
// Signal handlers and ticks hold plain pointers to it, so it must not be freed while one of them
// may still run; closeRoute() sees to that order.
struct UnifiedOverlay::Route {
  enum class Kind { dialog, sheet, morphing };
  Kind kind = Kind::sheet;
  bool barrierDismissible = true;
  bool fillHeight = false;
  Completer<std::optional<std::string>> closed;
  Gtk::EventBox layer;
  Gtk::Overlay stack;
  Gtk::EventBox panel;
  // The card paints the surface; the column inside it keeps the padding,
  // which a box's own border would leave outside its painted background.
  Gtk::Box card{Gtk::ORIENTATION_VERTICAL};
  Gtk::Box column{Gtk::ORIENTATION_VERTICAL};
  Gtk::ScrolledWindow scroller;
  std::unique_ptr<CustomSnackBarOverlay> host;
  // Where the focus goes back to; forgotten when that widget goes first, as
  // the window's own views do when the program quits with a route open.
  RememberedFocus focusBefore;
  Gtk::Widget* initialFocus = nullptr;
  // The key by which panelWithCaptureKey finds this route for a screenshot.
  std::optional<std::string> captureKey;
  // Asked first on Escape; returning true means it handled the key and the route stays open.
  std::function<bool()> onBack;
  // The tick callback's id, with 0 for none; barrierFade works the same way.
  guint fade = 0;
  // How much of its colour the barrier shows; it fades in as the route
  // comes in.
  double barrier = 1;
  guint barrierFade = 0;

};

UnifiedOverlay::UnifiedOverlay(SnackBarSlot& slot, std::function<AppTheme()> theme, std::string dismissLabel)
    : slot_(slot), theme_(std::move(theme)), dismissLabel_(std::move(dismissLabel)) {
  // Made before any route, so the hosts that routes register later rank above it.
  windowHost_ = std::make_unique<CustomSnackBarOverlay>(slot_, theme_, dismissLabel_);
  add_overlay(*windowHost_);
  hierarchy_ = signal_hierarchy_changed().connect([this](Gtk::Widget*) { followToplevel(); });
  scale_ = std::make_unique<UiScaleFollower>(*this, [this] {
    for (auto& route : routes_) sizeRoute(*route);
  });
}

UnifiedOverlay::~UnifiedOverlay() {
  // Both handlers capture this overlay, so they go before anything is torn down.
  keys_.disconnect();
  hierarchy_.disconnect();
  // Going with the window: nothing is left to fade out over.
  for (auto& route : routes_) route->kind = Route::Kind::sheet;
  closeAll();
  for (auto& route : std::vector(leaving_)) {
    // The tick ends in a release callback that uses this overlay, so it must not fire any more.
    if (route->fade != 0) route->layer.remove_tick_callback(route->fade);
    Gtk::Container::remove(route->layer);
  }
  leaving_.clear();
}

void UnifiedOverlay::followToplevel() {
  // The overlay may have moved to another window, and the old one must stop sending its keys here.
  keys_.disconnect();
  if (auto* window = dynamic_cast<Gtk::Window*>(get_toplevel())) {
    // Ahead of the window's own handling, which would move the focus
    // anywhere in the window.
    keys_ = window->signal_key_press_event().connect([this](GdkEventKey* event) { return onKey(event); }, false);
  }
}

WindowMetrics UnifiedOverlay::metrics() const {
  return UiScaleScope::metricsOf(*this, get_allocated_width(), get_allocated_height());
}

Gtk::Widget* UnifiedOverlay::topPanel() const { return routes_.empty() ? nullptr : &routes_.back()->panel; }

// Gives the column, so a capture holds the content with its padding but not the barrier. If a key
// occurs twice, the lowest route wins.
Gtk::Widget* UnifiedOverlay::panelWithCaptureKey(const std::string& key) const {
  for (const auto& route : routes_) {
    if (route->captureKey == key) return &route->column;
  }
  return nullptr;
}

CustomSnackBarOverlay* UnifiedOverlay::topSnackBarHost() const {
  return routes_.empty() ? nullptr : routes_.back()->host.get();
}

namespace {

// Labels that wrap inside the panel's width.
Gtk::Label* wrappedLabel(const std::string& text, const char* styleClass) {
  auto* label = Gtk::make_managed<Gtk::Label>(text);
  label->set_line_wrap(true);
  label->set_xalign(0);
  // Keeps the natural width tiny, so a long text wraps in the width it is given and does not widen
  // the panel.
  label->set_max_width_chars(1);
  label->get_style_context()->add_class(styleClass);
  return label;
}

// Holds the scroll view at its end until the user scrolls away from it; as
// a reversed list would, growing content keeps the end in view.
void keepAtEnd(Gtk::ScrolledWindow& scroller) {
  auto adjustment = scroller.get_vadjustment();
  auto atEnd = std::make_shared<bool>(true);
  // A plain pointer, because a counted reference held by the adjustment's own handlers would keep
  // it alive for good.
  auto* raw = adjustment.get();
  // Runs when the content or the page size changes. With 1000 of content and a page of 300 the end
  // is 700; growth to 1200 moves the view to 900. Had the user scrolled to 650, below 699.5, the
  // flag would be off and the view would stay.
  adjustment->signal_changed().connect([raw, atEnd] {
    if (*atEnd) raw->set_value(raw->get_upper() - raw->get_page_size());
  });
  adjustment->signal_value_changed().connect(
      [raw, atEnd] { *atEnd = raw->get_value() >= raw->get_upper() - raw->get_page_size() - 0.5; });
}

}  // namespace

// Builds the panel from top to bottom: header, content, bottom bar, actions. Widgets in the
// options are placed as they are, and nothing is on screen until mount().
Future<std::optional<std::string>> UnifiedOverlay::show(OverlayOptions options) {
  auto route = std::make_unique<Route>();
  auto* self = route.get();
  self->kind = options.asDialog ? Route::Kind::dialog : Route::Kind::sheet;
  self->barrierDismissible = options.barrierDismissible;
  self->fillHeight = options.fillHeight && !options.asDialog;
  self->captureKey = options.captureKey;
  self->onBack = std::move(options.onBack);

  // The barrier: its colour over the whole window, closing on a tap when
  // dismissible.
  self->layer.set_visible_window(true);
  self->layer.get_style_context()->add_class("overlay-barrier");
  // Runs ahead of the default drawing and returns false, so the panel is then drawn over the
  // colour.
  self->layer.signal_draw().connect(
      [self](const Cairo::RefPtr<Cairo::Context>& cr) {
        setSourceArgb(cr->cobj(), AppTheme::overlayBarrierColor, self->barrier);
        cr->paint();
        return false;
      },
      false);
  self->layer.signal_button_press_event().connect([this, self](GdkEventButton*) {
    // Only the topmost route answers a tap on its barrier; the tap is consumed either way.
    if (!routes_.empty() && routes_.back().get() == self && self->barrierDismissible) tapBarrier();
    return true;
  });

  // The panel absorbs taps, so only taps outside it close the route.
  self->panel.set_visible_window(false);
  self->panel.signal_button_press_event().connect([](GdkEventButton*) { return true; });
  self->panel.get_style_context()->add_class(options.asDialog ? "overlay-dialog" : "overlay-sheet");
  self->card.get_style_context()->add_class("overlay-panel");
  auto accessible = self->panel.get_accessible();
  accessible->set_role(Atk::ROLE_DIALOG);
  accessible->set_name(options.title);
  self->panel.set_halign(Gtk::ALIGN_CENTER);
  self->panel.set_valign(options.asDialog ? Gtk::ALIGN_CENTER : Gtk::ALIGN_END);
  self->card.pack_start(self->column, Gtk::PACK_EXPAND_WIDGET);
  self->panel.add(self->card);

  Gtk::Box* header = nullptr;
  if (!options.title.empty() || !options.description.empty() || options.titleTrailing != nullptr) {
    header = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, UiScaleScope::pixelsOf(*this, 6));
    if (!options.title.empty() || options.titleTrailing != nullptr) {
      auto* row = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 0);
      if (!options.title.empty()) {
        auto* title = wrappedLabel(options.title, "overlay-title");
        title->set_hexpand(true);
        row->pack_start(*title, Gtk::PACK_EXPAND_WIDGET);
      }
      if (options.titleTrailing != nullptr) row->pack_end(*options.titleTrailing, Gtk::PACK_SHRINK);
      header->pack_start(*row, Gtk::PACK_SHRINK);
    }
    if (!options.description.empty()) {
      auto* description = wrappedLabel(options.description, "overlay-description");
      description->set_lines(3);
      description->set_ellipsize(Pango::ELLIPSIZE_END);
      header->pack_start(*description, Gtk::PACK_SHRINK);
    }
  }
  // The header goes either in the fixed column or into the scroller with the content. The rule is
  // told about the content because only the scrolling branch below can take a header in.
  const bool headerScrolls =
      header != nullptr && overlayHeaderScrolls(options.titleScrolls, self->fillHeight, options.content != nullptr,
                                                options.expandContent);
  if (header != nullptr && !headerScrolls) self->column.pack_start(*header, Gtk::PACK_SHRINK);
  if (options.content != nullptr) {
    if (options.expandContent) {
      self->column.pack_start(*options.content, Gtk::PACK_EXPAND_WIDGET);
    } else {
      // Scrolls without a scroll bar.
      self->scroller.set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_EXTERNAL);
      // Lets the scroller grow with its content up to the maximum height that sizeRoute() sets;
      // beyond that it scrolls.
      self->scroller.set_propagate_natural_height(true);
      Gtk::Widget* scrolled = options.content;
      if (headerScrolls) {
        auto* inner = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, UiScaleScope::pixelsOf(*this, 24));
        inner->pack_start(*header, Gtk::PACK_SHRINK);
        inner->pack_start(*options.content, Gtk::PACK_SHRINK);
        scrolled = inner;
      }
      self->scroller.add(*scrolled);
      if (options.bottomAnchored) keepAtEnd(self->scroller);
      self->column.pack_start(self->scroller, self->fillHeight ? Gtk::PACK_EXPAND_WIDGET : Gtk::PACK_SHRINK);
    }
  }
  if (options.bottomBar != nullptr) self->column.pack_start(*options.bottomBar, Gtk::PACK_SHRINK);
  if (!options.actions.empty()) {
    auto* row = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, UiScaleScope::pixelsOf(*this, 10));
    row->set_halign(options.actionsAlignment == ActionsAlignment::start  ? Gtk::ALIGN_START
                    : options.actionsAlignment == ActionsAlignment::end ? Gtk::ALIGN_END
                                                                         : Gtk::ALIGN_CENTER);
    for (auto* view : options.actions) {
      row->pack_start(*view, Gtk::PACK_SHRINK);
      // Return picks the primary action, else the first; a destructive
      // action is never picked for the user.
      auto* button = dynamic_cast<AppActionButton*>(view);
      // A cancel button is a plain Gtk::Button and has no style, so it can be the fallback.
      const auto style = button != nullptr ? std::optional(button->paintState().style) : std::nullopt;
      // Cancel followed by a primary action ends on the primary one; Cancel followed by a
      // destructive action stays on Cancel. Of several primary actions the last is taken.
      if (style == ActionStyle::primary || (self->initialFocus == nullptr && style != ActionStyle::destructive)) {
        self->initialFocus = view;
      }
    }
    self->column.pack_start(*row, Gtk::PACK_SHRINK);
  }

  // self stays valid after the move, because routes_ now owns the same object.
  auto result = mount(std::move(route));
  fadeInBarrier(*self, options.asDialog ? 0.15 : 0.25);
  return result;
}

void UnifiedOverlay::fadeInBarrier(Route& route, double seconds) {
  route.barrier = 0;
  const auto start = EventLoop::current().clock().monotonicNow();
  // The tick refers to the route directly, so closeRoute() removes it before the route can be
  // freed. With 0.25 seconds, t is 0.2 after 50 ms.
  route.barrierFade = addLoopClockTick(route.layer, [&route, seconds, start](MonoTime now) {
    double t = std::chrono::duration<double>(now - start).count() / seconds;
    t = std::clamp(t, 0.0, 1.0);
    route.barrier = easeCurve(t);
    route.layer.queue_draw();
    if (t < 1) return true;
    route.barrierFade = 0;
    return false;
  });
}

double UnifiedOverlay::topBarrier() const { return routes_.empty() ? 0 : routes_.back()->barrier; }

Future<std::optional<std::string>> UnifiedOverlay::showMorphing(Gtk::Widget& page, std::function<bool()> onBack) {
  auto route = std::make_unique<Route>();
  auto* self = route.get();
  self->kind = Route::Kind::morphing;
  self->onBack = std::move(onBack);
  // The screen below stays visible: the page brings its own barrier.
  self->layer.set_visible_window(false);
  // The layer takes the clicks the page leaves, so they do not reach the screen below.
  self->layer.signal_button_press_event().connect([](GdkEventButton*) { return true; });
  self->panel.set_visible_window(false);
  self->panel.add(page);
  auto accessible = self->panel.get_accessible();
  accessible->set_role(Atk::ROLE_DIALOG);
  // fade() starts from the layer's current opacity, so this has to be set before it runs.
  self->layer.set_opacity(0);
  auto result = mount(std::move(route));
  fade(*self, 1, 0.22, nullptr);
  return result;
}

Future<std::optional<std::string>> UnifiedOverlay::mount(std::unique_ptr<Route> route) {
  auto* self = route.get();
  self->stack.add(self->panel);
  // Each route brings its own host, which registers last and so takes over the bar from the hosts
  // below.
  self->host = std::make_unique<CustomSnackBarOverlay>(slot_, theme_, dismissLabel_);
  self->stack.add_overlay(*self->host);
  self->layer.add(self->stack);
  add_overlay(self->layer);
  sizeRoute(*self);
  self->layer.show_all();

  // Has to come before the route takes the focus, or it would remember a widget of its own.
  self->focusBefore.remember(*this);
  auto result = self->closed.future();
  routes_.push_back(std::move(route));
  if (self->initialFocus != nullptr) {
    self->initialFocus->grab_focus();
  } else {
    // Without an action to start on, the focus goes to the first widget in the panel that accepts
    // it.
    self->panel.child_focus(Gtk::DIR_TAB_FORWARD);
  }
  return result;
}

// Moves the layer's opacity evenly from where it is now, so a fade that replaces another one does
// not jump. The completion of a replaced fade does not run.
void UnifiedOverlay::fade(Route& route, double target, double seconds, std::function<void()> done) {
  if (route.fade != 0) route.layer.remove_tick_callback(route.fade);
  const double from = route.layer.get_opacity();
  const auto start = EventLoop::current().clock().monotonicNow();
  route.fade = addLoopClockTick(
      route.layer, [&route, from, target, seconds, start, done = std::move(done)](MonoTime now) {
        double t = std::chrono::duration<double>(now - start).count() / seconds;
        t = std::clamp(t, 0.0, 1.0);
        route.layer.set_opacity(from + (target - from) * t);
        if (t < 1) return true;
        // Cleared before the completion, which may release the route.
        route.fade = 0;
        if (done) done();
        return false;
      });
}

void UnifiedOverlay::sizeRoute(Route& route) {
  auto window = metrics();
  // Without a real size yet there is nothing to work from; the resize that follows sizes the
  // routes.
  if (window.width * window.uiScale <= 1) return;
  // The rules speak in the scale's units; the widgets take pixels.
  auto pixels = [scale = window.uiScale](double length) { return static_cast<int>(std::lround(length * scale)); };
  const double width = overlayPanelMaxWidth(window);
  const double padding = overlayPaddingFor(overlayContentWidth(window));
  route.column.set_border_width(pixels(padding));
  route.column.set_spacing(pixels(24));
  // A morphing page gets no margins or size request here, as it fills the window and places its
  // own panel.
  if (route.kind == Route::Kind::morphing) return;
  if (route.kind == Route::Kind::dialog) {
    route.panel.set_margin_top(pixels(72));
    route.panel.set_margin_bottom(pixels(72));
    route.panel.set_size_request(pixels(width), -1);
    // The limit is for the whole panel, so the padding above and below comes off: 500 with a
    // padding of 24 leaves 452. It stops at 0 in a very small window.
    route.scroller.set_max_content_height(pixels(std::max(0.0, dialogMaxContentHeight(window) - 2 * padding)));
  } else {
    route.panel.set_margin_top(pixels(sheetTopInset(window)));
    // The keyboard's inset lifts the sheet clear of it.
    route.panel.set_margin_bottom(pixels(sheetBottomGap(window) + window.keyboardInset));
    const double maxHeight = sheetMaxHeight(window);
    // A sheet that fills the height asks for all of it; with -1 it is as tall as its content.
    route.panel.set_size_request(pixels(width), route.fillHeight ? pixels(maxHeight) : -1);
    route.scroller.set_max_content_height(pixels(std::max(0.0, maxHeight - 2 * padding)));
  }
}

void UnifiedOverlay::on_size_allocate(Gtk::Allocation& allocation) {
  bool resized = allocation.get_width() != get_allocated_width() || allocation.get_height() != get_allocated_height();
  Gtk::Overlay::on_size_allocate(allocation);
  if (!resized) return;
  // Sized after this allocation: a new size request now would be lost.
  Glib::signal_idle().connect_once(
      [weak = weak_.weakRef()] {
        auto* self = weak.get();
        if (self == nullptr) return;
        // Reads the stack when the callback runs, so routes opened or closed in the meantime are
        // handled correctly.
        for (auto& route : self->routes_) self->sizeRoute(*route);
      },
      Glib::PRIORITY_HIGH_IDLE + 15);
}

void UnifiedOverlay::closeRoute(Route* route, std::optional<std::string> value) {
  auto found = std::find_if(routes_.begin(), routes_.end(), [route](const auto& r) { return r.get() == route; });
  // A route that is already closed is no longer found, so closing it twice does nothing.
  if (found == routes_.end()) return;
  std::unique_ptr<Route> closing = std::move(*found);
  // Off the stack before anything else happens, so what runs from here on sees the route as
  // closed.
  routes_.erase(found);
  if (closing->barrierFade != 0) closing->layer.remove_tick_callback(closing->barrierFade);
  auto completer = closing->closed;
  // Shared, because the release callback, the list of leaving routes and the posted event may each
  // hold the route for a while.
  std::shared_ptr<Route> released(closing.release());
  auto release = [this, released] {
    std::erase(leaving_, released);
    Gtk::Container::remove(released->layer);
    // Freed as an event of its own: the click that closed it may still be
    // emitted by one of its buttons.
    EventLoop::current().postFromAnyThread([released] {});
  };
  // Only a layer that is on screen fades; any other is released at once, as it may get no ticks to
  // finish a fade.
  if (released->kind == Route::Kind::morphing && released->layer.get_mapped()) {
    // Fades out over what comes back beneath it, no longer taking input.
    leaving_.push_back(released);
    released->layer.set_sensitive(false);
    fade(*released, 0, 0.16, release);
  } else {
    release();
  }
  // A route that is uncovered takes the focus back to its own first choice. Only the last one to
  // close returns it to the widget that had it before.
  if (!routes_.empty()) {
    released->focusBefore.forget();
    if (routes_.back()->initialFocus != nullptr) routes_.back()->initialFocus->grab_focus();
  } else {
    released->focusBefore.restore(*this);
  }
  // Comes last, so a caller that goes on from here finds the stack and the focus settled and can
  // open the next overlay.
  completer.tryComplete(std::move(value));
}

// Climbs with child one step behind parent, so at the nearest overlay child is that overlay's
// direct child, which is a route's layer if the widget is in an open route. It returns false for
// the window's own content and for a route that is already leaving.
bool UnifiedOverlay::closeRouteOf(Gtk::Widget& inside, std::optional<std::string> value) {
  Gtk::Widget* child = &inside;
  for (auto* parent = inside.get_parent(); parent != nullptr; child = parent, parent = parent->get_parent()) {
    auto* overlay = dynamic_cast<UnifiedOverlay*>(parent);
    if (overlay == nullptr) continue;
    for (auto& route : overlay->routes_) {
      if (&route->layer == child) {
        overlay->closeRoute(route.get(), std::move(value));
        return true;
      }
    }
    return false;
  }
  return false;
}

UnifiedOverlay* overlayAbove(Gtk::Widget& from) {
  for (auto* at = from.get_parent(); at; at = at->get_parent()) {
    if (auto* overlay = dynamic_cast<UnifiedOverlay*>(at)) return overlay;
  }
  return nullptr;
}

Gtk::Widget* UnifiedOverlay::actionView(OverlayAction action, std::function<AppTheme()> theme) {
  Gtk::Button* button = nullptr;
  if (action.cancel) {
    button = Gtk::make_managed<Gtk::Button>(action.label);
    button->set_relief(Gtk::RELIEF_NONE);
    button->get_style_context()->add_class("overlay-cancel");
  } else {
    button = Gtk::make_managed<AppActionButton>(action.label, action.style, std::move(theme));
  }
  button->set_can_focus(true);
  std::optional<std::string> value;
  // A cancel button carries no value, so its caller gets the same answer as from a tap on the
  // barrier.
  if (!action.cancel) value = action.value;
  button->signal_clicked().connect([button, value, onPressed = std::move(action.onPressed)] {
    // A handler of its own replaces the closing, so the route stays open unless that handler
    // closes it.
    if (onPressed) {
      onPressed();
    } else {
      closeRouteOf(*button, value);
    }
  });
  return button;
}

std::vector<Gtk::Widget*> UnifiedOverlay::confirmActions(const AppLocalizations& texts,
                                                         std::function<AppTheme()> theme, std::string confirmLabel,
                                                         std::optional<std::string> cancelLabel,
                                                         bool isDestructive) {
  std::vector<Gtk::Widget*> views;
  // The namespace is spelled out because this member has the same name and would hide the free
  // function.
  for (auto& action : vessa::confirmActions(texts, std::move(confirmLabel), std::move(cancelLabel), isDestructive)) {
    views.push_back(actionView(std::move(action), theme));
  }
  return views;
}

Gtk::Widget* UnifiedOverlay::cancelAction(const AppLocalizations& texts, std::function<AppTheme()> theme,
                                          std::optional<std::string> label, std::function<void()> onPressed) {
  return actionView(vessa::cancelAction(texts, std::move(label), std::move(onPressed)), std::move(theme));
}

void UnifiedOverlay::closeTop(std::optional<std::string> value) {
  if (!routes_.empty()) closeRoute(routes_.back().get(), std::move(value));
}

void UnifiedOverlay::closeAll() {
  while (!routes_.empty()) closeTop();
}

// Closes the topmost route and those of the same kind directly below it. With a sheet under two
// dialogs, one tap closes both dialogs and leaves the sheet. The kind is read once, as the top
// changes with each close.
void UnifiedOverlay::tapBarrier() {
  if (routes_.empty()) return;
  const auto kind = routes_.back()->kind;
  while (!routes_.empty() && routes_.back()->kind == kind) closeTop();
}

// Handles Escape and Tab for the topmost route and returns false for other keys, which then go on
// to the window. With no route open every key passes.
bool UnifiedOverlay::onKey(GdkEventKey* event) {
  if (routes_.empty()) return false;
  auto& top = *routes_.back();
  if (event->keyval == GDK_KEY_Escape) {
    if (top.onBack && top.onBack()) return true;
    // Escape closes the route even if its barrier does not answer taps.
    closeTop();
    return true;
  }
  if (const auto direction = tabDirectionOf(*event)) {
    // The focus goes round the panel and the route's bar.
    cycleFocusWithin(top.stack, *direction);
    return true;
  }
  return false;
}

namespace {

// Cairo hands over the image in pieces, so each one is added at the end.
cairo_status_t appendPng(void* closure, const unsigned char* data, unsigned int length) {
  auto* bytes = static_cast<std::vector<std::uint8_t>*>(closure);
  bytes->insert(bytes->end(), data, data + length);
  return CAIRO_STATUS_SUCCESS;
}

// The widget as drawn, at the window's scale, as PNG bytes; none when it has
// no size.
std::vector<std::uint8_t> renderPng(Gtk::Widget& widget) {
  const int scale = std::max(1, widget.get_scale_factor());
  const int width = widget.get_allocated_width(), height = widget.get_allocated_height();
  if (width <= 1 || height <= 1) return {};
  // Made in device pixels while the widget still draws in its own units: 200 by 100 at a factor of
  // 2 becomes 400 by 200.
  const CairoSurfacePtr surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width * scale, height * scale));
  cairo_surface_set_device_scale(surface.get(), scale, scale);
  {
    // The context ends with this block, so drawing is finished before the surface is written out.
    const CairoPtr cr(cairo_create(surface.get()));
    gtk_widget_draw(widget.gobj(), cr.get());
  }
  std::vector<std::uint8_t> bytes;
  cairo_surface_write_to_png_stream(surface.get(), appendPng, &bytes);
  return bytes;
}

}  // namespace

// Takes its strings by value, because it outlives the call that starts it. The overlay may go
// during either wait, so the weak reference is tested after each one before the overlay or its
// slot is used.
Task<void> copyWidgetScreenshot(UnifiedOverlay& overlay, std::string captureKey, engine::BinaryMessenger& messenger,
                                std::string copiedText, std::string failedText) {
  auto weak = overlay.weakRef();
  auto& slot = overlay.slot();
  // What is painted once the frame under way ends. The desktop plays no
  // click sound of its own for this.
  co_await nextFrameEnd(overlay);
  if (!weak) co_return;
  // Looked up after the wait, since the route may have closed during the frame.
  auto* panel = overlay.panelWithCaptureKey(captureKey);
  if (panel == nullptr) co_return;
  auto bytes = renderPng(*panel);
  if (bytes.empty()) co_return;
  bool copied = true;
  try {
    co_await writeClipboardImageToPlatform(messenger, std::move(bytes));
  } catch (const std::exception& error) {
    logFailure("copyWidgetScreenshot", "copy failed", error.what());
    // Noted rather than reported here, so success and failure both pass the check that the overlay
    // still exists.
    copied = false;
  }
  if (!weak) co_return;
  if (copied) {
    AppSnackBars::showSuccess(slot, std::move(copiedText));
  } else {
    AppSnackBars::showError(slot, std::move(failedText));
  }
}

// Shared between the context and its waiting coroutines, which can resume after the context has
// gone. open counts the overlays still waited for.
struct UnifiedOverlayContext::State {
  UnifiedOverlay* overlay = nullptr;
  bool mounted = true;
  int open = 0;
};

UnifiedOverlayContext::UnifiedOverlayContext(UnifiedOverlay& overlay) : state_(std::make_shared<State>()) {
  state_->overlay = &overlay;
}

UnifiedOverlayContext::~UnifiedOverlayContext() { unmount(); }

void UnifiedOverlayContext::unmount() {
  // Makes a second call harmless, such as the destructor's after an explicit unmount.
  if (!state_->mounted) return;
  state_->mounted = false;
  // Closing answers each waiting caller with no value.
  if (state_->open > 0) state_->overlay->closeAll();
}

bool UnifiedOverlayContext::mounted() const { return state_->mounted; }

Task<OverlayResult> UnifiedOverlayContext::showOverlay(OverlayRequest request) {
  if (!state_->mounted) co_return OverlayResult{};
  OverlayOptions options;
  options.title = request.title;
  options.description = request.description;
  options.asDialog = request.asDialog;
  options.barrierDismissible = request.barrierDismissible;
  options.actionsAlignment = request.actionsAlignment;
  for (auto& action : request.actions) {
    options.actions.push_back(UnifiedOverlay::actionView(std::move(action), state_->overlay->theme()));
  }
  Gtk::CheckButton* checkbox = nullptr;
  if (request.checkboxLabel) {
    checkbox = Gtk::make_managed<Gtk::CheckButton>(*request.checkboxLabel);
    options.content = checkbox;
  }
  // The check box goes with the route; its state is read as it closes.
  auto ticked = std::make_shared<bool>(false);
  if (checkbox != nullptr) checkbox->signal_toggled().connect([checkbox, ticked] { *ticked = checkbox->get_active(); });
  // Held in the coroutine's frame, as this context may be destroyed during the wait and state_
  // with it.
  auto state = state_;
  ++state->open;
  auto value = co_await state->overlay->show(std::move(options));
  --state->open;
  // Without a choice the value is empty, but the tick is still reported.
  co_return OverlayResult{value, *ticked};
}

}  // namespace vessa::ui
