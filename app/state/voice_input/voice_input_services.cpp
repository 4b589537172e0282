/*
 * Gathers what a voice button needs from the provider container. The recorder factory, the snack
 * bar slot and the texts are fixed when the services are built, while the speech backend and the
 * punctuation setting are read through the container at each use.
 */
#include "state/voice_input/voice_input_services.h"

#include "core/providers/provider_container.h"
#include "state/kit/overlays/snack_bars.h"
#include "state/voice_input/voice_keep_ending_punctuation.h"

namespace vessa {

VoiceInputServices voiceInputServices(ProviderContainer& container, std::shared_ptr<const AppLocalizations> texts,
                                      std::function<Task<bool>()> ensureConsent) {
  // Read now, so the setting has loaded by the first transcript.
  (void)container.read(voiceKeepEndingPunctuationProvider);
  ProviderContainer* scope = &container;
  VoiceInputServices services;
  services.ensureConsent = std::move(ensureConsent);
  services.createRecorder = *container.read(voiceRecorderFactoryProvider);
  // Reading the backend per connection lets the next dictation use a backend rebuilt for another
  // client.
  services.connectSession = [scope]() -> Task<std::shared_ptr<VessaLinkAsrSession>> {
    return VessaLinkAsrSession::connect(*scope->read(vessaLinkAsrBackendProvider));
  };
  services.keepEndingPunctuation = [scope] {
    // A setting without a value yet counts as false, so a transcript never waits for it.
    const bool* keep = scope->read(voiceKeepEndingPunctuationProvider).valueOrNull();
    return keep != nullptr && *keep;
  };
  services.snackBars = container.read(snackBarSlotProvider);
  services.texts = std::move(texts);
  return services;
}

const Provider<const VoiceRecorderFactory> voiceRecorderFactoryProvider("voiceRecorderFactory", [](Ref) {
  return std::make_shared<const VoiceRecorderFactory>(createVoiceRecorder);
});
const Provider<const VessaLinkAsrBackend> vessaLinkAsrBackendProvider("vessaLinkAsrBackend", [](Ref ref) {
  // Watched rather than read, so a new client rebuilds the backend.
  return std::make_shared<const VessaLinkAsrBackend>(environmentVessaLinkAsrBackend(ref.watch(backendClientProvider)));
});

}  // namespace vessa
