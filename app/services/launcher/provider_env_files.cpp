/*
 * Saves provider settings on a host and probes for them, over the SSH handle it is given. Each
 * write builds a command with its input and hands it to writePrivateFile, which checks the exit
 * code; each probe runs a shell command and passes what it returns to the matching parser.
 */
#include "services/launcher/provider_env_files.h"

#include "core/base/errors.h"
#include "core/io/sh_command.h"
#include "services/host_sessions/host_command.h"
#include "services/ssh/ssh_handle.h"

namespace vessa {
namespace {

Task<void> writePrivateFile(std::shared_ptr<SshHandle> handle, HostCommandWithInput write, const char* what) {
  const auto result = co_await runHostCommand(std::move(handle), std::move(write));
  // The message holds only the fixed label, not the command's own output. Errors thrown by
  // runHostCommand itself pass through unchanged.
  if (result.exitCode != 0) throw StateError(std::string("could not save ") + what + " on the host");
}

}  // namespace

// Taken by value: the coroutine frame must own them while it is suspended.
Task<void> writeZaiEnvFile(std::shared_ptr<SshHandle> handle, std::string apiKey, std::string baseUrl) {
  co_await writePrivateFile(std::move(handle), zaiEnvFileWrite(apiKey, baseUrl), "the Z.ai key");
}

Task<void> writeDeepseekEnvFile(std::shared_ptr<SshHandle> handle, std::string apiKey) {
  co_await writePrivateFile(std::move(handle), deepseekEnvFileWrite(apiKey), "the DeepSeek key");
}

Task<void> writeDeepseekModelsFile(std::shared_ptr<SshHandle> handle, std::string catalogue) {
  co_await writePrivateFile(std::move(handle), deepseekModelsFileWrite(std::move(catalogue)),
                            "the DeepSeek model list");
}

Task<bool> probeZaiEnvFile(std::shared_ptr<SshHandle> handle) {
  co_return parseZaiEnvProbe(co_await handle->run(shCommand(zaiEnvProbeCommand())));
}

Task<DeepseekEnvFiles> probeDeepseekEnvFiles(std::shared_ptr<SshHandle> handle) {
  co_return parseDeepseekEnvProbe(co_await handle->run(shCommand(deepseekEnvProbeCommand())));
}

Task<std::optional<PiFlavors>> probePiFlavors(std::shared_ptr<SshHandle> handle) {
  co_return parsePiFlavorProbe(co_await handle->run(shCommand(piFlavorProbeCommand())));
}

}  // namespace vessa
