#include "services/desktop_presence/desktop_presence_channel.h"

#include <string>
#include <utility>

#include "core/base/errors.h"
#include "engine/method_channel.h"
#include "platform/method_channel_task.h"

namespace vessa {
namespace {

std::optional<bool> optionalBoolean(const engine::Value& answer, std::string_view method) {
  if (answer.isNull()) return std::nullopt;
  if (const auto* flag = answer.getIf<bool>()) return *flag;
  throw InvalidDataError(std::string(method) + " answered " + describeValue(answer) + " instead of a boolean");
}

}  // namespace

DesktopPresenceChannel::DesktopPresenceChannel(engine::BinaryMessenger& messenger)
    : channel_(std::make_unique<engine::MethodChannel>(messenger, std::string(channelName))) {}

DesktopPresenceChannel::~DesktopPresenceChannel() = default;

Task<void> DesktopPresenceChannel::call(const char* method, engine::Value arguments) {
  co_await invokeMethod(*channel_, method, std::move(arguments));
}

Task<std::optional<bool>> DesktopPresenceChannel::isWindowVisible() {
  auto answer = co_await invokeMethod(*channel_, "isWindowVisible");
  co_return optionalBoolean(answer, "isWindowVisible");
}

Task<void> DesktopPresenceChannel::presentWindow() { return call("presentWindow"); }
Task<void> DesktopPresenceChannel::hideWindow() { return call("hideWindow"); }
Task<void> DesktopPresenceChannel::quitApp() { return call("quitApp"); }
Task<void> DesktopPresenceChannel::setKeepInMenuBar(bool keep) { return call("setKeepInMenuBar", keep); }
Task<void> DesktopPresenceChannel::registerLoginItem() { return call("registerLoginItem"); }
Task<void> DesktopPresenceChannel::unregisterLoginItem() { return call("unregisterLoginItem"); }
Task<void> DesktopPresenceChannel::relaunch() { return call("relaunch"); }

void DesktopPresenceChannel::setHandler(std::function<Task<engine::Value>(engine::MethodCall)> handler) {
  setMethodCallHandler(*channel_, std::move(handler));
}

void DesktopPresenceChannel::removeHandler() { channel_->setMethodCallHandler({}); }

WindowManagerChannel::WindowManagerChannel(engine::BinaryMessenger& messenger)
    : channel_(std::make_unique<engine::MethodChannel>(messenger, std::string(channelName))) {}

WindowManagerChannel::~WindowManagerChannel() = default;

Task<bool> WindowManagerChannel::isVisible() {
  auto answer = co_await invokeMethod(*channel_, "isVisible");
  co_return optionalBoolean(answer, "isVisible").value_or(true);
}

Task<void> WindowManagerChannel::hide() { co_await invokeMethod(*channel_, "hide"); }
Task<void> WindowManagerChannel::show() { co_await invokeMethod(*channel_, "show"); }

}  // namespace vessa
