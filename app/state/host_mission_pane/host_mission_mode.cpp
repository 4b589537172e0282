#include "state/host_mission_pane/host_mission_mode.h"

namespace vessa {

const NotifierProvider<HostMissionModeNotifier> hostMissionModeProvider("hostMissionMode");

}  // namespace vessa
