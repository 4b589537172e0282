#include "state/agent_cli/host_exec.h"

#include "core/base/errors.h"
#include "core/base/log.h"
#include "core/providers/provider_container.h"
#include "l10n/english_kept_texts.h"
#include "l10n/gen/app_localizations.h"
#include "services/connection/host_connection.h"
#include "state/connection/connection_manager.h"

namespace vessa {
namespace {

constexpr Duration kHostReadyLimit = std::chrono::seconds(35);

}  // namespace

Task<HookHost> hostExec(Ref ref, std::string hostId) {
  std::shared_ptr<SshHandle> handle;
  try {
    auto connection = co_await ref.read(connectionManagerProvider)->get(hostId);
    handle = co_await connection->readyHandle(kHostReadyLimit);
  } catch (const AppError& error) {
    logFailure("hooks", "reaching " + hostId, error.what());
  }
  if (!handle) throw HookInstallError(std::string(englishAppLocalizations().profileHookHostUnreachable()));
  co_return HookHost{hostId, handle};
}

std::string hookFailureText(const AppLocalizations& texts, const std::exception_ptr& failure) {
  constexpr FixedText kKeptInEnglish[] = {&AppLocalizations::profileHookHostUnreachable};
  const std::string message = errorMessage(failure);
  return rewordedFromEnglish(texts, message, kKeptInEnglish).value_or(message);
}

}  // namespace vessa
