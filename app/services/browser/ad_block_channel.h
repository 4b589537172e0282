#pragma once

#include <memory>
#include <string_view>

#include "core/async/task.h"

namespace vessa::engine {
class BinaryMessenger;
class MethodChannel;
}  // namespace vessa::engine

namespace vessa {

// Asks the platform's web view whether it can block ads and trackers. No
// platform registers a handler in the Linux build, so the answer is false.
class AdBlockChannel {
 public:
  static constexpr std::string_view channelName = "vessa.webview/adblock";

  explicit AdBlockChannel(engine::BinaryMessenger& messenger);
  virtual ~AdBlockChannel();
  AdBlockChannel(const AdBlockChannel&) = delete;
  AdBlockChannel& operator=(const AdBlockChannel&) = delete;

  // True only for a true answer. A missing handler or a platform error
  // (logged) means no support; any other failure reaches the caller.
  virtual Task<bool> isSupported();

 protected:
  // For a container without an engine: supports nothing.
  AdBlockChannel();

 private:
  std::unique_ptr<engine::MethodChannel> channel_;
};

}  // namespace vessa
