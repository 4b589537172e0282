#pragma once

#include <optional>

#include "engine/codec.h"

namespace vessa::engine {

// How a caller reads the answer to a method call: nobody answering and an
// empty answer both mean "not implemented"; garbage is a "decode_error".
MethodResponse decodeMethodReply(const std::optional<Bytes>& reply);

}  // namespace vessa::engine
