/*
 * Lays out a remote display session: the picture in a canvas, layers over it, and one control dock
 * that moves between a strip, a floating pill and the keyboard bar. The first setInputs with a
 * connection creates the model and the parts; later calls pass inputs on, and refresh brings the
 * parts in line with the model. Session listeners rebuild the video and gesture layer when the
 * texture or size changes. Sizes flow back to the session once a frame is done, and window
 * visibility reaches the model as a lifecycle state. Callbacks can run before the model exists, so
 * they check for it.
 */
#include "ui/virtual_display/virtual_display_screen.h"

#include <gdkmm/frameclock.h>
#include <glibmm/main.h>
#include <gtkmm/window.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include "core/async/task.h"
#include "l10n/gen/app_localizations.h"
#include "services/connection/host_connection.h"
#include "state/app_core/app_textures.h"
#include "state/desktop_presence/desktop_window_visible.h"
#include "state/kit/kit_paint.h"
#include "state/kit/overlays/snack_bars.h"
#include "state/virtual_display/display_mac_actions.h"
#include "ui/kit/accessible_id.h"
#include "ui/kit/frame_context.h"
#include "ui/terminal/virtual_keyboard.h"
#include "ui/virtual_display/display_control_dock.h"
#include "ui/virtual_display/display_state_overlay.h"
#include "ui/virtual_display/display_video_gestures_view.h"
#include "ui/virtual_display/mac_password_dialog.h"
#include "ui/virtual_display/remote_system_ime_view.h"
#include "ui/virtual_display/vd_video_view.h"

