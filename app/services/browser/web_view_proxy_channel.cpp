/*
 * Forwards the proxy calls over one method channel and turns a missing handler or a platform error
 * into false, or into nothing for clearProxy. Only platform errors are logged; other exceptions
 * reach the caller. An instance built without a messenger has no channel, and its calls return
 * before sending anything.
 */
#include "services/browser/web_view_proxy_channel.h"

#include <utility>

#include "core/base/errors.h"
#include "core/base/log.h"
#include "engine/codec.h"
#include "engine/method_channel.h"
#include "platform/method_channel_task.h"

namespace vessa {
namespace {

// Anything but true, a null answer included, is a refusal.
bool answeredTrue(const engine::Value& answer) {
  const auto* flag = answer.getIf<bool>();
  return flag != nullptr && *flag;
}

}  // namespace

WebViewProxyChannel::WebViewProxyChannel(engine::BinaryMessenger& messenger)
    : channel_(std::make_unique<engine::MethodChannel>(messenger, std::string(channelName))) {}

// Leaves channel_ null, which is why each call tests it first.
WebViewProxyChannel::WebViewProxyChannel() = default;

// Defined here because the header only forward-declares MethodChannel, and unique_ptr needs the
// complete type to delete it.
WebViewProxyChannel::~WebViewProxyChannel() = default;

Task<bool> WebViewProxyChannel::setProxy(int port, std::string username, std::string password) {
  if (!channel_) co_return false;
  // Built before the await, with both strings moved into the map, so username and password must
  // not be read after this.
  engine::ValueMap arguments{{"port", engine::Value(port)},
                             {"username", engine::Value(std::move(username))},
                             {"password", engine::Value(std::move(password))}};
  engine::Value answer;
  try {
    answer = co_await invokeMethod(*channel_, "setProxy", engine::Value(std::move(arguments)));
  } catch (const NotImplementedError&) {
    co_return false;
  } catch (const PlatformError& error) {
    logLine(std::string("WebViewProxyChannel.setProxy: ") + error.what());
    co_return false;
  }
  co_return answeredTrue(answer);
}

Task<void> WebViewProxyChannel::clearProxy() {
  if (!channel_) co_return;
  try {
    co_await invokeMethod(*channel_, "clearProxy");
  } catch (const NotImplementedError&) {
    // No web view here was ever given a proxy.
  } catch (const PlatformError& error) {
    logLine(std::string("WebViewProxyChannel.clearProxy: ") + error.what());
  }
}

Task<bool> WebViewProxyChannel::isSupported() {
  if (!channel_) co_return false;
  engine::Value answer;
  try {
    answer = co_await invokeMethod(*channel_, "isSupported");
  } catch (const NotImplementedError&) {
    co_return false;
  } catch (const PlatformError& error) {
    logLine(std::string("WebViewProxyChannel.isSupported: ") + error.what());
    co_return false;
  }
  // Reaching this line only means the platform replied; its answer still decides.
  co_return answeredTrue(answer);
}

}  // namespace vessa
