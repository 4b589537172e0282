// The wide layout of the frame: the rail's animated width and its grip, and
// the razu's two panes with the divider between them and their focus modes.

#include "ui/frame/app_shell.h"

#include <algorithm>
#include <chrono>

#include "core/async/event_loop.h"
#include "core/async/task.h"
#include "domain/kit/animation_curves.h"
#include "l10n/gen/app_localizations.h"
#include "ui/frame/keyboard_engagement.h"
#include "ui/frame/razu_panes.h"

namespace vessa::ui {
namespace {

constexpr auto kRailAnimation = std::chrono::milliseconds(300);
constexpr double kRazuCornerRadius = 20;

// Maps linear progress from 0 to 1 onto a curve that starts and ends slowly and is symmetric, so
// half the time gives half the distance.
double easeInOut(double t) { return cubicEasing(0.42, 0, 0.58, 1, t); }

}  // namespace

// The wide layout: the rail with its grip, then the razu of list, divider
// and detail.
void AppShell::buildWideLayout() {
  const auto& texts = *context_.l10n.l10n();
  // The two width rows ask back for their widths at layout time: this one through bodyWidths, the
  // inner one through razuRowWidths. A width change therefore only needs a member updated and a
  // resize queued.
  wideBody_ = std::make_unique<WidthRow>([this](double width) { return bodyWidths(width); });
  railPane_ = Gtk::make_managed<AnimatedRazuPane>(0, AnimatedRazuPane::Alignment::start);
  railGrip_ = Gtk::make_managed<NavRailResizeGrip>(GripDragCallbacks{
      .onStart = [this] { railDragging_ = true; },
      .onUpdate =
          [this](double delta) {
            // The first update of a drag with no live width starts from the width on screen; later
            // ones build on the live width, so delta is the step since the previous update.
            liveRailWidth_ = railDragWidth(bodyWidth_, liveRailWidth_.value_or(railShown_), delta);
            animateRail(*liveRailWidth_);
          },
      .onEnd = [this] { endRailDrag(); },
      .onCancel = [this] { railDragging_ = false; },
  });
  railGrip_->set_halign(Gtk::ALIGN_END);
  railHolder_.add_overlay(*railGrip_);
  railPane_->add(railHolder_);
  wideBody_->append(*railPane_);

  razuRow_ = Gtk::make_managed<WidthRow>([this](double width) { return razuRowWidths(width); });
  leftPane_ = Gtk::make_managed<AnimatedRazuPane>(0, AnimatedRazuPane::Alignment::start);
  divider_ = Gtk::make_managed<RazuDividerGrip>(
      context_.theme, std::string(texts.commonDragResizePanesSelect()), std::string(texts.commonDragResizePanes()),
      std::string(texts.commonDragHorizontallyResizePanes()),
      GripDragCallbacks{
          .onStart = [this] { startDividerDrag(); },
          .onUpdate =
              [this](double delta) {
                const double current = liveRazuLeftWidth_.value_or(razu_.left);
                // razu_.maxLeft comes from the last razuRowWidths pass, so the drag is limited by
                // the row's size as it was last laid out.
                liveRazuLeftWidth_ = dividerDragWidth(current, delta, razu_.maxLeft);
                razuRow_->queue_resize();
              },
          .onEnd = [this] { endDividerDrag(); },
          .onCancel =
              [this] {
                dividerDragging_ = false;
                divider_->setDragging(false);
              },
      });
  divider_->signalActivated().connect([this] {
    if (derived_.selectedEntry) {
      spawn(showRazuLayoutSetup(context_, derived_.selectedEntry->project.name), "layout setup from the divider");
    }
  });
  rightPane_ = Gtk::make_managed<AnimatedRazuPane>(kRazuMinRightWidth, AnimatedRazuPane::Alignment::end);
  razuRow_->append(*leftPane_);
  razuRow_->append(*divider_);
  razuRow_->append(*rightPane_);
  razuSurface_ = Gtk::make_managed<RazuSurface>(*razuRow_, kRazuCornerRadius, context_.theme);
  wideBody_->append(*razuSurface_);
}

// Needs state_ to be set. choice_ is copied first because both width callbacks read it rather than
// state_, and the resize queued at the end makes them run with the new choice.
void AppShell::showRazu() {
  choice_ = state_->choice;
  leftPane_->setHidden(choice_.detailOnly);
  rightPane_->setHidden(choice_.listOnly);
  divider_->set_visible(!choice_.eitherFocus());
  divider_->setEnabled(derived_.selectedEntry.has_value());
  razuRow_->set_visible(state_->razuContentShown);
  showOpBar();
  wideBody_->queue_resize();
}

std::vector<double> AppShell::bodyWidths(double width) {
  // Kept for the rail grip's drag callback, which is given only a delta.
  bodyWidth_ = width;
  const double target =
      vessa::railWidth(width, liveRailWidth_, state_->preferences->navRailWidth, choice_.detailOnly);
  // Comparing with the target, not the shown width, keeps the layout passes during an animation
  // from restarting it.
  if (target != railTarget_) animateRail(target);
  // The rail lays its list out at the width it is heading for and is cut to
  // the width it has reached.
  railPane_->setMinimumWidth(railTarget_);
  railGrip_->set_visible(railTarget_ > 0);
  return {railShown_};
}

// Moves the rail to a new target, either at once or over kRailAnimation. The negative initial
// railTarget_ marks the first call, which jumps, as do calls during a drag, before the preferences
// are loaded or while the frame is unmapped.
void AppShell::animateRail(double target) {
  const bool first = railTarget_ < 0;
  railTarget_ = target;
  if (first || railDragging_ || !state_->preferencesLoaded || !get_mapped()) {
    if (railTick_ != 0) remove_tick_callback(railTick_);
    railTick_ = 0;
    railShown_ = target;
    wideBody_->queue_resize();
    return;
  }
  // A new target in mid-flight starts from the width reached, with the full duration again: turned
  // back to 0 at 120 on the way to 240, the rail runs from 120 to 0.
  railFrom_ = railShown_;
  railStart_ = EventLoop::current().clock().monotonicNow();
  // The running tick reads the start, origin and target from members, so it picks up the new run
  // and no second callback is needed.
  if (railTick_ != 0) return;
  railTick_ = add_tick_callback([this](const Glib::RefPtr<Gdk::FrameClock>&) {
    const double elapsed =
        std::chrono::duration<double>(EventLoop::current().clock().monotonicNow() - railStart_).count();
    const double t = std::clamp(elapsed / std::chrono::duration<double>(kRailAnimation).count(), 0.0, 1.0);
    railShown_ = railFrom_ + (railTarget_ - railFrom_) * easeInOut(t);
    wideBody_->queue_resize();
    if (t < 1) return true;
    // Returning false removes the callback, so its id must be cleared too, or the next animateRail
    // would take it for a running one and never move.
    railTick_ = 0;
    return false;
  });
}

std::vector<double> AppShell::razuRowWidths(double width) {
  razu_ = vessa::razuWidths(width, choice_, liveRazuLeftWidth_, state_->preferences->razuLeftWidth);
  lastRazuWidth_ = width;
  // In a focus mode the last two-pane split is left as it was.
  if (!choice_.eitherFocus()) {
    lastRazuLeftWidth_ = razu_.left;
    lastRazuRightWidth_ = razu_.right;
  }
  return {razu_.left, choice_.eitherFocus() ? 0 : kRazuDividerWidth, razu_.right};
}

void AppShell::startDividerDrag() {
  model_->keepProjectInBothPanes();
  dividerDragging_ = true;
  dividerDragStartWidth_ = razu_.left;
  divider_->setDragging(true);
}

void AppShell::endDividerDrag() {
  dividerDragging_ = false;
  divider_->setDragging(false);
  if (!liveRazuLeftWidth_) return;
  if (dividerDropEntersDetailFocus(*liveRazuLeftWidth_)) {
    // Passes on the width from before the drag, not the small one it was dropped at: a drag from
    // 380 that ends in detail focus hands over 380.
    enterDetailFocus(dividerDragStartWidth_.value_or(*liveRazuLeftWidth_));
  } else {
    model_->storeRazuLeftWidth(*liveRazuLeftWidth_);
  }
}

void AppShell::endRailDrag() {
  // Cleared before animateRail, so the rail glides to the drop width instead of jumping there.
  railDragging_ = false;
  if (!liveRailWidth_) return;
  const auto drop = railDrop(*liveRailWidth_);
  liveRailWidth_ = drop.width;
  animateRail(drop.width);
  model_->storeNavRailWidth(drop.stored);
}

void AppShell::enterDetailFocus(std::optional<double> width) {
  engagement_->unfocus();
  model_->enterDetailFocus(width);
}

void AppShell::enterListFocus(std::optional<double> width) {
  engagement_->unfocus();
  model_->enterListFocus(width);
}

void AppShell::exitDetailFocus() { model_->exitDetailFocus(); }

// Hands over the whole row's last width, which is empty until the row has been laid out once.
void AppShell::exitListFocus() { model_->exitListFocus(lastRazuWidth_); }

}  // namespace vessa::ui
