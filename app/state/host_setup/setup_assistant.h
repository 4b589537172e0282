#pragma once

#include "core/providers/providers.h"

namespace vessa {

// True while the host setup assistant covers the frame. No assistant is
// shown on this platform yet, so it stays false.
class SetupAssistantVisible : public Notifier<bool> {
 public:
  bool build() override { return false; }
};
extern const NotifierProvider<SetupAssistantVisible> setupAssistantVisibleProvider;

}  // namespace vessa
