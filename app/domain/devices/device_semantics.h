#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace vessa {

// The SSH login a device tells the account about.
struct DeviceSshSemantics {
  std::string username;
  std::int64_t port = 0;

  bool operator==(const DeviceSshSemantics&) const = default;
};

// What a device tells the account about itself; `ssh` only for a device that
// can host and whose SSH details are known.
struct DeviceSemantics {
  std::string name;
  std::optional<DeviceSshSemantics> ssh;

  bool operator==(const DeviceSemantics&) const = default;
};

// What the envelope sync knows of one device: no semantics when its sealed
// envelope exists but cannot be opened here.
struct DeviceSemanticsState {
  std::optional<DeviceSemantics> semantics;

  bool operator==(const DeviceSemanticsState&) const = default;
};

}  // namespace vessa
