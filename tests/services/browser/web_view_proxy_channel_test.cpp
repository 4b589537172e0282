/*
 * Checks how WebViewProxyChannel turns the platform's answers into plain booleans. A method
 * channel on the engine's platform side plays the platform, and the object under test sends from
 * the app side.
 */
#include "services/browser/web_view_proxy_channel.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/messenger.h"
#include "engine/method_channel.h"
#include "support/loop_test.h"

namespace vessa {
namespace {

using Answer = std::function<void(engine::MethodResult&)>;

TEST(WebViewProxyChannel, takes_only_a_true_answer_as_yes_and_never_fails) {
  struct Case {
    const char* what;
    Answer answer;  // empty: no handler at all, as on Linux
    bool expected;
  };
  const std::vector<Case> cases{
      {"no handler", {}, false},
      {"true", [](engine::MethodResult& result) { result.success(true); }, true},
      {"false", [](engine::MethodResult& result) { result.success(false); }, false},
      {"null", [](engine::MethodResult& result) { result.success(); }, false},
      {"a number", [](engine::MethodResult& result) { result.success(1); }, false},
      {"a platform error", [](engine::MethodResult& result) { result.error("proxy_failed", "refused"); }, false},
      {"not implemented", [](engine::MethodResult& result) { result.notImplemented(); }, false},
  };
  for (const auto& c : cases) {
    // A new loop and engine for each case, so no handler is left over from the case before.
    test::LoopDriver driver;
    engine::Engine engine;
    // The name has to match the one WebViewProxyChannel sends on, or no call would reach the
    // handler.
    engine::MethodChannel platform(engine.platformMessenger(), "vessa.webview/proxy");
    std::vector<std::string> calls;
    if (c.answer) {
      platform.setMethodCallHandler([&](const engine::MethodCall& call, engine::MethodResult result) {
        calls.push_back(call.method);
        c.answer(result);
      });
    }
    WebViewProxyChannel channel(engine.appMessenger());
    EXPECT_EQ(driver.run(channel.isSupported()), c.expected) << c.what;
    EXPECT_EQ(driver.run(channel.setProxy(8080, "vessalink", "secret")), c.expected) << c.what;
    // Has no result to compare: it only has to complete, even after an error or with no handler.
    driver.run(channel.clearProxy());
    // Also shows that a "no" from isSupported does not hold back the later calls.
    if (c.answer) EXPECT_EQ(calls, (std::vector<std::string>{"isSupported", "setProxy", "clearProxy"})) << c.what;
  }
}

}  // namespace
}  // namespace vessa
