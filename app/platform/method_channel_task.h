#pragma once

#include <functional>
#include <string>

#include "core/async/task.h"
#include "engine/codec.h"

namespace vessa::engine {
class MethodChannel;
}

namespace vessa {

// Calls `method` on the other end and gives its value. An error reply throws
// PlatformError (code, message, details as text); a method nobody implements
// throws NotImplementedError. The call is sent when the task first runs; its
// reply may arrive after the awaiting task is gone.
Task<engine::Value> invokeMethod(engine::MethodChannel& channel, std::string method, engine::Value arguments = {});

// Answers each incoming call with the task `handler` makes: its value is the
// success; a thrown PlatformError answers that error, NotImplementedError
// answers not implemented, and anything else the error "error" with the
// exception's message. An empty handler removes the channel's handler.
void setMethodCallHandler(engine::MethodChannel& channel,
                          std::function<Task<engine::Value>(engine::MethodCall)> handler);

// A value as text for error details and log lines: nothing for null, a
// string as it is, anything else as JSON.
std::string describeValue(const engine::Value& value);

}  // namespace vessa
