#pragma once

// The signed-in user's consent to dictation on this device, and the check a
// dictation runs before the microphone or the speech socket is touched.

#include <functional>
#include <memory>
#include <optional>

#include "core/providers/providers.h"
#include "core/async/task.h"
#include "data/voice_input/voice_transcription_consent_store.h"
#include "state/app_core/core_providers.h"

namespace vessa {

class ProviderContainer;

extern const Provider<const VoiceTranscriptionConsentStore> voiceTranscriptionConsentStoreProvider;

// Loads again whenever the signed-in user changes; false without one.
class VoiceTranscriptionConsentNotifier : public AsyncNotifier<bool> {
 public:
  Task<bool> build() override;
  // Stores the value for the signed-in user; the state follows only while
  // that user is still signed in.
  Task<void> set(bool value);
};

// A failed load stays an error until the user changes: the button reports
// it rather than asking again behind the user's back.
extern const AsyncNotifierProvider<VoiceTranscriptionConsentNotifier> voiceTranscriptionConsentProvider;

// Whether a dictation may start: at once when consent is stored, else after
// `askUser` (the consent dialog) confirms while `mounted` still holds, which
// stores it. Fails when the consent cannot be loaded.
Task<bool> ensureVoiceTranscriptionConsent(ProviderContainer& container, std::function<bool()> mounted,
                                           std::function<Task<bool>()> askUser);

}  // namespace vessa