namespace vessa::ui {
namespace {

constexpr int kStripHeight = 36;
constexpr int kBarHeight = 48;
constexpr double kCanvasRadius = 14;
constexpr double kPillRadius = 24;
// The side and bottom margins bound the area the pill moves in. The drag callback and
// positionLayer must subtract the same amounts, or the pill would drift away from the pointer.
constexpr int kPillSideMargin = 16;
constexpr int kPillBottomMargin = 32;
constexpr int kPillInset = 12;
// In microseconds, the unit of the frame clock: 200'000 is 0.2 seconds.
constexpr double kSurfaceChangeUs = 200'000;

void named(Gtk::Widget& widget, const std::string& key) {
  widget.set_name(key);
  setAccessibleId(widget, key);
}

// A GTK widget can have one parent at a time, so it must leave the old one before it is added
// elsewhere.
void detach(Gtk::Widget& widget) {
  if (auto* parent = widget.get_parent()) parent->remove(widget);
}

}  // namespace

DisplayDragArea::DisplayDragArea(std::function<void(double, double)> dragged, std::function<void()> released)
    : dragged_(std::move(dragged)), released_(std::move(released)) {
  // The event window takes input but draws nothing, so what lies behind the area stays visible.
  set_visible_window(false);
  add_events(Gdk::BUTTON_PRESS_MASK | Gdk::BUTTON_RELEASE_MASK | Gdk::BUTTON1_MOTION_MASK);
}

// Starts a drag on a plain primary press; the extra event GDK sends for a double click is passed
// on. Positions are root coordinates because the area may move with the drag, which would distort
// coordinates measured from the widget.
bool DisplayDragArea::on_button_press_event(GdkEventButton* event) {
  if (event->button != GDK_BUTTON_PRIMARY || event->type != GDK_BUTTON_PRESS) return false;
  last_ = std::pair{event->x_root, event->y_root};
  return true;
}

// Reports steps, not the distance from the start: root x going 100, 104, 110 yields 4 and then 6.
// Without a press taken here there is no drag, and the event passes on.
bool DisplayDragArea::on_motion_notify_event(GdkEventMotion* event) {
  if (!last_) return false;
  const double dx = event->x_root - last_->first;
  const double dy = event->y_root - last_->second;
  last_ = std::pair{event->x_root, event->y_root};
  if ((dx != 0 || dy != 0) && dragged_) dragged_(dx, dy);
  return true;
}

// The pointer may have moved since the last motion event, so that rest is delivered before the end
// is announced. `last_` is cleared before `released_` runs, so the drag is already over for
// whatever the callback does.
bool DisplayDragArea::on_button_release_event(GdkEventButton* event) {
  if (event->button != GDK_BUTTON_PRIMARY || !last_) return false;
  const double dx = event->x_root - last_->first;
  const double dy = event->y_root - last_->second;
  if ((dx != 0 || dy != 0) && dragged_) dragged_(dx, dy);
  last_.reset();
  if (released_) released_();
  return true;
}

VirtualDisplayScreen::VirtualDisplayScreen(FrameContext& context)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 0),
      context_(context),
      pill_([this](double dx, double dy) {
        if (!model_) return;
        // Passes the size of the area the pill can occupy: a 1000 by 700 canvas gives 968 by 668.
        model_->pillDragged(dx, dy, canvas_.get_allocated_width() - 2.0 * kPillSideMargin,
                            canvas_.get_allocated_height() - double(kPillBottomMargin));
      },
            [this] {
              if (model_) model_->pillDragEnded();
            }),
      pillSurface_(Gtk::ORIENTATION_HORIZONTAL, 0),
      strip_(
          [this](double dx, double dy) {
            // The callbacks are looked up on each step, so a drag follows a replacement made by
            // setInputs.
            if (model_ && model_->callbacks().move) model_->callbacks().move(dx, dy);
          },
          [this] {
            if (model_ && model_->callbacks().moveEnded) model_->callbacks().moveEnded();
          }),
      keyboardBar_(Gtk::ORIENTATION_VERTICAL, 0),
      keyboardDockRow_(Gtk::ORIENTATION_HORIZONTAL, 0) {
  set_name("virtual-display-screen");
  setAccessibleId(*this, "display-surface");
  set_app_paintable(true);
  named(canvas_, "display-video-canvas");
  named(strip_, "display-move-bottom");
  named(pill_, "display-fullscreen-controls-move");
  named(pillSurface_, "display-fullscreen-controls-surface");
  named(keyboardDockRow_, "display-fullscreen-keyboard-controls");

  videoArea_.set_visible_window(false);
  // Both steps wait until the frame is done, since changing inputs or sizes during an allocation
  // would disturb the layout pass. The width check keeps a refresh from following every
  // allocation, which could otherwise feed itself.
  videoArea_.signal_size_allocate().connect([this](Gtk::Allocation& allocation) {
    afterFrame([this] { reportViewport(); });
    // The floating controls' chip follows the picture's width.
    if (allocation.get_width() != pictureWidth_) {
      pictureWidth_ = allocation.get_width();
      afterFrame([this] { refresh(); });
    }
  });
  canvas_.add(videoArea_);
  canvas_.signal_draw().connect(
      [this](const Cairo::RefPtr<Cairo::Context>& cr) {
        // Windowed, the picture sits on a black card; in full screen the
        // screen's own background shows around it.
        if (inputs_.fullScreen && fullScreenShare_ >= 1) return false;
        const KitRect card{0, 0, double(canvas_.get_allocated_width()), double(canvas_.get_allocated_height())};
        roundedRectangle(cr->cobj(), card, inputs_.fullScreen ? 0 : kCanvasRadius);
        // The card fades as the surface turns full screen: at a share of 0.25 it is painted with
        // 0.75 opacity.
        cr->set_source_rgba(0, 0, 0, 1 - fullScreenShare_);
        cr->fill_preserve();
        if (inputs_.fullScreen) {
          // fill_preserve leaves the card's outline on the context that the layers draw with next;
          // dropping it keeps it out of their paths.
          cr->begin_new_path();
          return false;
        }
        // GTK draws the layers with this same context after the handler,
        // so they keep to the card's rounded corners.
        cr->clip();
        return false;
      },
      false);
  // GtkOverlay asks this handler where to put each layer. A false answer leaves the layer to GTK's
  // own placement.
  g_signal_connect(canvas_.gobj(), "get-child-position",
                   G_CALLBACK(+[](GtkOverlay*, GtkWidget* child, GdkRectangle* allocation, gpointer self) -> gboolean {
                     return static_cast<VirtualDisplayScreen*>(self)->positionLayer(Glib::wrap(child), *allocation);
                   }),
                   this);

  // Start alignment keeps the input field's box at its 1x1 size in the corner; the default would
  // stretch it over the whole picture.
  imeBox_.set_halign(Gtk::ALIGN_START);
  imeBox_.set_valign(Gtk::ALIGN_START);
  imeBox_.set_size_request(1, 1);

  pillSurface_.set_size_request(-1, kBarHeight);
  pillSurface_.set_app_paintable(true);
  pillSurface_.signal_draw().connect(
      [this](const Cairo::RefPtr<Cairo::Context>& cr) {
        const KitRect surface{0, 0, double(pillSurface_.get_allocated_width()),
                              double(pillSurface_.get_allocated_height())};
        roundedRectangle(cr->cobj(), surface, kPillRadius);
        setSourceArgb(cr->cobj(), context_.theme().colorScheme.secondaryContainer);
        cr->fill();
        return false;
      },
      false);
  pill_.add(pillSurface_);
  // The toggled parts are no-show-all, so show_all() above them leaves them
  // alone; their insides are shown here, once.
  pill_.set_no_show_all(true);
  pillSurface_.show();

  strip_.set_size_request(-1, kStripHeight);
  strip_.set_no_show_all(true);
  keyboardDockRow_.set_size_request(-1, kBarHeight);
  keyboardBar_.pack_start(keyboardDockRow_, Gtk::PACK_SHRINK);
  keyboardBar_.set_no_show_all(true);
  keyboardDockRow_.show();

  pack_start(canvas_, Gtk::PACK_EXPAND_WIDGET);
  pack_start(strip_, Gtk::PACK_SHRINK);
  pack_start(keyboardBar_, Gtk::PACK_SHRINK);
  canvas_.show_all();

  presenceListener_ = desktopWindowVisible().addListener([this] { updateShown(); });
}

