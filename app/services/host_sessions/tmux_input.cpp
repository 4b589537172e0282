#include "services/host_sessions/tmux_input.h"

#include "core/io/sh_command.h"
#include "services/host_sessions/host_command.h"

namespace vessa {

Task<void> sendKeys(std::shared_ptr<SshHandle> handle, std::string sessionName, std::vector<std::string> keys) {
  co_await handle->run(shCommand(sendKeysCommand(keys, sessionName)));
}

Task<void> sendText(std::shared_ptr<SshHandle> handle, std::string sessionName, std::string text) {
  co_await runHostCommand(std::move(handle), sendTextCommand(sessionName, text));
}

Task<void> submit(std::shared_ptr<SshHandle> handle, std::string sessionName) {
  co_await handle->run(shCommand(submitCommand(sessionName)));
}

Task<std::string> capturePane(std::shared_ptr<SshHandle> handle, std::string sessionName) {
  co_return co_await handle->run(shCommand(capturePaneCommand(sessionName)));
}

}  // namespace vessa
