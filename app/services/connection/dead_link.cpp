#include "services/connection/dead_link.h"

#include "services/ssh/ssh_handle.h"

namespace vessa {

bool errorSuggestsDeadLink(const std::exception& error) {
  if (dynamic_cast<const SshSocketError*>(&error) != nullptr) return true;
  if (dynamic_cast<const TimeoutError*>(&error) != nullptr) return true;
  if (const auto* state = dynamic_cast<const SshStateError*>(&error)) {
    const auto& message = state->message();
    return message.find("Transport is closed") != std::string::npos ||
           message.find("Connection closed") != std::string::npos;
  }
  return false;
}

bool errorSuggestsDeadLink(const std::exception_ptr& error) {
  if (!error) return false;
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& caught) {
    return errorSuggestsDeadLink(caught);
  } catch (...) {
    // Not one of ours; nothing says the link died.
    return false;
  }
}

}  // namespace vessa
