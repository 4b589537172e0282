#pragma once

// When another device selects a session in a project, that project's agent
// session list is fetched again here, so the session it opened shows up
// without waiting for the next refresh round. Lives as long as the frame.

#include <vector>

#include "core/providers/provider_container.h"

namespace vessa {

class RemoteSessionPulse {
 public:
  explicit RemoteSessionPulse(ProviderContainer& container);
  RemoteSessionPulse(const RemoteSessionPulse&) = delete;
  RemoteSessionPulse& operator=(const RemoteSessionPulse&) = delete;

 private:
  void refetch();

  ProviderContainer& container_;
  ProviderSubscription pulse_;
};

}  // namespace vessa
