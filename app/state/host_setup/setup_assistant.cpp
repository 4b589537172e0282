#include "state/host_setup/setup_assistant.h"

namespace vessa {

const NotifierProvider<SetupAssistantVisible> setupAssistantVisibleProvider("setupAssistantVisible");

}  // namespace vessa
