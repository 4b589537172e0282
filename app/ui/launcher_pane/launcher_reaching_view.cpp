/*
 * Builds one of two bodies, once, in the constructor: a prompt with visible text becomes a pending
 * user bubble in a bottom-held scroller, and a blank one gives a centred spinner over a label.
 * Nothing here listens for a new prompt, so a changed one needs a new view, which is what the
 * launcher pane builds.
 */
#include "ui/launcher_pane/launcher_reaching_view.h"

#include <gtkmm/adjustment.h>
#include <gtkmm/label.h>
#include <gtkmm/scrolledwindow.h>

#include <algorithm>
#include <cctype>
#include <memory>

#include "domain/chat/chat_models.h"
#include "l10n/gen/app_localizations.h"
#include "ui/chat_bubbles/user_bubble.h"
#include "ui/kit/label_attributes.h"
#include "ui/kit/pulse/pulse_spinner.h"

namespace vessa::ui {

namespace {

constexpr int kGap = 12;

// Held at its bottom end, so a long prompt shows its last lines.
void keepAtBottom(Gtk::ScrolledWindow& scroller) {
  // An adjustment emits changed when its bounds or page size alter, not when its value does, so
  // setting the value here does not call the handler again, and the user's own scrolling holds
  // until the next resize.
  scroller.get_vadjustment()->signal_changed().connect([&scroller] {
    auto adjustment = scroller.get_vadjustment();
    adjustment->set_value(adjustment->get_upper() - adjustment->get_page_size());
  });
}

}  // namespace

LauncherReachingView::LauncherReachingView(ProviderContainer& container, L10nContext l10n,
                                           std::function<AppTheme()> theme, std::string hostId, std::string prompt)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL), prompt_(std::move(prompt)) {
  const auto texts = l10n.l10n();
  // An empty prompt counts as blank too, since all_of is true over no characters. The unsigned
  // char matters: isspace is undefined for the negative values a plain char can give for UTF-8
  // bytes.
  const bool blank =
      std::all_of(prompt_.begin(), prompt_.end(), [](unsigned char c) { return std::isspace(c) != 0; });
  if (!blank) {
    auto block = std::make_shared<UserTextBlock>("reaching-optimistic", std::nullopt, prompt_);
    block->pending = true;
    auto* bubble = Gtk::make_managed<UserBubble>(
        container,
        UserBubbleInputs{.block = block, .hostId = std::move(hostId), .pendingLabel = std::string(texts->chatConnectingAi())},
        theme, l10n);
    auto* column = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);
    column->set_valign(Gtk::ALIGN_END);
    column->set_margin_top(4);
    column->set_margin_bottom(4);
    column->pack_start(*bubble, Gtk::PACK_SHRINK);
    auto* scroller = Gtk::make_managed<Gtk::ScrolledWindow>();
    scroller->set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
    scroller->add(*column);
    keepAtBottom(*scroller);
    pack_start(*scroller, Gtk::PACK_EXPAND_WIDGET);
    return;
  }
  auto* column = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, kGap);
  column->set_halign(Gtk::ALIGN_CENTER);
  column->set_valign(Gtk::ALIGN_CENTER);
  column->set_vexpand(true);
  auto* spinner = Gtk::make_managed<PulseSpinner>(nullptr, theme, 16, std::nullopt, 1200);
  spinner->set_halign(Gtk::ALIGN_CENTER);
  column->pack_start(*spinner, Gtk::PACK_SHRINK);
  auto* label = Gtk::make_managed<Gtk::Label>();
  label->set_text(std::string(texts->sessionStartingSession()));
  const auto shown = theme();
  setLabelAttributes(*label, KitTextStyle{shown.fontFamily, 14, 500, 0}, shown.colorScheme.onSurfaceVariant);
  column->pack_start(*label, Gtk::PACK_SHRINK);
  pack_start(*column, Gtk::PACK_EXPAND_WIDGET);
}

}  // namespace vessa::ui
