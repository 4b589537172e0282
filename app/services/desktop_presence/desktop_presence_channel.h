#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "core/async/task.h"
#include "engine/codec.h"

namespace vessa::engine {
class BinaryMessenger;
class MethodChannel;
}  // namespace vessa::engine

namespace vessa {

// The presence channel between the application and the executable's window
// code, in both directions. Each object is its own view of the one channel
// name: several may exist, and only the handler one of them installed is
// removed when that one goes.
class DesktopPresenceChannel {
 public:
  static constexpr std::string_view channelName = "vessa.desktop/presence";

  explicit DesktopPresenceChannel(engine::BinaryMessenger& messenger);
  ~DesktopPresenceChannel();
  DesktopPresenceChannel(const DesktopPresenceChannel&) = delete;
  DesktopPresenceChannel& operator=(const DesktopPresenceChannel&) = delete;

  // Whether the window is mapped; none when the answer is null. An answer of
  // another type is an InvalidDataError.
  Task<std::optional<bool>> isWindowVisible();
  Task<void> presentWindow();
  Task<void> hideWindow();
  Task<void> quitApp();
  Task<void> setKeepInMenuBar(bool keep);
  Task<void> registerLoginItem();
  Task<void> unregisterLoginItem();
  Task<void> relaunch();

  // Calls from the executable; see setMethodCallHandler for how the task's
  // outcome answers them.
  void setHandler(std::function<Task<engine::Value>(engine::MethodCall)> handler);
  void removeHandler();

 private:
  Task<void> call(const char* method, engine::Value arguments = {});

  std::unique_ptr<engine::MethodChannel> channel_;
};

// The window manager add-on the executable registers: the window's own
// visibility, independent of the presence protocol.
class WindowManagerChannel {
 public:
  static constexpr std::string_view channelName = "vessa.window_manager";

  explicit WindowManagerChannel(engine::BinaryMessenger& messenger);
  ~WindowManagerChannel();
  WindowManagerChannel(const WindowManagerChannel&) = delete;
  WindowManagerChannel& operator=(const WindowManagerChannel&) = delete;

  // A null answer counts as visible, so that nothing is shown twice.
  Task<bool> isVisible();
  Task<void> hide();
  Task<void> show();

 private:
  std::unique_ptr<engine::MethodChannel> channel_;
};

}  // namespace vessa
