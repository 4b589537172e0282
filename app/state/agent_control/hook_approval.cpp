#include "state/agent_control/hook_approval.h"

#include "core/text/json.h"
#include "core/base/log.h"
#include "core/providers/provider_container.h"
#include "domain/agent_control/hook_approval_answer.h"
#include "services/agent_control/hook_approval_answer_writer.h"
#include "state/connection/connection_manager.h"
#include "state/connection/host_handle.h"
#include "state/diagnostics/client_events.h"

namespace vessa {

Task<bool> answerHookApproval(ProviderContainer& container, bool allow, std::string hostId, std::string requestId) {
  if (!isHookRequestId(requestId)) co_return false;
  auto handle = co_await currentHostHandle(container.read(connectionManagerProvider), hostId);
  if (!handle) co_return false;
  bool written = false;
  try {
    written = co_await writeHookApprovalAnswer(std::move(handle), std::move(requestId), allow);
  } catch (const AppError& error) {
    logFailure("hook approval", "answering on " + hostId, error.what());
  }
  if (!written) co_return false;
  auto events = container.read(clientEventsProvider);
  Json props = Json::object();
  props["kind"] = "approval";
  co_await events->log("core_action", std::move(props));
  co_return true;
}

}  // namespace vessa