// The order matters. Queued steps, the tick, listeners and window signals are cut off first, so
// that nothing calls into parts being torn down; the widgets follow, and the model goes last.
VirtualDisplayScreen::~VirtualDisplayScreen() {
  weak_.invalidate();
  if (surfaceTick_ != 0) remove_tick_callback(surfaceTick_);
  presenceListener_.remove();
  for (auto& connection : toplevelConnections_) connection.disconnect();
  sessionListeners_.clear();
  // Its notices would refresh parts that are going.
  macActions_.reset();
  // The parts hold the session; they go before the model disposes it.
  if (gestures_) gestures_->remove();
  gestures_.reset();
  video_.reset();
  keyboard_.reset();
  dock_.reset();
  stateOverlay_.reset();
  ime_.reset();
  model_.reset();
}

// Runs `step` from the idle loop, unless the screen is gone by then: the destructor invalidates
// the weak reference, and the step is dropped without touching `this`.
void VirtualDisplayScreen::afterFrame(std::function<void()> step) {
  // Below the redraw priority, so the step runs once the frame is painted.
  Glib::signal_idle().connect_once(
      [weak = weak_.weakRef(), step = std::move(step)] {
        if (weak) step();
      },
      Glib::PRIORITY_DEFAULT_IDLE);
}

