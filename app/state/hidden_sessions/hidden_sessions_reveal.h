#pragma once

#include "core/providers.h"

namespace vessa {

// Whether hidden sessions are shown. Off until the user proves who they are.
class HiddenSessionsRevealNotifier : public Notifier<bool> {
 public:
  bool build() override { return false; }
};

inline const NotifierProvider<HiddenSessionsRevealNotifier> hiddenSessionsRevealProvider("hiddenSessionsReveal");

}  // namespace vessa
