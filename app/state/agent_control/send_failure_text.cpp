#include "state/agent_control/send_failure_text.h"

#include "l10n/gen/app_localizations.h"

namespace vessa {

std::string sendFailureText(const AppLocalizations& texts, std::optional<SendFailureKind> kind) {
  switch (kind.value_or(SendFailureKind::unreachable)) {
    case SendFailureKind::unreachable: return std::string(texts.chatNotSentUnreachable());
    case SendFailureKind::hostChannelsBusy: return std::string(texts.chatNotSentHostChannelsBusy());
    case SendFailureKind::agentBusy: return std::string(texts.chatNotSentAgentBusy());
    case SendFailureKind::notAgentTui: return std::string(texts.chatNotSentNoAgent());
    case SendFailureKind::needsBridgeConfirm: return std::string(texts.chatNotSentNeedsResume());
    case SendFailureKind::bridgeDeclined: return std::string(texts.chatNotSentResumeCancelled());
  }
  return std::string(texts.chatNotSentUnreachable());
}

}  // namespace vessa