// May be called repeatedly. Without a connection the first calls store the inputs and build
// nothing, so the call that brings the connection must also bring the callbacks. What changed is
// worked out before `inputs_` is overwritten.
void VirtualDisplayScreen::setInputs(VirtualDisplayScreenInputs inputs, VirtualDisplayScreenCallbacks callbacks) {
  const bool alignmentMoved = !(inputs.controlsAlignment == inputs_.controlsAlignment);
  const bool modeChanged = inputs.fullScreen != inputs_.fullScreen;
  // A copy stays here because the original is moved into the model, while drawing, placement and
  // the animation read `inputs_`.
  inputs_ = inputs;
  if (!model_) {
    if (!inputs_.connection) return;
    auto slot = context_.container.read(snackBarSlotProvider);
    VirtualDisplayScreenDeps deps{
        .container = context_.container,
        .texts = context_.l10n.l10n(),
        .warn = [slot](std::string text) { AppSnackBars::showWarning(*slot, std::move(text)); },
        .confirm = [slot](std::string text) { AppSnackBars::showSuccess(*slot, std::move(text)); },
        .afterFrame = [this](std::function<void()> step) { afterFrame(std::move(step)); },
        .changed = [this] { refresh(); },
        .decoder = nullptr,
        .sessionOptions = {},
    };
    model_ = std::make_unique<VirtualDisplayScreenModel>(std::move(deps), std::move(inputs), std::move(callbacks));
    DisplayMacActionsDeps mac;
    mac.hostId = inputs_.hostId;
    mac.texts = context_.l10n.l10n();
    // The shared texts are captured along with the context, so the reference passed to the dialog
    // stays valid as long as this callback does.
    mac.requestPassword = [&context = context_, texts = mac.texts](MacPasswordPrompt prompt) {
      return requestMacPassword(context.overlay, *texts, context.theme, std::move(prompt));
    };
    mac.warn = [slot](std::string text) { AppSnackBars::showWarning(*slot, std::move(text)); };
    mac.confirm = [slot](std::string text) { AppSnackBars::showSuccess(*slot, std::move(text)); };
    mac.changed = [this] { refresh(); };
    macActions_ = std::make_unique<DisplayMacActions>(std::move(mac));
    // Uses the stored copy, as `inputs` has already been moved from.
    macActions_->watchConnection(context_.container, inputs_.connection);
    // The first look is not a change.
    fullScreenShare_ = inputs_.fullScreen ? 1 : 0;
    build();
  } else {
    model_->setInputs(std::move(inputs), std::move(callbacks));
  }
  refresh();
  // On a first call in full screen the share is already 1, so the animation runs from 1 to 1 and
  // nothing visibly changes.
  if (modeChanged) animateSurface();
  // The pill's place is computed only while the canvas is laid out, so a new alignment needs a
  // resize, not just a redraw.
  if (alignmentMoved || modeChanged) canvas_.queue_resize();
}

// Runs once, right after the model is created. The order of add_overlay is the stacking order:
// state overlay, input field, then the pill on top.
void VirtualDisplayScreen::build() {
  auto session = model_->session();
  auto texts = context_.l10n.l10n();
  stateOverlay_ = std::make_unique<DisplayStateOverlay>(session, context_.theme, texts);
  canvas_.add_overlay(*stateOverlay_);

  RemoteSystemImeViewParams imeParams;
  // Points into the session, so the input view must go before the session does; its callbacks hold
  // the session as well.
  imeParams.textFocus = &session->textFocus;
  imeParams.enabled = !model_->keyboardVisible();
  imeParams.sendText = [session](const std::string& text) { session->sendText(text); };
  imeParams.sendKey = [session](const std::string& key, const std::vector<std::string>& mods) {
    session->sendKey(key, mods);
  };
  // A desktop's keyboard takes no room on screen: the field holding it is no
  // open keyboard, so the frame stays windowed and the pill stays shown.
  imeParams.onVisibilityChanged = [](bool) {};
  ime_ = std::make_unique<RemoteSystemImeView>(std::move(imeParams));
  imeBox_.pack_start(*ime_, Gtk::PACK_SHRINK);
  canvas_.add_overlay(imeBox_);
  // Lets pointer events through to the picture below, so the input field's box takes no clicks.
  canvas_.set_overlay_pass_through(imeBox_, true);
  imeBox_.show_all();

  canvas_.add_overlay(pill_);

  // The dock gets no parent here; the refresh after build places it through placeDock.
  dock_ = std::make_unique<DisplayControlDock>(context_.container, session, context_.theme, texts);
  dock_->set_hexpand(true);
  dock_->show();

  // Texture and size are separate values that can change one after the other. Both lead to the
  // same update, and the direct call below picks up values that were set before the listeners
  // existed.
  sessionListeners_.push_back(session->textureId.addListener([this] { updateVideoLayer(); }));
  sessionListeners_.push_back(session->videoSize.addListener([this] { updateVideoLayer(); }));
  updateVideoLayer();
}

