/*
 * Turns the count of hidden sessions and the reveal state into the eye toggle's look, and switches
 * the reveal on or off. A change of either watched value leads to refresh, which derives active
 * state, tooltip, accessible name and visibility from one view. A click changes no widget state
 * itself: it spawns the toggle coroutine, and the new reveal state comes back through the
 * listener.
 */
#include "ui/session_list/hidden_sessions_toggle.h"

#include "l10n/gen/app_localizations.h"
#include "state/hidden_sessions/hidden_sessions_reveal.h"
#include "state/hidden_sessions/hidden_sessions_toggle.h"
#include "ui/devices/hidden_reveal_sheet.h"

namespace vessa::ui {

HiddenSessionsToggle::HiddenSessionsToggle(FrameContext& context)
    : SessionFilterToggle(context.theme, {}), context_(context) {
  set_name("hidden-sessions-toggle");
  // Keeps a show_all on the surrounding card from overriding the visibility that refresh sets.
  set_no_show_all(true);
  const auto changed = [this](const auto&, const auto&) { refresh(); };
  count_ = context_.container.listen(hiddenSessionCountProvider, changed);
  reveal_ = context_.container.listen(hiddenSessionsRevealProvider, changed);
  refresh();
}

HiddenSessionsToggle::~HiddenSessionsToggle() = default;

void HiddenSessionsToggle::refresh() {
  auto& container = context_.container;
  const auto* count = container.read(hiddenSessionCountProvider).valueOrNull();
  // A count without a value is passed as nullopt, which keeps it apart from zero.
  const auto view = hiddenSessionsToggleView(count != nullptr ? std::optional(*count) : std::nullopt,
                                             *container.read(hiddenSessionsRevealProvider), *context_.l10n.l10n());
  update({.active = view.active,
          .onToggle = [this] { spawn(toggleHiddenSessionsReveal(context_), "hidden sessions toggle"); },
          .glyphs = FilterToggleGlyphs{KitIcon::visibility, KitIcon::visibilityOff}});
  set_tooltip_text(view.tooltip);
  get_accessible()->set_name(view.name);
  set_visible(view.shown);
}

Task<void> toggleHiddenSessionsReveal(FrameContext& context) {
  auto& container = context.container;
  auto reveal = container.read(hiddenSessionsRevealProvider.notifier());
  // Only turning the reveal on waits for the proof.
  if (*container.read(hiddenSessionsRevealProvider)) {
    reveal->set(false);
    co_return;
  }
  const bool proven = co_await showHiddenRevealVerification(context.overlay, container, context.l10n);
  if (proven) reveal->set(true);
}

}  // namespace vessa::ui
