#include "state/android_screen/android_screen_prompt_model.h"

#include <utility>

#include "l10n/gen/app_localizations.h"
#include "state/android_screen/android_screen_controller.h"

namespace vessa {

std::optional<AndroidScreenPromptContent> androidScreenPromptContent(
    const AppLocalizations& texts, const std::optional<AndroidScreenRequest>& request) {
  if (!request) return std::nullopt;
  return AndroidScreenPromptContent{
      std::string(texts.androidScreenShareTitle()), texts.androidScreenShareDescription(request->deviceName),
      std::string(texts.androidScreenShareBody()), std::string(texts.androidScreenShareDecline()),
      std::string(texts.androidScreenShareScreen())};
}

Task<void> answerAndroidScreenPrompt(std::shared_ptr<AndroidScreenController> controller, std::string askedSessionId,
                                     bool share) {
  const auto& pending = controller->pendingRequest();
  if (!pending || pending->offer.sessionId != askedSessionId) co_return;
  if (share) {
    auto accepting = controller->accept();
    co_await std::move(accepting);
  } else {
    auto rejecting = controller->reject(true);
    co_await std::move(rejecting);
  }
}

}  // namespace vessa