// Brings the parts in line with the model. It runs after new inputs, on notices from the model and
// the Mac actions, and when the picture's width changes, so repeating it without a change must do
// no harm.
void VirtualDisplayScreen::refresh() {
  if (!model_) return;
  const auto parts = model_->parts();
  const auto& inputs = model_->inputs();
  const auto& callbacks = model_->callbacks();
  placeDock();

  DisplayControlDockInputs dock;
  dock.hostId = inputs.hostId;
  dock.hostName = model_->hostName();
  dock.placement = parts.floatingPill  ? DisplayDockPlacement::floatingPill
                   : parts.keyboardBar ? DisplayDockPlacement::keyboardBar
                                       : DisplayDockPlacement::windowedStrip;
  if (parts.floatingPill) {
    // Leaves out the pill's outer margins and inner insets on both sides: a canvas 400 wide leaves
    // 400 - 2 * (16 + 12) = 344, and a very narrow one gives 0.
    dock.availableWidth = std::max(0, canvas_.get_allocated_width() - 2 * (kPillSideMargin + kPillInset));
  }
  dock.fullScreen = inputs.fullScreen;
  dock.theatre = inputs.theatre;
  dock.keyboardVisible = parts.keyboardBar || model_->keyboardVisible();
  dock.twoFingerMode = inputs.twoFingerMode;
  dock.onToggleKeyboard = [this] {
    if (model_) model_->toggleKeyboard();
  };
  dock.onToggleFullScreen = callbacks.toggleFullScreen;
  dock.onToggleTheatre = callbacks.toggleTheatre;
  dock.onClose = callbacks.close;
  dock.onOpenApps = callbacks.openAppsSheet;
  dock.onToggleTwoFingerMode = callbacks.toggleTwoFingerMode;
  dock.quickAccessEnabled = inputs.quickAccess;
  dock.coverScreenEnabled = inputs.coverScreen;
  dock.onToggleQuickAccess = callbacks.toggleQuickAccess;
  dock.onToggleCoverScreen = callbacks.toggleCoverScreen;
  // The callback stays empty when a restart is not possible, so the dock has nothing to call.
  // `onUnlock` below is handled the same way.
  if (macActions_ && macActions_->canRestartMac()) {
    dock.onRestartMac = [this] {
      if (macActions_) (void)macActions_->restartMac();
    };
  }
  dock_->setInputs(std::move(dock));

  DisplayStateOverlayInputs overlay;
  overlay.hostName = model_->hostName();
  overlay.onStart = [this] {
    if (model_) model_->startDeferred();
  };
  overlay.fullScreen = inputs.fullScreen;
  overlay.cornerRadius = inputs.fullScreen ? 0 : kCanvasRadius;
  if (macActions_ && macActions_->unlockOffered()) {
    overlay.onUnlock = [this] {
      if (macActions_) (void)macActions_->unlockFileVault();
    };
    overlay.unlocking = macActions_->unlocking();
  }
  stateOverlay_->setInputs(std::move(overlay));

  ime_->setEnabled(parts.imeEnabled);
  // There is no gesture layer without a picture; updateVideoLayer gives a new layer the current
  // mode itself.
  if (gestures_) gestures_->setTwoFingerMode(inputs.twoFingerMode);

  // Built when first needed and then kept; closing the keyboard only hides the bar around it.
  if (parts.keyboardBar && !keyboard_) {
    auto session = model_->session();
    keyboard_ = std::make_unique<VirtualKeyboard>(
        context_, [session](const std::string& text) { session->sendText(text); },
        [session](const std::string& key, const std::vector<std::string>& mods) { session->sendKey(key, mods); });
    named(*keyboard_, "display-keyboard-background");
    keyboard_->set_valign(Gtk::ALIGN_END);
    keyboard_->signal_size_allocate().connect([this](Gtk::Allocation& allocation) {
      // The holder's height only grows: layouts of 240, 280 and 240 leave it at 280, so switching
      // between them does not resize the picture.
      if (allocation.get_height() <= keyboardTallest_) return;
      keyboardTallest_ = allocation.get_height();
      // Not inside the allocation that reported it.
      afterFrame([this] { keyboardHolder_.set_size_request(-1, keyboardTallest_); });
    });
    keyboardHolder_.pack_start(*keyboard_, Gtk::PACK_EXPAND_WIDGET);
    keyboardBar_.pack_start(keyboardHolder_, Gtk::PACK_SHRINK);
    keyboardHolder_.show();
    keyboard_->show_all();
  }
  // Visibility is set directly because these parts are excluded from show_all.
  strip_.set_visible(parts.windowedStrip);
  pill_.set_visible(parts.floatingPill);
  // No redraw of its own: a refresh that changes nothing shown must not
  // repaint the picture; a change of mode animates the surface.
  keyboardBar_.set_visible(parts.keyboardBar);
}

