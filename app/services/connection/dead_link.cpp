#include "services/connection/dead_link.h"

#include "core/base/errors.h"
#include "services/ssh/ssh_handle.h"

namespace vessa {

bool errorSuggestsDeadLink(const std::exception& error) {
  return dynamic_cast<const SshSocketError*>(&error) != nullptr ||
         dynamic_cast<const SshTransportClosedError*>(&error) != nullptr ||
         dynamic_cast<const TimeoutError*>(&error) != nullptr;
}

bool errorSuggestsDeadLink(const std::exception_ptr& error) {
  // A non-standard throw is not one of ours: nothing says the link died.
  const auto* standard = errorAs<std::exception>(error);
  return standard != nullptr && errorSuggestsDeadLink(*standard);
}

}  // namespace vessa
