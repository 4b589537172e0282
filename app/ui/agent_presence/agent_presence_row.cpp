/*
 * Shows a presence as one painted line, with a mascot laid over its end while the face has a
 * stage. New inputs, ticks, mapping and width changes all lead to refresh(), which works out the
 * face again from the stored presence, brand, clock and width, then updates the accessible name,
 * the mascot and the drawing. The ticker runs only while the row is mapped.
 */
#include "ui/agent_presence/agent_presence_row.h"

#include <atkmm/object.h>

#include <glibmm/main.h>

#include <cmath>

#include "core/async/event_loop.h"
#include "ui/chat_bubbles/painted_line.h"
#include "ui/chat_bubbles/vessa_reaction.h"
#include "ui/kit/accessible_id.h"

namespace vessa::ui {
namespace {

// One breath per 2 s, by the loop's clock.
double breathNow() {
  const auto micros = EventLoop::current().clock().monotonicNow().time_since_epoch().count();
  const double phase = std::fmod(static_cast<double>(micros) / 2e6, 1.0);
  // Phase 0 gives 0, 0.25 gives 0.5 and 0.5 gives 1, so the value swells and fades without a jump
  // when the phase wraps.
  return 0.5 - 0.5 * std::cos(phase * 2 * 3.141592653589793);
}

}  // namespace

AgentPresenceRow::AgentPresenceRow(AgentPresence presence, AgentBrand brand, std::function<AppTheme()> theme,
                                   L10nContext l10n)
    : presence_(std::move(presence)), brand_(brand), theme_(std::move(theme)), l10n_(std::move(l10n)) {
  set_hexpand(true);
  line_ = Gtk::make_managed<PaintedLine>(PaintedLine::Painter{
      [this](double width) { return measureAgentPresenceRow(faceAt(width), theme_()); }, {},
      [this](cairo_t* cr, double width) {
        // The text is worked out for the width being drawn, but whether it breathes comes from the
        // face the last refresh() stored.
        paintAgentPresenceRow(cr, faceAt(width), width, face_.breathing ? breathNow() : 1, nullptr, theme_());
      }});
  line_->set_hexpand(true);
  add(*line_);
  line_->show();
  auto label = line_->get_accessible();
  label->set_role(Atk::ROLE_LABEL);
  // No width is allocated yet, so 400 stands in until on_size_allocate() reports one.
  face_ = faceAt(400);
  refresh();
}

AgentPresenceRow::~AgentPresenceRow() {
  // Both callbacks capture this, so neither may outlive the row.
  resized_.disconnect();
  ticker_.stop();
}

void AgentPresenceRow::setInputs(AgentPresence presence, AgentBrand brand) {
  // Compared before the members are overwritten below.
  const bool same = presence == presence_ && brand == brand_;
  presence_ = std::move(presence);
  brand_ = brand;
  if (same) return;
  // An unmapped row leaves the ticker stopped; on_map() starts it with the presence stored here.
  if (get_mapped()) ticker_.update(presence_);
  refresh();
}

AgentPresenceRowFace AgentPresenceRow::faceAt(double width) const {
  // A width smaller than the two insets counts as 0 rather than going negative.
  return agentPresenceRowFace(presence_, brand_, EventLoop::current().clock().now(),
                              std::max(0.0, width - 2 * kPresenceRowInsetX), *l10n_.l10n());
}

void AgentPresenceRow::on_size_allocate(Gtk::Allocation& allocation) {
  Gtk::Overlay::on_size_allocate(allocation);
  if (std::abs(allocation.get_width() - width_) < 0.5) return;
  width_ = allocation.get_width();
  // The face names the thinking phrase or the short verb by width.
  if (!resized_.connected()) {
    // Refreshing may add or remove the mascot and queue a resize, so it waits until this
    // allocation is over. Further allocations before the idle runs share the one refresh, which
    // reads the latest width_.
    resized_ = Glib::signal_idle().connect([this] {
      refresh();
      return false;
    });
  }
}

void AgentPresenceRow::refresh() {
  auto next = faceAt(width_ > 0 ? width_ : 400);
  // Only gaining or losing a stage asks for a new measure; moving from one stage to another just
  // redraws.
  const bool resized = next.stage.has_value() != face_.stage.has_value();
  face_ = std::move(next);
  line_->get_accessible()->set_name(face_.text);
  if (face_.stage && !mascot_) {
    mascot_ = Gtk::make_managed<VessaReaction>(*face_.stage, theme_, nullptr, kPresenceMascotWidth,
                                               kPresenceMascotHeight);
    mascot_->set_halign(Gtk::ALIGN_END);
    mascot_->set_valign(Gtk::ALIGN_CENTER);
    mascot_->set_margin_end(static_cast<int>(kPresenceRowInsetX));
    mascot_->set_margin_top(static_cast<int>(kPresenceRowInsetTop));
    mascot_->set_margin_bottom(static_cast<int>(kPresenceRowInsetBottom));
    setAccessibleId(*mascot_, "vessa-reaction");
    add_overlay(*mascot_);
    set_overlay_pass_through(*mascot_, true);
    mascot_->show();
  } else if (face_.stage && mascot_) {
    mascot_->setStage(*face_.stage);
  } else if (!face_.stage && mascot_) {
    // The mascot is managed, so removing it from the overlay destroys it and the pointer must be
    // cleared.
    Gtk::Container::remove(*mascot_);
    mascot_ = nullptr;
  }
  if (resized) line_->queue_resize();
  line_->queue_draw();
}

void AgentPresenceRow::on_map() {
  Gtk::Overlay::on_map();
  ticker_.start(presence_, [this] { refresh(); });
  // The clock moved on while the row was unmapped, so the text is brought up to date without
  // waiting for a tick.
  refresh();
}

void AgentPresenceRow::on_unmap() {
  ticker_.stop();
  Gtk::Overlay::on_unmap();
}

}  // namespace vessa::ui
