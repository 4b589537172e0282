/*
 * Runs the life of one instance in the dock: it builds the pane and the frame around it, fades
 * them in and out, and passes the pane's actions on to the dock's state. The dock pushes state in
 * through update, which derives the look, sets the frame and refreshes the pane. Exits go the
 * other way: leave starts the fade and a timer, and the timer asks the dock to park or close the
 * instance. A parked view can be presented again, so entering resets what the exit left behind.
 */
#include "ui/files/file_dock_instance_view.h"

#include <algorithm>

#include "core/async/event_loop.h"
#include "core/base/log.h"
#include "l10n/gen/app_localizations.h"
#include "state/composer/composer_path_insert.h"
#include "state/kit/overlays/snack_bars.h"
#include "ui/files/dock_chrome.h"
#include "ui/kit/frame_end.h"

namespace vessa::ui {
namespace {

constexpr double kFadeInSeconds = 0.22;
constexpr double kFadeOutSeconds = 0.16;
// Runs beside the fade and not after it: 160 ms matches the 0.16 s above, so change both together
// or the instance goes before or after it has faded.
constexpr Duration kExitDelay = milliseconds(160);

// Nobody waits for these writes, so a failure would otherwise pass unnoticed.
void logIfFailed(Future<void> written, std::string what) {
  written.onCompleteWith([what = std::move(what)](const Future<void>& done) {
    if (done.hasError()) logFailure("files", what + " failed", done.error());
  });
}

// Beside chat is refused without a composer on screen; the user hears why.
Task<void> morphAndTell(Future<bool> morphed, FileDockGeometry target, WeakRef<FileDockInstanceView> view,
                        SnackBarSlot* snackBars, std::string refused) {
  const bool done = co_await std::move(morphed);
  // Only a refused move beside chat is explained. The view is tested after the wait, since it may
  // have been destroyed by then, and the message is dropped in that case.
  if (done || target != FileDockGeometry::stack || !view) co_return;
  AppSnackBars::showInfo(*snackBars, std::move(refused));
}

}  // namespace

FileDockInstanceView::FileDockInstanceView(const Context& context, const FileDockInstance& instance,
                                           const FileDockContentFactory& content)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL), context_(context), instance_(instance) {
  set_name("file-dock-instance-" + std::to_string(instance.serial));
  // Only a root origin has a stored presentation; other instances start outside full screen.
  if (const auto* root = instance_.origin.root()) {
    const auto stored = localFileBrowserPresentationProvider(root->projectId);
    fullscreen_ = fileDockInitialFullscreen(instance_, *context_.container.read(stored));
    // The stored presentation arrives after the first read when the
    // database answers late; this view's own toggles store what it shows.
    storedPresentation_ = context_.container.listen(
        stored, [this](const auto&, const std::shared_ptr<const FileBrowserPresentation>& next) {
          // Storing a toggle can bring the same value back here; stopping on equality keeps that
          // from causing another refresh.
          if (next->fullscreen == fullscreen_) return;
          fullscreen_ = next->fullscreen;
          // Passing the current values means no geometry change and no entering, so this only
          // refreshes the look, the frame and the pane.
          update(instance_, presented_, composerRect_);
        });
  }
  // Built after fullscreen_ is known, because the pane's first inputs include it, and before the
  // frame, which wraps the pane's widget.
  content_ = content(instance_, paneInputs(), paneActions());
  chrome_ = std::make_unique<DockChrome>(content_->widget(), context_.theme, [this] { leave(false); });
  pack_start(*chrome_, Gtk::PACK_EXPAND_WIDGET);
  chrome_->show();
  // Invisible until update presents it and the fade begins.
  set_opacity(0);
}

