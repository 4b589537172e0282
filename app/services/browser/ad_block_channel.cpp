#include "services/browser/ad_block_channel.h"

#include <string>

#include "core/base/errors.h"
#include "core/base/log.h"
#include "engine/codec.h"
#include "engine/method_channel.h"
#include "platform/method_channel_task.h"

namespace vessa {

AdBlockChannel::AdBlockChannel(engine::BinaryMessenger& messenger)
    : channel_(std::make_unique<engine::MethodChannel>(messenger, std::string(channelName))) {}

AdBlockChannel::AdBlockChannel() = default;

AdBlockChannel::~AdBlockChannel() = default;

Task<bool> AdBlockChannel::isSupported() {
  if (!channel_) co_return false;
  engine::Value answer;
  try {
    answer = co_await invokeMethod(*channel_, "isSupported");
  } catch (const NotImplementedError&) {
    co_return false;
  } catch (const PlatformError& error) {
    logLine(std::string("AdBlockChannel.isSupported: ") + error.what());
    co_return false;
  }
  // A null answer, or anything but a flag, is no support.
  const auto* flag = answer.getIf<bool>();
  co_return flag != nullptr && *flag;
}

}  // namespace vessa
