/*
 * Builds a dialog with one action per input assist choice, shows it and leaves a spawned task to
 * wait for the answer. The value of the pressed action comes back through the overlay's future and
 * is turned into a mode, which is then stored in the device preferences.
 */
#include "ui/frame_bars/input_assist_menu.h"

#include "core/async/task.h"
#include "l10n/gen/app_localizations.h"
#include "state/frame_bars/input_assist_menu.h"
#include "state/settings/device_preferences.h"
#include "ui/kit/overlays/unified_overlay.h"

namespace vessa::ui {
namespace {

// The future is owned by the coroutine, but the container is only referenced and must outlive the
// open dialog.
Task<void> askAndSelect(ProviderContainer& container, Future<std::optional<std::string>> closed) {
  const auto mode = inputAssistMenuResult(co_await closed);
  if (!mode) co_return;
  co_await container.read(devicePreferencesProvider.notifier())->selectInputAssist(*mode);
}

}  // namespace

void showAssistMenu(FrameContext& context) {
  const auto texts = context.l10n.l10n();
  OverlayOptions options;
  options.title = std::string(texts->shellInputAssist());
  options.asDialog = true;
  for (const auto& choice : inputAssistMenuChoices(*texts)) {
    options.actions.push_back(UnifiedOverlay::actionView(
        OverlayAction{.label = choice.label, .style = ActionStyle::normal, .value = choice.value}, context.theme));
  }
  spawn(askAndSelect(context.container, context.overlay.show(std::move(options))), "input assist menu");
}

}  // namespace vessa::ui
