#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "core/async/task.h"

namespace vessa::engine {
class BinaryMessenger;
class MethodChannel;
}  // namespace vessa::engine

namespace vessa {

// Points the platform's web view at the loopback proxy. Where the platform
// registers no handler (the Linux build), every call answers false or does
// nothing, and the web view keeps its own networking.
class WebViewProxyChannel {
 public:
  static constexpr std::string_view channelName = "vessa.webview/proxy";

  explicit WebViewProxyChannel(engine::BinaryMessenger& messenger);
  virtual ~WebViewProxyChannel();
  WebViewProxyChannel(const WebViewProxyChannel&) = delete;
  WebViewProxyChannel& operator=(const WebViewProxyChannel&) = delete;

  // Sends {"port", "username", "password"}: the web view must address the
  // proxy as 127.0.0.1:port and answer its 407 with these credentials. True
  // when the web view took the proxy.
  virtual Task<bool> setProxy(int port, std::string username, std::string password);
  virtual Task<void> clearProxy();
  virtual Task<bool> isSupported();

 protected:
  // For stand-ins that answer without a platform.
  WebViewProxyChannel();

 private:
  std::unique_ptr<engine::MethodChannel> channel_;
};

}  // namespace vessa
