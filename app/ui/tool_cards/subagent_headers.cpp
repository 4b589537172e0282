/*
 * Draws a clickable header row whose face is fixed when it is built, and routes mouse and keyboard
 * activation into one `tap`. The text is painted by a line inside an overlay; a live row adds a
 * breathing icon on top of it. The two derived headers only compute a face from a tool call and
 * pass it to the shared row.
 */
#include "ui/tool_cards/subagent_headers.h"

#include "state/tool_cards/tool_card_painter.h"
#include "ui/kit/pulse/pulse_icons.h"
#include "ui/kit_input/activation_keys.h"

namespace vessa::ui {

AgentHeaderRow::AgentHeaderRow(AgentHeaderFace face, std::function<void()> onTap, std::function<AppTheme()> theme)
    : face_(std::move(face)), onTap_(std::move(onTap)), theme_(std::move(theme)), line_(PaintedLine::Painter{}) {
  set_visible_window(false);
  set_can_focus(true);
  add_events(Gdk::BUTTON_PRESS_MASK | Gdk::BUTTON_RELEASE_MASK | Gdk::KEY_PRESS_MASK);
  // The line starts with an empty painter and gets its real one here. Height and painting both
  // work from the same face, width and current theme, so they have to change together or the text
  // would not fit its row.
  line_.setPainter({[this](double width) { return layoutAgentHeader(face_, width, theme_()).height; }, {},
                    [this](cairo_t* cr, double width) {
                      // A live row's glyph breathes in a widget of its own.
                      paintAgentHeader(cr, face_, width, theme_(), std::nullopt);
                    }});
  // The row's own taps, so a click on the painted part reaches `tap` too.
  line_.setOnTap([this](double, double) { tap(); });
  line_.set_margin_start(10);
  line_.set_margin_end(10);
  line_.set_margin_top(8);
  line_.set_margin_bottom(8);
  overlay_.add(line_);
  if (face_.live) {
    const Breathing range{agentHeaderBreathing.minScale, agentHeaderBreathing.maxScale,
                          agentHeaderBreathing.minOpacity};
    breathing_ = Gtk::make_managed<BreathingIcon>(nullptr, KitIcon::dot, theme_().colorScheme.secondary,
                                                  agentHeaderGlyphSize, range);
    breathing_->set_halign(Gtk::ALIGN_START);
    breathing_->set_valign(Gtk::ALIGN_CENTER);
    // Equals the line's start margin, so the icon sits at the left edge of the painted area.
    breathing_->set_margin_start(10);
    overlay_.add_overlay(*breathing_);
    // Lets clicks on the icon fall through to the line below, which handles the tap.
    overlay_.set_overlay_pass_through(*breathing_, true);
  }
  add(overlay_);
  show_all_children();
  auto accessible = get_accessible();
  accessible->set_role(Atk::ROLE_PUSH_BUTTON);
  accessible->set_name(face_.title);
  if (face_.meta) accessible->set_description(*face_.meta);
}

AgentHeaderRow::~AgentHeaderRow() = default;

void AgentHeaderRow::tap() {
  // An empty callback is allowed; the row then takes the activation without effect.
  if (onTap_) onTap_();
}

bool AgentHeaderRow::on_button_release_event(GdkEventButton* event) {
  // Other buttons are left unhandled, so widgets further out can still react to them.
  if (event->button != GDK_BUTTON_PRIMARY) return false;
  tap();
  return true;
}

bool AgentHeaderRow::on_key_press_event(GdkEventKey* event) {
  // Keys that do not activate go to the base class, which keeps its usual key handling working.
  if (!isActivationKey(event->keyval)) return Gtk::EventBox::on_key_press_event(event);
  tap();
  return true;
}

// The face is computed once from the block and the live flag, with the strings of the current
// localization.
SubagentHeader::SubagentHeader(const ToolCallBlock& block, bool live, std::function<void()> onTap,
                               std::function<AppTheme()> theme, const L10nContext& l10n)
    : AgentHeaderRow(subagentHeaderFace(block, live, *l10n.l10n()), std::move(onTap), std::move(theme)) {}

SpawnedSessionHeader::SpawnedSessionHeader(const ToolCallBlock& block, const AgentSessionRef& session,
                                           std::function<void()> onTap, std::function<AppTheme()> theme,
                                           const L10nContext& l10n)
    : AgentHeaderRow(spawnedSessionHeaderFace(block, session, *l10n.l10n()), std::move(onTap), std::move(theme)) {}

}  // namespace vessa::ui
