#pragma once

#include <functional>
#include <memory>

#include "core/async/task.h"
#include "core/text/json.h"

namespace vessa {

// Broadcasts a wire object on the route presence channel; true when the
// channel accepted it. The presence service attaches one to each signal bus.
using BroadcastSender = std::function<Task<bool>(Json payload)>;

// Holds the sender for the whole call, so a detach meanwhile cannot free it.
inline Task<bool> sendThrough(std::shared_ptr<const BroadcastSender> sender, Json payload) {
  co_return co_await (*sender)(std::move(payload));
}

}  // namespace vessa
