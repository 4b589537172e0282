#pragma once

#include <vector>

#include "core/text/json.h"
#include "domain/devices/device_envelope.h"

namespace vessa {

// The account's seal recipients as list_device_seal_recipients answers
// them, in the backend's order: 1 to 64 readable entries of one epoch with
// distinct recipient ids. Anything else is empty, since sealing to part of
// the account would lock the rest out.
std::vector<DeviceSealRecipient> readDeviceSealManifest(const Json& answer);

}  // namespace vessa