FileDockInstanceView::~FileDockInstanceView() {
  weak_.invalidate();
  exitTimer_.cancel();
  storedPresentation_.close();
  // The tick callback holds a plain pointer to this view, so it must not outlive it.
  if (fade_ != 0 && gobj() != nullptr) remove_tick_callback(fade_);
  // The frame lets go of the pane before the pane goes.
  if (gobj() != nullptr && chrome_ && chrome_->get_parent() == this) remove(*chrome_);
  chrome_.reset();
  content_.reset();
}

FileDockPaneInputs FileDockInstanceView::paneInputs() const {
  return fileDockPaneInputs(instance_, presented_, exiting_, fullscreen_);
}

FileDockPaneActions FileDockInstanceView::paneActions() {
  const auto weak = weak_.weakRef();
  FileDockPaneActions actions;
  // The actions are made anew on each refresh, so a switch of geometry adds or removes this one.
  if (instance_.geometry == FileDockGeometry::sheet) {
    actions.onToggleFullscreen = [weak](const FileBrowserSeed& seed) {
      if (auto* self = weak.get()) self->toggleFullscreen(seed);
    };
  }
  actions.onToggleGeometry = [weak] {
    if (auto* self = weak.get()) self->toggleGeometry();
  };
  auto park = [weak] {
    if (auto* self = weak.get()) self->leave(false);
  };
  actions.onDismiss = park;
  actions.onMinimize = park;
  actions.onClose = [weak] {
    if (auto* self = weak.get()) self->leave(true);
  };
  if (instance_.geometry == FileDockGeometry::stack) actions.barExtraActions = context_.barExtraActions;
  return actions;
}

void FileDockInstanceView::update(const FileDockInstance& instance, bool presented,
                                  std::optional<KitRect> composerRect) {
  // Both comparisons need the old values, which the assignments below overwrite.
  const bool geometryChanged = instance.geometry != instance_.geometry;
  const bool entering = presented && !presented_;
  instance_ = instance;
  presented_ = presented;
  composerRect_ = composerRect;
  if (geometryChanged && fullscreen_) {
    // Full screen belongs to the sheet it was asked for.
    fullscreen_ = false;
    // Runs after instance_ was replaced, so the new geometry is what gets stored.
    storeFullscreen();
  }
  if (entering) {
    // After an exit the view is still marked as exiting, insensitive and transparent. Entering
    // clears all of that, and cancelling the timer keeps an unfinished exit from parking the
    // instance just presented.
    exitTimer_.cancel();
    exiting_ = false;
    set_sensitive(true);
    if (fade_ != 0) remove_tick_callback(fade_);
    fade_ = 0;
    set_opacity(0);
    // The state is checked again after the frame, since the instance may have been hidden or begun
    // to leave meanwhile.
    afterNextFrame(*this, [weak = weak_.weakRef()] {
      if (auto* self = weak.get(); self != nullptr && self->presented_ && !self->exiting_) {
        self->fadeTo(1, kFadeInSeconds);
      }
    });
  }
  look_ = fileDockInstanceLook(instance_, presented_, composerRect_.has_value(), exiting_);
  chrome_->setPresentation(instance_.geometry, fullscreen_, composerRect_);
  if (look_.parkAfterFrameUnlessComposer) parkUnlessComposerAfterFrame();
  refreshContent();
}

void FileDockInstanceView::refreshContent() { content_->update(paneInputs(), paneActions()); }

void FileDockInstanceView::parkUnlessComposerAfterFrame() {
  afterNextFrame(context_.frameAnchor, [weak = weak_.weakRef()] {
    auto* self = weak.get();
    if (self == nullptr) return;
    auto& container = self->context_.container;
    // Read afresh after the frame: a composer that has appeared by then keeps the instance
    // presented.
    if (container.read(composerContentRectProvider)->value()) return;
    container.read(fileDockProvider.notifier())->parkWithoutComposer(self->instance_.origin);
  });
}