// Moves the one dock into the holder for the current layout and leaves it alone if it is already
// there. `dock_` owns the widget, so it survives the moment without a parent.
void VirtualDisplayScreen::placeDock() {
  const auto parts = model_->parts();
  Gtk::Container* holder = &strip_;
  if (parts.floatingPill) holder = &pillSurface_;
  if (parts.keyboardBar) holder = &keyboardDockRow_;
  if (dock_->get_parent() == holder) return;
  detach(*dock_);
  // The pill's surface and the keyboard row are boxes and pack the dock; the strip is a drag area
  // and takes it as its child.
  if (auto* box = dynamic_cast<Gtk::Box*>(holder)) {
    box->pack_start(*dock_, Gtk::PACK_EXPAND_WIDGET);
  } else {
    holder->add(*dock_);
  }
  // The pill keeps its row at its own width; the strip and the bar centre it.
  dock_->set_hexpand(!parts.floatingPill);
  // The pill's rounded ends stay clear of the buttons, and give the hand a
  // place to drag it by.
  dock_->set_margin_start(parts.floatingPill ? kPillInset : 0);
  dock_->set_margin_end(parts.floatingPill ? kPillInset : 0);
}

// Starts from the share shown now, so turning back halfway does not jump: leaving full screen at
// 0.6 runs from 0.6 to 0. A tick already running is reused, and clearing the start time makes it
// begin again.
void VirtualDisplayScreen::animateSurface() {
  surfaceFrom_ = fullScreenShare_;
  surfaceStartUs_.reset();
  canvas_.queue_draw();
  queue_draw();
  if (surfaceTick_ != 0) return;
  surfaceTick_ = add_tick_callback([this](const Glib::RefPtr<Gdk::FrameClock>& clock) {
    const gint64 now = clock->get_frame_time();
    // Time counts from the first tick, not from the request, so a late frame does not swallow the
    // start of the animation.
    if (!surfaceStartUs_) surfaceStartUs_ = now;
    const double target = inputs_.fullScreen ? 1 : 0;
    const double progress = std::clamp(double(now - *surfaceStartUs_) / kSurfaceChangeUs, 0.0, 1.0);
    // Fast at first and slow at the end: after 100 ms progress is 0.5 and the eased value 0.5 *
    // 1.5 = 0.75.
    const double eased = progress * (2 - progress);
    fullScreenShare_ = surfaceFrom_ + (target - surfaceFrom_) * eased;
    canvas_.queue_draw();
    queue_draw();
    if (progress < 1) return true;
    fullScreenShare_ = target;
    // Returning false removes the tick. The id is cleared with it, so the next animation adds a
    // new one and the destructor does not remove one that is gone.
    surfaceTick_ = 0;
    return false;
  });
}

