/*
 * Floats a remote display above the content as a window that can be moved and resized. The model
 * owns the state and calls refresh() on a change, which creates or drops the screen, lays out the
 * parts and then tells the listener. Drags run the other way: a handle reports steps in the
 * overlay's coordinates and the model turns them into new state. One layer, opacity_, holds
 * shadow, frame, screen and handles, so they move and fade together. GTK asks positionWindow()
 * where that layer goes.
 */
#include "ui/display_window/display_window_overlay.h"

#include <glibmm/main.h>

#include "core/async/task.h"

#include <cmath>
#include <utility>

#include "l10n/gen/app_localizations.h"
#include "state/display_window/display_window_painter.h"
#include "state/kit/overlays/snack_bars.h"
#include "ui/ui_scale/safe_area_frame.h"
#include "ui/kit/overlays/unified_overlay.h"
#include "ui/virtual_display/virtual_display_screen.h"

namespace vessa::ui {
namespace {

// Room around the window for its shadow.
constexpr int kShadowMargin = static_cast<int>(kDisplayShadowBlur);
constexpr int kEdge = static_cast<int>(kDisplayFrame);
constexpr int kBottomCornerWidth = 16;

// Rounds to the nearest whole pixel with halves away from zero: 2.5 gives 3 and -2.5 gives -3.
int px(double value) { return static_cast<int>(std::lround(value)); }

}  // namespace

// Keeps a plain reference to the widget that drags are measured against, so that widget must
// outlive the handle; here it is the overlay that owns the handles.
DisplayHandle::DisplayHandle(std::string name, std::string cursor, Gtk::Widget& reference,
                             std::function<void(double, double)> dragged, std::function<void()> released)
    : cursor_(std::move(cursor)), reference_(reference), dragged_(std::move(dragged)), released_(std::move(released)) {
  set_name(name);
  set_visible_window(false);
  // The motion mask reports movement only while the primary button is held, so hovering costs no
  // events.
  add_events(Gdk::BUTTON_PRESS_MASK | Gdk::BUTTON_RELEASE_MASK | Gdk::BUTTON1_MOTION_MASK);
}

void DisplayHandle::on_realize() {
  Gtk::EventBox::on_realize();
  auto display = get_display();
  auto cursor = Gdk::Cursor::create(display, cursor_);
  if (auto window = get_window(); window && cursor) {
    // Without a visible window the event box's input window is a child of
    // the parent's; the cursor belongs on that one.
    for (auto& child : window->get_children()) {
      gpointer owner = nullptr;
      gdk_window_get_user_data(child->gobj(), &owner);
      if (owner == gobj()) child->set_cursor(cursor);
    }
  }
}

// Points are taken in the reference widget because the handle itself moves with the window during
// a drag; measured against the handle, the movement would partly cancel itself out. Empty when the
// two widgets share no common ancestor or are not realized.
std::optional<std::pair<double, double>> DisplayHandle::inReference(double x, double y) {
  int rx = 0;
  int ry = 0;
  if (!translate_coordinates(reference_, px(x), px(y), rx, ry)) return std::nullopt;
  // The fraction the integer translation drops.
  return std::pair<double, double>{rx + (x - std::floor(x)), ry + (y - std::floor(y))};
}

bool DisplayHandle::on_button_press_event(GdkEventButton* event) {
  // A double click sends an extra event of another type, which is turned away here so that it does
  // not start the drag anew.
  if (event->button != GDK_BUTTON_PRIMARY || event->type != GDK_BUTTON_PRESS) return false;
  last_ = inReference(event->x, event->y);
  return true;
}

bool DisplayHandle::on_motion_notify_event(GdkEventMotion* event) {
  // No last point means no drag has begun on this handle, so the event is left to others.
  if (!last_) return false;
  auto now = inReference(event->x, event->y);
  if (!now) return true;
  // Steps count from the previous event and not from the press: pointer positions 100, 103 and 107
  // report 3 and then 4. The receiver has to add them up.
  const double dx = now->first - last_->first;
  const double dy = now->second - last_->second;
  last_ = now;
  if ((dx != 0 || dy != 0) && dragged_) dragged_(dx, dy);
  return true;
}

bool DisplayHandle::on_button_release_event(GdkEventButton* event) {
  if (event->button != GDK_BUTTON_PRIMARY || !last_) return false;
  // The way since the last motion event is delivered before the release, so the end of the drag is
  // judged at the final position.
  if (auto now = inReference(event->x, event->y)) {
    const double dx = now->first - last_->first;
    const double dy = now->second - last_->second;
    if ((dx != 0 || dy != 0) && dragged_) dragged_(dx, dy);
  }
  // Cleared before the callback, so the drag is already over when released_ runs.
  last_.reset();
  if (released_) released_();
  return true;
}

DisplayWindowOverlay::DisplayWindowOverlay(FrameContext& context,
                                           std::function<std::optional<DisplayRect>()> detailArea,
                                           std::function<Future<bool>()> authenticateLocal)
    : context_(context), container_(context.container), detailArea_(std::move(detailArea)) {
  model_ = std::make_unique<DisplayWindow>(DisplayWindowDeps{
      .container = context_.container,
      .authenticateLocal = std::move(authenticateLocal),
      .verificationFailed =
          [this] {
            AppSnackBars::showWarning(context_.overlay.slot(),
                                      std::string(context_.l10n.l10n()->shellCouldNotVerifyTry()));
          },
      .changed = [this] { refresh(); },
  });

  // Lets other parts of the app open a display through the shared handler without knowing this
  // view. Both callbacks capture this view, so the destructor takes the registration back.
  launchHandler_ = container_.read(displayAppLaunchHandlerProvider)
                       ->set({.floatingDisplayOpen = [this] { return model_->state().open(); },
                              .openApp =
                                  [this](const std::string& hostId, const std::string& appName) {
                                    spawn(model_->openForApp(hostId, appName, std::nullopt), "open an app's display");
                                  }});

  opacity_.set_name("display-dismiss-opacity");
  shadow_.set_name("display-frame-shadow");
  frame_.set_name("display-frosted-frame");
  shadow_.signal_draw().connect([this](const Cairo::RefPtr<Cairo::Context>& cr) {
    // The shadow's area is larger than the window by the margin on each side, so the window starts
    // at the margin in its coordinates, while the frame below starts at zero. Both read layout_,
    // which place() must have filled.
    const KitRect window{kShadowMargin, kShadowMargin, layout_.window.width, layout_.window.height};
    paintDisplayWindowShadow(cr->cobj(), window, context_.theme());
    return false;
  });
  frame_.signal_draw().connect([this](const Cairo::RefPtr<Cairo::Context>& cr) {
    paintDisplayWindowFrame(cr->cobj(), {0, 0, layout_.window.width, layout_.window.height}, context_.theme());
    return false;
  });
  // Painted into the layer's own window: windows of their own would be
  // raised over the dock's buttons each time the chrome is shown again,
  // and would swallow their clicks.
  gtk_widget_set_has_window(GTK_WIDGET(shadow_.gobj()), FALSE);
  gtk_widget_set_has_window(GTK_WIDGET(frame_.gobj()), FALSE);
  opacity_.put(shadow_, 0, 0);
  opacity_.put(frame_, kShadowMargin, kShadowMargin);

  // The area is measured anew at every step, so a drag follows changes of the overlay's size and
  // insets.
  auto moved = [this](double dx, double dy) { model_->move(area(), dx, dy); };
  auto moveEnded = [this] { model_->endMove(area()); };
  // The order is fixed: place() finds the top, left and right strips by index.
  const char* moveNames[] = {"display-move-top", "display-move-left", "display-move-right"};
  for (std::size_t i = 0; i < moveHandles_.size(); ++i) {
    moveHandles_[i] = std::make_unique<DisplayHandle>(moveNames[i], "move", *this, moved, moveEnded);
  }
  // The order matches the indices in place(), as with the move handles.
  const std::pair<const char*, DisplayCorner> corners[] = {
      {"top-left", DisplayCorner::topLeft},
      {"top-right", DisplayCorner::topRight},
      {"bottom-left", DisplayCorner::bottomLeft},
      {"bottom-right", DisplayCorner::bottomRight},
  };
  for (std::size_t i = 0; i < cornerHandles_.size(); ++i) {
    const auto [name, corner] = corners[i];
    // Top left and bottom right lie on the falling diagonal and share one cursor; the other two
    // corners take the rising one.
    const bool falling = corner == DisplayCorner::topLeft || corner == DisplayCorner::bottomRight;
    cornerHandles_[i] = std::make_unique<DisplayHandle>(
        std::string("display-resize-") + name, falling ? "nwse-resize" : "nesw-resize", *this,
        [this, corner](double dx, double dy) { model_->resize(area(), corner, dx, dy); },
        [this] { model_->endResize(); });
  }

  // Keeps a show_all on the overlay from uncovering a closed window; refresh() alone decides when
  // the layer is visible.
  opacity_.set_no_show_all(true);
  add_overlay(opacity_);
  // gtkmm hands its slot a copy of the rectangle, so the answer would be
  // lost; the C signal writes into GTK's own.
  g_signal_connect(gobj(), "get-child-position",
                   G_CALLBACK(+[](GtkOverlay*, GtkWidget* child, GdkRectangle* allocation, gpointer self) -> gboolean {
                     return static_cast<DisplayWindowOverlay*>(self)->positionWindow(Glib::wrap(child), *allocation);
                   }),
                   this);
}

DisplayWindowOverlay::~DisplayWindowOverlay() {
  // Comes first, so an idle call still queued by on_size_allocate finds no view and does nothing.
  weak_.invalidate();
  container_.read(displayAppLaunchHandlerProvider)->clear(launchHandler_);
  // The model's callbacks reach this view; it goes first.
  model_.reset();
}

// The model and the layout both work from this snapshot. The detail area stays unset when no
// source for it was given, and only the left and right insets are passed on.
DisplayArea DisplayWindowOverlay::area() const {
  DisplayArea area;
  area.width = get_allocated_width();
  area.height = get_allocated_height();
  const auto insets = SafeAreaFrame::insetsOf(*this);
  area.safe.left = insets.left;
  area.safe.right = insets.right;
  if (detailArea_) area.detailArea = detailArea_();
  return area;
}

Gtk::Widget* DisplayWindowOverlay::window() { return model_ && model_->state().open() ? &opacity_ : nullptr; }

// updateScreen() must run before place(), which moves the screen and needs it to exist while the
// window is open. The listener comes last and so sees the finished layout.
void DisplayWindowOverlay::refresh() {
  opacity_.set_visible(model_->state().open());
  updateScreen();
  place();
  if (onChanged_) onChanged_();
}

void DisplayWindowOverlay::updateScreen() {
  const auto& state = model_->state();
  if (!state.open()) {
    // Taken out of the layer before it is destroyed, so the container is done with the child
    // first.
    if (screen_) opacity_.remove(*screen_);
    screen_.reset();
    return;
  }
  // A screen belongs to one host: another host gets a new one, while the same host keeps its
  // screen and only receives fresh inputs below.
  if (!screen_ || screen_->inputs().hostId != *state.hostId) {
    if (screen_) opacity_.remove(*screen_);
    screen_ = std::make_unique<VirtualDisplayScreen>(context_);
    opacity_.put(*screen_, kShadowMargin + kEdge, kShadowMargin + kEdge);
    // The handles stay above the screen.
    for (auto& handle : moveHandles_) {
      // On the first pass the handles have no parent yet; on later ones they must leave the layer
      // before they can be put in again.
      if (handle->get_parent() != nullptr) opacity_.remove(*handle);
      opacity_.put(*handle, 0, 0);
    }
    for (auto& handle : cornerHandles_) {
      if (handle->get_parent() != nullptr) opacity_.remove(*handle);
      opacity_.put(*handle, 0, 0);
    }
    screen_->show();
  }
  VirtualDisplayScreenInputs inputs;
  inputs.hostId = *state.hostId;
  inputs.connection = model_->connection();
  inputs.startDeferred = state.startDeferred;
  inputs.fullScreen = state.fullScreen;
  inputs.theatre = state.theatre;
  inputs.twoFingerMode = state.twoFingerMode;
  inputs.quickAccess = state.quickAccess;
  inputs.coverScreen = state.coverScreen;
  inputs.controlsAlignment = state.controlsAlignment;
  // Set only with quick access on; otherwise the screen receives an empty function.
  if (state.quickAccess) inputs.startConfirmation = [this] { return model_->confirmStartDeferred().start(); };
  VirtualDisplayScreenCallbacks callbacks;
  callbacks.aspectReported = [this](double aspect) { model_->aspectReported(aspect); };
  callbacks.toggleFullScreen = [this] { model_->toggleFullScreen(); };
  callbacks.toggleTheatre = [this] { model_->toggleTheatre(); };
  callbacks.toggleTwoFingerMode = [this] { model_->toggleTwoFingerMode(); };
  callbacks.toggleQuickAccess = [this] { model_->toggleQuickAccess(); };
  callbacks.toggleCoverScreen = [this] { model_->toggleCoverScreen(); };
  callbacks.coverScreenForcedOff = [this] { model_->forceCoverScreenOff(); };
  callbacks.remoteStatesSynced = [this](bool quick, bool cover) { model_->remoteStatesSynced(quick, cover); };
  callbacks.close = [this] { model_->close(); };
  callbacks.move = [this](double dx, double dy) { model_->move(area(), dx, dy); };
  callbacks.moveEnded = [this] { model_->endMove(area()); };
  callbacks.keyboardVisibility = [this](bool visible) { model_->keyboardVisibility(visible); };
  callbacks.controlsAlignmentChanged = [this](DisplayControlsAlignment alignment) {
    model_->controlsAlignmentChanged(alignment);
  };
  callbacks.persist = [this] { model_->persist(); };
  // The host is copied into the callback, so it opens the sheet for the host this screen was given
  // and not for whichever one the state names later.
  callbacks.openAppsSheet = [this, hostId = *state.hostId] {
    if (openAppsSheet_) openAppsSheet_(hostId);
  };
  screen_->setInputs(std::move(inputs), std::move(callbacks));
}

void DisplayWindowOverlay::place() {
  const auto& state = model_->state();
  if (!state.open()) return;
  // Stored because the draw handlers paint from it after this method has returned.
  layout_ = layoutDisplayWindow(state, area());
  const bool chrome = !layout_.fullScreen;
  shadow_.set_visible(chrome);
  frame_.set_visible(chrome);
  for (auto& handle : moveHandles_) handle->set_visible(chrome);
  for (auto& handle : cornerHandles_) handle->set_visible(chrome);
  if (layout_.fullScreen) {
    // In full screen the layer has no shadow margin or frame, so the picture starts at its origin.
    opacity_.move(*screen_, 0, 0);
    screen_->set_size_request(px(layout_.window.width), px(layout_.window.height));
  } else {
    const int w = px(layout_.window.width);
    const int h = px(layout_.window.height);
    const int m = kShadowMargin;
    // The margin is added twice, once for each side, matching the size positionWindow() gives the
    // layer.
    shadow_.set_size_request(w + 2 * m, h + 2 * m);
    frame_.set_size_request(w, h);
    opacity_.move(*screen_, m + kEdge, m + kEdge);
    // The dock strip goes under the picture unless a keyboard is open.
    const double strip = state.keyboardVisible ? 0 : kDisplayControlBar;
    screen_->set_size_request(px(layout_.videoWidth), px(layout_.videoHeight + strip));
    // Takes positions relative to the window's corner and adds the shadow margin, as the layer
    // starts outside the window.
    const auto put = [&](DisplayHandle& handle, int x, int y, int width, int height) {
      opacity_.move(handle, m + x, m + y);
      handle.set_size_request(width, height);
    };
    // Three strips along the top, left and right edges move the window. The corner handles cover
    // their ends and were put into the layer after them.
    put(*moveHandles_[0], 0, 0, w, kEdge);
    put(*moveHandles_[1], 0, 0, kEdge, h);
    put(*moveHandles_[2], w - kEdge, 0, kEdge, h);
    // The lower corners reach up over the dock strip; with a keyboard open that strip is gone and
    // they shrink to the frame's edge.
    const int cornerHeight = state.keyboardVisible ? kEdge : static_cast<int>(kDisplayControlBar);
    put(*cornerHandles_[0], 0, 0, kEdge, kEdge);
    put(*cornerHandles_[1], w - kEdge, 0, kEdge, kEdge);
    put(*cornerHandles_[2], 0, h - cornerHeight, kBottomCornerWidth, cornerHeight);
    // Aligned to the right and bottom edges: with a window 400 wide and a corner 16 wide it starts
    // at 384.
    put(*cornerHandles_[3], w - kBottomCornerWidth, h - cornerHeight, kBottomCornerWidth, cornerHeight);
    // Both are painted from layout_, so they are redrawn even when their size request stays the
    // same.
    shadow_.queue_draw();
    frame_.queue_draw();
  }
  opacity_.set_opacity(layout_.opacity);
  // A move may change nothing but the window's position, so a new allocation is requested to have
  // positionWindow() asked again.
  opacity_.queue_resize();
}

// Returning false leaves the child to GTK's own placement. The model is checked too, because the
// signal can still arrive after the destructor has released it.
bool DisplayWindowOverlay::positionWindow(Gtk::Widget* child, GdkRectangle& allocation) {
  if (child != &opacity_ || !model_ || !model_->state().open()) return false;
  // Computed afresh instead of read from layout_, which still holds the old size when the overlay
  // has just been resized and place() is waiting in the idle queue.
  const auto layout = layoutDisplayWindow(model_->state(), area());
  if (layout.fullScreen) {
    allocation = {0, 0, px(layout.window.width), px(layout.window.height)};
  } else {
    // Grows the window by the margin on all sides: left 100 and width 400 give a layer from 100
    // minus the margin to 500 plus the margin, so the window itself still appears at 100.
    allocation = {px(layout.window.left) - kShadowMargin, px(layout.window.top) - kShadowMargin,
                  px(layout.window.width) + 2 * kShadowMargin, px(layout.window.height) + 2 * kShadowMargin};
  }
  return true;
}

void DisplayWindowOverlay::on_size_allocate(Gtk::Allocation& allocation) {
  // Compared before the base call, which overwrites the allocated size and would make the two
  // always equal.
  const bool resized = allocation.get_width() != get_allocated_width() ||
                       allocation.get_height() != get_allocated_height();
  Gtk::Overlay::on_size_allocate(allocation);
  if (!resized || !model_->state().open()) return;
  // Children's sizes change after this allocation, not inside it.
  Glib::signal_idle().connect_once([weak = weak_.weakRef()] {
    if (auto* self = weak.get()) self->place();
  });
}

}  // namespace vessa::ui
