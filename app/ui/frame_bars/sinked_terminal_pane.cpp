/*
 * Gives the detail widget more height than the pane itself has and clips the part that hangs over.
 * Changes of the tab, its attach command, the preferences or the view override end in refresh,
 * which gathers the inputs, has terminalSink work out the offset and hands it to animateTo. That
 * either jumps or moves shown_ frame by frame, and each step queues a resize so that
 * on_size_allocate picks up the new value.
 */
#include "ui/frame_bars/sinked_terminal_pane.h"

#include <algorithm>
#include <cmath>

#include "core/async/event_loop.h"
#include "domain/kit/animation_curves.h"
#include "state/session_list/detail_view_resolution.h"
#include "state/settings/device_preferences.h"
#include "state/terminal/open_tabs.h"
#include "state/terminal/terminal_session_controller.h"

namespace vessa::ui {
namespace {

constexpr auto kSinkAnimation = std::chrono::milliseconds(150);

}  // namespace

SinkedTerminalPane::SinkedTerminalPane(ProviderContainer& container, Gtk::Widget& detail)
    : container_(container), detail_(detail) {
  set_name("sinked-terminal-pane");
  set_has_window(false);
  add(detail_);
  auto refreshed = [this](const auto&, const auto&) { refresh(); };
  // A new tab brings another attach command to listen to, so this goes through followTab and not
  // straight to refresh.
  watched_.push_back(container_.listen(currentTabProvider, [this](const auto&, const auto&) { followTab(); }));
  watched_.push_back(container_.listen(devicePreferencesProvider, refreshed));
  watched_.push_back(container_.listen(detailViewOverrideProvider, refreshed));
  followTab();
}

SinkedTerminalPane::~SinkedTerminalPane() {
  // The tick and the listeners capture `this`, so they are ended before the members go.
  if (tick_ != 0 && gobj() != nullptr) remove_tick_callback(tick_);
  attachChanged_ = {};
  watched_.clear();
  // The detail belongs to the caller, so it is taken out before the base container is destroyed.
  Gtk::Container::remove(detail_);
}

void SinkedTerminalPane::setAccountSurface(bool accountSurface) {
  if (accountSurface == accountSurface_) return;
  accountSurface_ = accountSurface;
  refresh();
}

void SinkedTerminalPane::setPreview(std::optional<double> px) {
  if (px == preview_) return;
  preview_ = px;
  refresh();
}

void SinkedTerminalPane::followTab() {
  auto tab = container_.read(currentTabProvider);
  tab_ = tab->value_or(nullptr);
  // Lets go of the old tab's controller first. Without a tab or a controller no listener is left.
  attachChanged_ = {};
  if (tab_ && tab_->controller) attachChanged_ = tab_->controller->attachCommand().addListener([this] { refresh(); });
  refresh();
}

void SinkedTerminalPane::refresh() {
  TerminalSinkInputs inputs;
  const auto prefs = container_.read(devicePreferencesProvider);
  inputs.controls = prefs->terminalControls;
  // No on-screen keyboard here: only the assist keyboard counts.
  inputs.keyboardUp = terminalKeyboardUp(0, prefs->inputAssistMode);
  inputs.accountSurface = accountSurface_;
  inputs.preview = preview_;
  if (tab_) {
    inputs.hasTab = true;
    if (tab_->agentSession) inputs.agent = tab_->agentSession->agent;
    const auto overrides = container_.read(detailViewOverrideProvider);
    inputs.terminalView = resolveDetailView(*tab_, prefs->detailViewMode, *overrides, TmuxPresence::unknown).mode ==
                          DetailViewMode::terminal;
    inputs.attachCommand = tab_->controller && tab_->controller->attachCommand().value().has_value();
  }
  animateTo(terminalSink(inputs));
}

void SinkedTerminalPane::animateTo(const TerminalSink& sink) {
  const bool moved = sink.offset != sink_.offset;
  // Stored even when the offset is the same, since other fields of the sink may differ.
  sink_ = sink;
  if (!moved) return;
  // A drag has to follow the pointer, and an unmapped widget gets no frame ticks, so both jump. A
  // running tick is removed, or its next frame would overwrite shown_.
  if (sink.previewing || !get_mapped()) {
    if (tick_ != 0) remove_tick_callback(tick_);
    tick_ = 0;
    shown_ = sink.offset;
    queue_resize();
    return;
  }
  // Starts from what is shown now, so a change midway does not jump: at 60 on the way to 100, a
  // new offset of 20 eases from 60 to 20.
  from_ = shown_;
  start_ = EventLoop::current().clock().monotonicNow();
  // A running tick reads from_, start_ and sink_ on each frame, so it carries on to the new offset
  // by itself.
  if (tick_ != 0) return;
  tick_ = add_tick_callback([this](const Glib::RefPtr<Gdk::FrameClock>&) {
    const double elapsed =
        std::chrono::duration<double>(EventLoop::current().clock().monotonicNow() - start_).count();
    // 75 ms gives t = 0.5. A late frame at 200 ms is clamped to 1, which makes it the last step.
    const double t = std::clamp(elapsed / std::chrono::duration<double>(kSinkAnimation).count(), 0.0, 1.0);
    shown_ = from_ + (sink_.offset - from_) * easeOutCurve(t);
    queue_resize();
    if (t < 1) return true;
    // Returning false removes the callback, so the id is cleared here; a stale one would keep the
    // next animation from starting.
    tick_ = 0;
    return false;
  });
}

void SinkedTerminalPane::get_preferred_width_vfunc(int& minimum, int& natural) const {
  detail_.get_preferred_width(minimum, natural);
}

void SinkedTerminalPane::get_preferred_height_vfunc(int& minimum, int& natural) const {
  detail_.get_preferred_height(minimum, natural);
}

void SinkedTerminalPane::on_size_allocate(Gtk::Allocation& allocation) {
  // Without a window of its own, so the detail's places stay in the
  // coordinates of the strip it may sit in, which accessibility reads.
  set_allocation(allocation);
  // With a pane 600 high and shown_ at 79.6, the detail gets 680 from the same top edge.
  const int extra = static_cast<int>(std::lround(shown_));
  Gtk::Allocation child(allocation.get_x(), allocation.get_y(), allocation.get_width(),
                        allocation.get_height() + extra);
  detail_.size_allocate(child);
}

bool SinkedTerminalPane::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  // What lies below the visible edge stays unseen.
  cr->rectangle(0, 0, get_allocated_width(), get_allocated_height());
  cr->clip();
  return Gtk::Bin::on_draw(cr);
}

}  // namespace vessa::ui
