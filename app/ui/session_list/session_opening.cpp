#include "ui/session_list/session_opening.h"

namespace vessa::ui {

Task<void> openAgentSession(ProviderContainer&, ProjectEntry, std::optional<std::string>, AgentSessionRef,
                            OpenAgentSessionArgs) {
  co_return;
}

Task<void> attachSession(Ref, std::string, std::string, std::string, AttachSessionArgs) { co_return; }

Task<void> promptNewSession(FrameContext&, ProjectEntry) { co_return; }

}  // namespace vessa::ui