// Builds, replaces or drops the picture to match the session. It needs a texture and a size above
// zero in both directions, which also keeps the aspect ratio below from dividing by zero.
void VirtualDisplayScreen::updateVideoLayer() {
  if (!model_) return;
  const auto& session = *model_->session();
  const auto texture = session.textureId.value();
  const auto size = session.videoSize.value();
  const bool shown = texture && size && size->w > 0 && size->h > 0;
  // Nothing changed, so the gesture layer stays; rebuilding it would cut off a gesture under way.
  if (shown && gestures_ && layerSize_ == size && layerTexture_ == texture) return;
  if (gestures_) {
    // The video widget leaves the gesture layer before the layer is destroyed, so it can be placed
    // in the next one.
    gestures_->remove();
    videoArea_.remove();
    gestures_.reset();
  }
  layerSize_.reset();
  layerTexture_.reset();
  if (!shown) {
    video_.reset();
    return;
  }
  // A new size with the same texture keeps the video widget, and with it the last frame it copied.
  if (!video_ || video_->textureId() != *texture) {
    video_ = std::make_unique<VdVideoView>(*context_.container.read(appTexturesProvider), *texture);
  }
  // The gesture callbacks hold the session themselves, so they need no check of the model.
  auto shared = model_->session();
  DisplayVideoGesturesParams params;
  params.sendInput = [shared](const std::string& kind, double x, double y, std::int64_t n) {
    shared->sendInput(kind, x, y, n);
  };
  params.sendScroll = [shared](double x, double y, double dx, double dy, bool finish) {
    shared->sendScroll(x, y, dx, dy, finish);
  };
  params.remoteWidth = double(size->w);
  params.remoteHeight = double(size->h);
  params.aspectRatio = double(size->w) / double(size->h);
  params.twoFingerMode = model_->inputs().twoFingerMode;
  params.onPointerDown = [this] {
    if (ime_) ime_->takeKeyboard();
  };
  gestures_ = std::make_unique<DisplayVideoGesturesView>(std::move(params), *video_);
  gestures_->setOnTransformChanged([this](const ViewportTransform& transform) { transformChanged(transform); });
  video_->set_name("display-video-surface");
  videoArea_.add(*gestures_);
  gestures_->show_all();
  layerSize_ = size;
  layerTexture_ = texture;
}

// Converts the layer's zoom into the video widget's own coordinates. With content.left 100, scale
// 2 and translateX -50, the layer puts the picture's left edge at 2 * 100 - 50 = 150. The local
// shift is -50 + 200 - 100 = 50, and the picture's own offset of 100 plus 50 gives the same 150.
void VirtualDisplayScreen::transformChanged(const ViewportTransform& transform) {
  if (!video_ || !gestures_) return;
  // The zoom is in the gesture layer's coordinates; the picture sits at the
  // content rectangle's corner inside it.
  const auto content = gestures_->contentRect();
  ViewportTransform local = transform;
  local.translateX = transform.translateX + content.left * transform.scaleX - content.left;
  local.translateY = transform.translateY + content.top * transform.scaleY - content.top;
  video_->setTransform(local);
}

// Tells the session the picture area in device pixels: 800 by 500 at scale factor 2 is reported as
// 1600 by 1000. Sizes of 1 or less, as before a real layout, are ignored, and a repeated size is
// not sent again.
void VirtualDisplayScreen::reportViewport() {
  if (!model_) return;
  const int scale = std::max(1, videoArea_.get_scale_factor());
  const std::pair<int, int> size{videoArea_.get_allocated_width() * scale, videoArea_.get_allocated_height() * scale};
  if (size.first <= 1 || size.second <= 1 || viewport_ == size) return;
  viewport_ = size;
  model_->session()->updateViewport(size.first, size.second);
}

