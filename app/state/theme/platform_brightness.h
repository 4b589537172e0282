#pragma once

#include "core/providers/providers.h"
#include "domain/settings/device_prefs_enums.h"

namespace vessa {

// The desktop's light or dark preference as the views last read it, for
// what the "system" theme mode means below them; light until they do.
class PlatformBrightnessNotifier : public Notifier<Brightness> {
 public:
  Brightness build() override { return Brightness::light; }
  void set(Brightness brightness) { setState(brightness); }
};

extern const NotifierProvider<PlatformBrightnessNotifier> platformBrightnessProvider;

}  // namespace vessa
