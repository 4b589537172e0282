#pragma once

#include <string_view>

#include "core/base/errors.h"

namespace vessa {

// No SSH handle came for the host in time.
class HostNotConnectedError : public StateError {
 public:
  HostNotConnectedError() : StateError("Host not connected") {}
  std::string_view kind() const noexcept override { return "host-not-connected"; }
};

}  // namespace vessa
