/*
 * Loads the punctuation setting from the config store, which is read and not watched, so a change
 * of that provider causes no second load.
 */
#include "state/voice_input/voice_keep_ending_punctuation.h"

#include "data/preferences/config_store.h"
#include "state/app_core/core_providers.h"

namespace vessa {

Task<bool> VoiceKeepEndingPunctuationNotifier::build() {
  const auto config = ref().read(configStoreProvider);
  co_return co_await config->loadVoiceKeepEndingPunctuation();
}

const AsyncNotifierProvider<VoiceKeepEndingPunctuationNotifier> voiceKeepEndingPunctuationProvider(
    "voiceKeepEndingPunctuation");

}  // namespace vessa
