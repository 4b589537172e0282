#pragma once

#include "core/providers/providers.h"
#include "core/async/task.h"

namespace vessa {

// Whether dictated segments keep their closing full stop; read once, and
// false until it has loaded. Nothing in the application changes it.
class VoiceKeepEndingPunctuationNotifier : public AsyncNotifier<bool> {
 public:
  Task<bool> build() override;
};

extern const AsyncNotifierProvider<VoiceKeepEndingPunctuationNotifier> voiceKeepEndingPunctuationProvider;

}  // namespace vessa