// Places the pill and leaves the other layers to GTK. The alignment runs from -1 to 1 along the
// free space: on a canvas 432 wide the area is 400, so a pill of 200 sits at x 16 for -1, 116 for
// 0 and 216 for 1. Vertically, 1 leaves the bottom margin free. The pill is cut to the area, so
// the free space cannot be negative.
bool VirtualDisplayScreen::positionLayer(Gtk::Widget* child, GdkRectangle& allocation) {
  if (child != &pill_) return false;
  int minimum = 0;
  int width = 0;
  int height = 0;
  pill_.get_preferred_width(minimum, width);
  pill_.get_preferred_height(minimum, height);
  const int areaWidth = std::max(0, canvas_.get_allocated_width() - 2 * kPillSideMargin);
  const int areaHeight = std::max(0, canvas_.get_allocated_height() - kPillBottomMargin);
  width = std::min(width, areaWidth);
  height = std::min(height, areaHeight);
  const auto alignment = inputs_.controlsAlignment;
  allocation.x = kPillSideMargin + int(std::lround((areaWidth - width) * (std::clamp(alignment.x, -1.0, 1.0) + 1) / 2));
  allocation.y = int(std::lround((areaHeight - height) * (std::clamp(alignment.y, -1.0, 1.0) + 1) / 2));
  allocation.width = width;
  allocation.height = height;
  return true;
}

// Paints the full screen background before the base class draws the children, so it lies under
// them. Its opacity follows the same share that fades the canvas card out.
bool VirtualDisplayScreen::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  if (fullScreenShare_ > 0) {
    setSourceArgb(cr->cobj(), context_.theme().colorScheme.secondaryContainer, fullScreenShare_);
    cr->paint();
  }
  return Gtk::Box::on_draw(cr);
}

// The screen can be moved to another window, so the window signals are connected afresh whenever
// its ancestors change.
void VirtualDisplayScreen::on_hierarchy_changed(Gtk::Widget* previousToplevel) {
  Gtk::Box::on_hierarchy_changed(previousToplevel);
  followToplevel();
}

// Drops the old window's connections first, so a former window can no longer change the state.
// Outside a window, get_toplevel returns just the topmost widget, hence the check before
// connecting.
void VirtualDisplayScreen::followToplevel() {
  for (auto& connection : toplevelConnections_) connection.disconnect();
  toplevelConnections_.clear();
  auto* window = dynamic_cast<Gtk::Window*>(get_toplevel());
  if (window == nullptr || !window->get_is_toplevel()) return;
  toplevelConnections_.push_back(window->signal_map().connect([this] {
    toplevelMapped_ = true;
    updateShown();
  }));
  toplevelConnections_.push_back(window->signal_unmap().connect([this] {
    toplevelMapped_ = false;
    updateShown();
  }));
  toplevelConnections_.push_back(window->signal_window_state_event().connect(
      [this](GdkEventWindowState* event) {
        toplevelIconified_ = (event->new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0;
        updateShown();
        // Only observes the event; returning false lets the window handle it as usual.
        return false;
      },
      false));
}

void VirtualDisplayScreen::updateShown() {
  // The window's visibility stands in for the application's lifecycle:
  // iconified or hidden to the tray pauses the stream, shown resumes it.
  const bool hidden = !toplevelMapped_ || toplevelIconified_ || !desktopWindowVisible().value();
  // Several signals can report the same change, as when a window is unmapped and its presence
  // value changes too. The model is told once for each real switch between hidden and shown.
  if (hidden == hidden_) return;
  hidden_ = hidden;
  if (model_) model_->lifecycleChanged(hidden ? AppLifecycleState::hidden : AppLifecycleState::resumed);
}

}  // namespace vessa::ui
