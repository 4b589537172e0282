#pragma once

// What dictation sends where: the consent dialog a first dictation shows,
// and the privacy sheet it links to.

#include <functional>
#include <memory>

#include "core/async/future.h"
#include "theme/app_theme.h"

namespace vessa {
class AppLocalizations;
}

namespace vessa::ui {

class UnifiedOverlay;

// The makers' privacy policy page, a build setting.
const char* voicePrivacyPolicyAddress();

// The privacy sheet; completes when it closes.
Future<void> showVoicePrivacyDetails(UnifiedOverlay& overlay, std::shared_ptr<const AppLocalizations> texts,
                                     std::function<AppTheme()> theme);

// The consent dialog, which only its buttons close; true when the user chose
// to start transcription. Its link opens the privacy sheet over it.
Future<bool> askVoiceTranscriptionConsent(UnifiedOverlay& overlay, std::shared_ptr<const AppLocalizations> texts,
                                          std::function<AppTheme()> theme);

}  // namespace vessa::ui
