/*
 * Shows one outbox prompt as a user bubble and carries out what the user picks when it failed. The
 * attempt is turned into a face, the face gives the indicator its start time, and placeBubble()
 * builds a whole new bubble from both; the indicator calls placeBubble() too. On failure the
 * bubble opens a menu, whose closing value goes through answerWhenClosed() to answer() and from
 * there to the outbox.
 */
#include "ui/timeline/outbox_item.h"

#include <gtkmm/clipboard.h>

#include "core/async/task.h"
#include "l10n/gen/app_localizations.h"
#include "state/agent_control/send_outbox.h"
#include "state/kit/overlays/snack_bars.h"
#include "ui/chat_bubbles/user_bubble.h"
#include "ui/kit/overlays/unified_overlay.h"
#include "ui/kit/child_release.h"

namespace vessa::ui {

OutboxItem::OutboxItem(ProviderContainer& container, AgentSessionKey sessionKey, std::string hostId,
                       SendAttempt attempt, std::optional<std::string> pendingLabel, std::function<AppTheme()> theme,
                       L10nContext l10n)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL),
      container_(container),
      sessionKey_(std::move(sessionKey)),
      hostId_(std::move(hostId)),
      attempt_(std::move(attempt)),
      pendingLabel_(std::move(pendingLabel)),
      theme_(std::move(theme)),
      l10n_(std::move(l10n)),
      indicator_([this] { placeBubble(); }) {
  face_ = outboxBubbleFace(attempt_, pendingLabel_, *l10n_.l10n());
  indicator_.setStart(face_.sendingSince);
  placeBubble();
}

OutboxItem::~OutboxItem() = default;

Task<void> OutboxItem::answerWhenClosed(Future<std::optional<std::string>> closed, WeakRef<OutboxItem> item) {
  const auto value = co_await std::move(closed);
  // The item can be gone by the time the menu closes, so the weak reference is tested after the
  // wait. A menu closed without a choice gives no value and changes nothing.
  if (!value || !item) co_return;
  if (auto action = sendFailureActionByValue(*value)) item->answer(*action);
}

void OutboxItem::setAttempt(SendAttempt attempt) {
  attempt_ = std::move(attempt);
  // The face must be new before the next two calls, as both the start time and the bubble are
  // taken from it.
  face_ = outboxBubbleFace(attempt_, pendingLabel_, *l10n_.l10n());
  indicator_.setStart(face_.sendingSince);
  placeBubble();
}

void OutboxItem::placeBubble() {
  UserBubbleInputs inputs;
  inputs.block = outboxBlock(face_, indicator_.visible());
  inputs.hostId = hostId_;
  inputs.pendingLabel = face_.pendingLabel;
  if (face_.failed) {
    inputs.failureReason = face_.failureReason;
    inputs.onFailure = [this] { showFailureMenu(); };
  }
  inputs.bubbleView = false;
  inputs.bubbleHeight = 240;
  inputs.heightLimit = 4000;
  // The old bubble leaves the box before its pointer is overwritten; otherwise both would stay
  // packed.
  if (bubble_) releaseChild(*this, *bubble_);
  bubble_ = Gtk::make_managed<UserBubble>(container_, std::move(inputs), theme_, l10n_);
  pack_start(*bubble_, Gtk::PACK_SHRINK);
  bubble_->show();
}

void OutboxItem::showFailureMenu() {
  auto* overlay = overlayAbove(*this);
  if (!overlay) return;
  const auto menu = sendFailureMenu(attempt_, *l10n_.l10n());
  OverlayOptions options;
  options.title = menu.title;
  options.description = menu.description;
  options.actionsAlignment = ActionsAlignment::end;
  for (const auto& action : menu.actions) {
    // Each action travels as a string value, since that is what the overlay hands back;
    // answerWhenClosed() turns it into an action again.
    options.actions.push_back(UnifiedOverlay::actionView(
        OverlayAction{action.label, ActionStyle::normal, std::string(sendFailureActionValue(action.action))},
        overlay->theme()));
  }
  spawn(answerWhenClosed(overlay->show(std::move(options)), weakRefs_.weakRef()), "outbox failure menu");
}

void OutboxItem::answer(SendFailureAction action) {
  auto outbox = container_.read(sendOutboxProvider.notifier());
  switch (action) {
    case SendFailureAction::discard:
      outbox->drop(sessionKey_, attempt_.id);
      return;
    case SendFailureAction::resend:
      outbox->retry(sessionKey_, attempt_.id);
      return;
    case SendFailureAction::copy:
      Gtk::Clipboard::get_for_display(get_display(), GDK_SELECTION_CLIPBOARD)->set_text(attempt_.text);
      container_.read(snackBarSlotProvider)
          ->post(SnackBarData{SnackBarKind::success, std::string(l10n_.l10n()->chatMessageCopied())});
      return;
  }
}

}  // namespace vessa::ui