void FileDockInstanceView::fadeTo(double target, double seconds) {
  if (fade_ != 0) remove_tick_callback(fade_);
  // Starting from the current opacity avoids a jump when a fade is interrupted. A fade-out begun
  // at 0.5 has t = 0.25 after 0.04 s, which gives 0.375.
  const double from = get_opacity();
  const auto start = EventLoop::current().clock().monotonicNow();
  fade_ = addLoopClockTick(*this, [this, from, target, seconds, start](MonoTime now) {
    const double t = std::clamp(std::chrono::duration<double>(now - start).count() / seconds, 0.0, 1.0);
    set_opacity(from + (target - from) * t);
    if (t < 1) return true;
    // Returning false ends the callback, so its id is forgotten first and nobody tries to remove
    // it again.
    fade_ = 0;
    return false;
  });
}

void FileDockInstanceView::leave(bool close) {
  // The first exit wins: a close requested while a minimise is fading out is ignored, and the
  // instance is parked.
  if (exiting_) return;
  exiting_ = true;
  // Fading out, it takes no pointer.
  set_sensitive(false);
  look_ = fileDockInstanceLook(instance_, presented_, composerRect_.has_value(), exiting_);
  fadeTo(0, kFadeOutSeconds);
  refreshContent();
  exitTimer_ = Timer::oneShot(kExitDelay, [weak = weak_.weakRef(), close] {
    auto* self = weak.get();
    if (self == nullptr) return;
    auto dock = self->context_.container.read(fileDockProvider.notifier());
    // Copied out of the view, because closing or parking changes the dock's state and may lead to
    // this view being updated or destroyed.
    const FileDockOrigin origin = self->instance_.origin;
    if (close) {
      // The future is a parameter and not a capture, so it lives in the coroutine's frame after
      // the temporary lambda is gone.
      spawn([](Future<void> closed) -> Task<void> { co_await std::move(closed); }(dock->close(origin)),
            "close a file dock instance");
    } else {
      dock->park(origin);
    }
  });
}

void FileDockInstanceView::storeFullscreen() {
  const auto* root = instance_.origin.root();
  if (root == nullptr) return;
  auto writer = context_.container.read(fileBrowserNavWriterProvider);
  logIfFailed(writer->setLocalPresentation(root->projectId, presented_, fullscreen_, instance_.geometry),
              "full-screen presentation of " + root->projectId);
}

void FileDockInstanceView::toggleFullscreen(const FileBrowserSeed& seed) {
  if (instance_.geometry != FileDockGeometry::sheet) return;
  fullscreen_ = !fullscreen_;
  if (const auto* root = instance_.origin.root()) {
    storeFullscreen();
    const auto state = fileDockFullscreenNavState(seed, fullscreen_);
    const auto stored = context_.container.read(fileBrowserNavStateProvider(root->projectId));
    // The position is written only when it differs from the stored one. Without a root origin
    // nothing is stored, and the toggle affects this view alone.
    if (*stored != state) {
      logIfFailed(context_.container.read(fileBrowserNavWriterProvider)->writeNow(root->projectId, state),
                  "full-screen navigation of " + root->projectId);
    }
  }
  chrome_->setPresentation(instance_.geometry, fullscreen_, composerRect_);
  refreshContent();
}

void FileDockInstanceView::toggleGeometry() {
  const auto target =
      instance_.geometry == FileDockGeometry::stack ? FileDockGeometry::sheet : FileDockGeometry::stack;
  auto morphed = context_.container.read(fileDockProvider.notifier())->morphGeometry(instance_.origin, target);
  // The refusal text is looked up now, so the waiting task does not need the view for it.
  spawn(morphAndTell(std::move(morphed), target, weak_.weakRef(), &context_.snackBars,
                     std::string(context_.l10n.l10n()->filesBesideChatUnavailable())),
        "switch a file dock instance's geometry");
}

bool FileDockInstanceView::back() {
  if (!presented_ || exiting_) return false;
  // The pane steps back first. An instance that is hidden or already leaving takes no back action
  // at all.
  if (content_->back()) return true;
  // At the top of the pane, back minimises.
  leave(false);
  return true;
}

}  // namespace vessa::ui
