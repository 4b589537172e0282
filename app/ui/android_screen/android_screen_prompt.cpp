/*
 * Shows the controller's pending request as a confirmation overlay, waits for the user, and hands
 * the yes or no to answerAndroidScreenPrompt() together with the session it was asked for.
 */
#include "ui/android_screen/android_screen_prompt.h"

#include <gtkmm/label.h>

#include <memory>
#include <string>
#include <utility>

#include "l10n/gen/app_localizations.h"
#include "state/kit/overlays/overlay_actions.h"
#include "state/android_screen/android_screen_controller.h"
#include "state/android_screen/android_screen_prompt_model.h"
#include "ui/kit/centered_list.h"
#include "ui/kit/label_attributes.h"
#include "ui/kit/overlays/unified_overlay.h"

namespace vessa::ui {

Task<void> promptAndroidScreenRequest(FrameContext& context) {
  const auto controller = context.container.read(androidScreenControllerProvider);
  const auto texts = context.l10n.l10n();
  const auto content = androidScreenPromptContent(*texts, controller->pendingRequest());
  if (!content) co_return;
  // Copied before the wait, so the answer goes to the request the user saw even if another is
  // pending by then. The dereference relies on content existing only for a pending request.
  const std::string asked = controller->pendingRequest()->offer.sessionId;
  const AppTheme theme = context.theme();
  auto* body = Gtk::make_managed<Gtk::Label>(content->body);
  body->set_name("android-screen-prompt-body");
  body->set_line_wrap(true);
  body->set_xalign(0);
  body->set_halign(Gtk::ALIGN_FILL);
  setLabelAttributes(*body, {.family = theme.fontFamily, .size = 14}, theme.colorScheme.onSurfaceVariant);
  OverlayOptions options;
  options.title = content->title;
  options.description = content->description;
  options.content = heightFollowingWidth(*body);
  options.actions = UnifiedOverlay::confirmActions(*texts, context.theme, content->shareLabel, content->declineLabel);
  options.actionsAlignment = ActionsAlignment::end;
  options.captureKey = "android-screen-prompt";
  auto shown = context.overlay.show(std::move(options));
  // From here on only locals are used, not the context reference.
  const auto answer = co_await shown;
  // Anything but overlayConfirmed counts as false, so closing the overlay without choosing
  // declines.
  auto answering = answerAndroidScreenPrompt(controller, asked, answer == overlayConfirmed);
  co_await std::move(answering);
}

}  // namespace vessa::ui
