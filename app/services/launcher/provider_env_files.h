#pragma once

// The provider key files and launch probes run on a host's link. A failed
// write fails with StateError; nothing of a key reaches its message.

#include <memory>
#include <optional>
#include <string>

#include "core/async/task.h"
#include "domain/launcher/provider_env_files.h"

namespace vessa {

class SshHandle;

Task<void> writeZaiEnvFile(std::shared_ptr<SshHandle> handle, std::string apiKey, std::string baseUrl);
Task<void> writeDeepseekEnvFile(std::shared_ptr<SshHandle> handle, std::string apiKey);
Task<void> writeDeepseekModelsFile(std::shared_ptr<SshHandle> handle, std::string catalogue);
Task<bool> probeZaiEnvFile(std::shared_ptr<SshHandle> handle);
Task<DeepseekEnvFiles> probeDeepseekEnvFiles(std::shared_ptr<SshHandle> handle);
Task<std::optional<PiFlavors>> probePiFlavors(std::shared_ptr<SshHandle> handle);

}  // namespace vessa
