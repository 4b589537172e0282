#pragma once

#include <gtkmm/box.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/async/future.h"
#include "core/providers/provider_container.h"
#include "core/async/task.h"
#include "core/memory/weak_ref.h"
#include "domain/agent_control/send_attempt.h"
#include "domain/discovery/agent_session_key.h"
#include "l10n/l10n_context.h"
#include "state/timeline/delayed_send_indicator_model.h"
#include "state/timeline_model/outbox_items.h"
#include "theme/app_theme.h"

namespace vessa::ui {

class UserBubble;

// A prompt of the send outbox at the bottom of the chat until the
// transcript shows it: "Sending" only once its delivery has taken 700 ms,
// the failure badge with its menu (delete, copy, resend) when it failed.
class OutboxItem : public Gtk::Box {
 public:
  // `pendingLabel` is what a delivered prompt says while it waits.
  OutboxItem(ProviderContainer& container, AgentSessionKey sessionKey, std::string hostId, SendAttempt attempt,
             std::optional<std::string> pendingLabel, std::function<AppTheme()> theme, L10nContext l10n);
  ~OutboxItem() override;

  // The outbox changed the attempt (same id).
  void setAttempt(SendAttempt attempt);
  const SendAttempt& attempt() const { return attempt_; }
  UserBubble& bubble() { return *bubble_; }
  // Whether a sending prompt has taken long enough to say so.
  bool sendingShown() const { return indicator_.visible(); }
  // As the failure badge's tap does.
  void showFailureMenu();

 private:
  void placeBubble();
  void answer(SendFailureAction action);
  // The menu's choice once it closes, while this item is still shown.
  static Task<void> answerWhenClosed(Future<std::optional<std::string>> closed, WeakRef<OutboxItem> item);

  ProviderContainer& container_;
  AgentSessionKey sessionKey_;
  std::string hostId_;
  SendAttempt attempt_;
  std::optional<std::string> pendingLabel_;
  std::function<AppTheme()> theme_;
  L10nContext l10n_;
  OutboxBubbleFace face_;
  DelayedSendIndicatorModel indicator_;
  UserBubble* bubble_ = nullptr;
  WeakRefFactory<OutboxItem> weakRefs_{this};
};

}  // namespace vessa::ui
