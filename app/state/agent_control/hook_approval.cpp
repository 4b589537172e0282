#include "state/agent_control/hook_approval.h"

#include "core/log.h"
#include "domain/agent_control/hook_approval_answer.h"
#include "services/agent_control/hook_approval_answer_writer.h"
#include "services/connection/host_connection.h"
#include "state/connection/connection_manager.h"

namespace vessa {

Task<bool> answerHookApproval(ProviderContainer& container, bool allow, std::string hostId, std::string requestId) {
  if (!isHookRequestId(requestId)) co_return false;
  auto connection = container.read(connectionManagerProvider)->peek(hostId);
  auto handle = connection ? connection->currentHandle() : nullptr;
  if (!handle) co_return false;
  try {
    co_return co_await writeHookApprovalAnswer(std::move(handle), std::move(requestId), allow);
  } catch (const AppError& error) {
    logFailure("hook approval", "answering on " + hostId, error.what());
    co_return false;
  }
}

}  // namespace vessa
