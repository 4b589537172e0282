#pragma once

// What the application's voice buttons reach: the microphone, the speech
// function of the signed-in backend, the punctuation setting and the snack
// bars. Tests replace the recorder's source and the backend.

#include <functional>
#include <memory>

#include "config/voice_input/vessa_link_asr_session.h"
#include "core/providers/providers.h"
#include "services/voice_input/voice_recorder.h"
#include "state/backend_client/backend_client_provider.h"
#include "state/voice_input/voice_input_button_model.h"

namespace vessa {

class ProviderContainer;

using VoiceRecorderFactory = std::function<std::shared_ptr<VoiceRecorder>()>;

extern const Provider<const VoiceRecorderFactory> voiceRecorderFactoryProvider;

extern const Provider<const VessaLinkAsrBackend> vessaLinkAsrBackendProvider;

// `container` outlives every button made with the result; `ensureConsent`
// is the consent check with the view's dialog.
VoiceInputServices voiceInputServices(ProviderContainer& container, std::shared_ptr<const AppLocalizations> texts,
                                      std::function<Task<bool>()> ensureConsent);

}  // namespace vessa
