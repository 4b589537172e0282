#include "state/timeline/subagent_links.h"

namespace vessa {

// The rules that correct the data belong to the sub-agent links; until they
// come the data is shown as the transcript gives it.
std::shared_ptr<const ChatSessionData> retainKnownSessionModel(const std::shared_ptr<const ChatSessionData>& data,
                                                               const std::optional<std::string>&) {
  return data;
}

std::shared_ptr<const ChatSessionData> fillSubagentAgentIds(const std::shared_ptr<const ChatSessionData>& data,
                                                            const std::map<std::string, std::string>&) {
  return data;
}

}  // namespace vessa
