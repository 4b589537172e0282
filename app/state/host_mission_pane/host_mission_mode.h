#pragma once

#include "core/providers/providers.h"

namespace vessa {

// What the mission's detail half shows.
enum class HostMissionMode { overview, code, later };

class HostMissionModeNotifier : public Notifier<HostMissionMode> {
 public:
  HostMissionMode build() override { return HostMissionMode::overview; }
  void select(HostMissionMode mode) { setState(mode); }
};

// Not auto-disposed: the chosen mode survives the mission being hidden and
// shown again for the whole run.
extern const NotifierProvider<HostMissionModeNotifier> hostMissionModeProvider;

}  // namespace vessa
