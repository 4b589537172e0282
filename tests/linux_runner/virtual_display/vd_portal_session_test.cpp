// Before Xlib, whose None and Bool macros break it.
#include <gtest/gtest.h>

#include "virtual_display/vd_portal_session.h"

#include <sys/stat.h>

#include "support/fake_desktop_portal.h"
#include "support/private_keyring.h"
#include "vd_tests/plugin_test_fixture.h"
#include "virtual_display/vd_input_injection.h"

namespace vessa::runner::test {
namespace {

using engine::ValueList;
using engine::ValueMap;
using vessa::test::FakeDesktopPortal;
using vessa::test::PortalAnswer;
using vessa::test::PortalCall;
using vessa::test::PortalScript;

const std::string tokenPrefix = "vessa_" + std::to_string(::getpid()) + "_";

// The counter of a token of this process, or -1 for any other text.
long tokenNumber(const std::string& printedToken) {
  const std::string prefix = "'" + tokenPrefix;
  if (printedToken.rfind(prefix, 0) != 0 || printedToken.back() != '\'') return -1;
  return std::stol(printedToken.substr(prefix.size(), printedToken.size() - prefix.size() - 1));
}

std::vector<std::string> methodsOf(const std::vector<PortalCall>& calls) {
  std::vector<std::string> methods;
  for (const auto& call : calls) {
    const std::string shortInterface = call.interface.substr(call.interface.rfind('.') + 1);
    methods.push_back(shortInterface + "." + call.method);
  }
  return methods;
}

class PortalSessionTest : public ::testing::Test {
 protected:
  PortalOpenResult open() {
    std::optional<PortalOpenResult> result;
    openPortalSession(state_, [&](PortalOpenResult opened) { result = std::move(opened); });
    EXPECT_TRUE(spinUntil([&] { return result.has_value(); }, 10s)) << "the open sequence never ended";
    return result.value_or(PortalOpenResult{false, "(never ended)"});
  }

  // Every session the portal made has been told to close.
  bool allSessionsClosed() {
    return spinUntil([&] { return portal_.closedSessions() == portal_.sessions(); }, 5s);
  }

  vessa::test::PrivateSessionBus bus_;
  FakeDesktopPortal portal_;
  PluginState state_;
};

TEST_F(PortalSessionTest, opens_a_remote_desktop_session_with_each_request_on_its_own_rising_token) {
  const PortalOpenResult result = open();
  ASSERT_TRUE(result.ok) << result.message;
  EXPECT_EQ(result.width, 1280);
  EXPECT_EQ(result.height, 800);
  EXPECT_TRUE(result.inputAvailable);

  ASSERT_EQ(portal_.sessions().size(), 1u);
  EXPECT_EQ(state_.portal.session, portal_.sessions()[0]);
  EXPECT_EQ(state_.portal.nodeId, 57u);
  EXPECT_EQ(state_.portal.pipewireSerial, 4242u);
  struct stat descriptor {};
  ASSERT_EQ(::fstat(state_.portal.pipewireFd, &descriptor), 0);
  EXPECT_TRUE(S_ISFIFO(descriptor.st_mode)) << "the pipe the portal handed over";

  const auto& calls = portal_.calls();
  EXPECT_EQ(methodsOf(calls),
            (std::vector<std::string>{"RemoteDesktop.CreateSession", "RemoteDesktop.SelectDevices",
                                      "ScreenCast.SelectSources", "RemoteDesktop.Start",
                                      "ScreenCast.OpenPipeWireRemote"}));
  // The fake answers on the path it builds from the caller's name and the
  // token; the sequence got past each wait, so each path was the expected one.
  std::vector<long> tokens = {tokenNumber(calls[0].options.at("handle_token")),
                              tokenNumber(calls[0].options.at("session_handle_token"))};
  for (std::size_t at = 1; at <= 3; ++at) tokens.push_back(tokenNumber(calls[at].options.at("handle_token")));
  for (std::size_t at = 0; at < tokens.size(); ++at) {
    EXPECT_GE(tokens[at], 0);
    if (at > 0) {
      EXPECT_GT(tokens[at], tokens[at - 1]) << "token " << at;
    }
  }
  auto withoutToken = [](std::map<std::string, std::string> options) {
    options.erase("handle_token");
    return options;
  };
  EXPECT_EQ(withoutToken(calls[1].options), (std::map<std::string, std::string>{{"types", "uint32 3"}}));
  EXPECT_EQ(withoutToken(calls[2].options),
            (std::map<std::string, std::string>{
                {"types", "uint32 1"}, {"multiple", "false"}, {"cursor_mode", "uint32 2"}}));
  EXPECT_EQ(withoutToken(calls[3].options), (std::map<std::string, std::string>{}));
  const std::string session = "objectpath '" + portal_.sessions()[0] + "'";
  for (std::size_t at = 1; at < calls.size(); ++at) EXPECT_EQ(calls[at].arguments.at(0), session) << at;
  EXPECT_EQ(calls[3].arguments.at(1), "''") << "no parent window";
  EXPECT_EQ(calls[4].options.size(), 0u);
}

TEST_F(PortalSessionTest, without_remote_desktop_the_screen_is_cast_view_only) {
  portal_.script.remoteDesktop = false;
  const PortalOpenResult result = open();
  ASSERT_TRUE(result.ok) << result.message;
  EXPECT_FALSE(result.inputAvailable);
  EXPECT_EQ(methodsOf(portal_.calls()),
            (std::vector<std::string>{"RemoteDesktop.CreateSession", "ScreenCast.CreateSession",
                                      "ScreenCast.SelectSources", "ScreenCast.Start",
                                      "ScreenCast.OpenPipeWireRemote"}));
  EXPECT_NE(portal_.calls()[0].options.at("handle_token"), portal_.calls()[1].options.at("handle_token"))
      << "the second attempt takes fresh tokens";
}

TEST_F(PortalSessionTest, each_failure_has_its_text_and_leaves_no_session_open) {
  state_.portal.requestTimeoutMs = 300;
  struct Case {
    const char* name;
    std::function<void(PortalScript&)> script;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"the user closes the dialog", [](PortalScript& s) { s.answers["Start"] = PortalAnswer::cancelled; },
       "screen sharing was cancelled"},
      {"the portal refuses", [](PortalScript& s) { s.answers["Start"] = PortalAnswer::denied; },
       "screen sharing was denied"},
      {"refused before the session exists",
       [](PortalScript& s) { s.answers["CreateSession"] = PortalAnswer::denied; }, "screen sharing was denied"},
      {"refused selecting the monitor", [](PortalScript& s) { s.answers["SelectSources"] = PortalAnswer::cancelled; },
       "screen sharing was cancelled"},
      {"nobody answers", [](PortalScript& s) { s.answers["Start"] = PortalAnswer::silent; },
       "desktop portal request timed out"},
      {"a request handle of another caller",
       [](PortalScript& s) { s.answers["SelectDevices"] = PortalAnswer::otherHandle; },
       "desktop portal returned an unexpected request handle"},
      {"no session handle", [](PortalScript& s) { s.sessionHandle = false; },
       "desktop portal did not return a session handle"},
      {"no streams", [](PortalScript& s) { s.streams = PortalScript::Streams::absent; },
       "desktop portal did not return a screen stream"},
      {"no stream in the list", [](PortalScript& s) { s.streams = PortalScript::Streams::empty; },
       "desktop portal returned an empty screen stream"},
      {"no descriptor", [](PortalScript& s) { s.pipewireFd = false; }, "desktop portal returned no PipeWire fd"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    portal_.script = PortalScript{};
    c.script(portal_.script);
    const PortalOpenResult result = open();
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.message, c.message);
    EXPECT_TRUE(state_.portal.session.empty());
    EXPECT_FALSE(state_.portal.bus);
    EXPECT_EQ(state_.portal.pipewireFd, -1);
    EXPECT_TRUE(allSessionsClosed());
  }
}

TEST_F(PortalSessionTest, stopping_closes_the_session_and_a_new_open_closes_the_old_one_first) {
  ASSERT_TRUE(open().ok);
  const std::string first = state_.portal.session;
  ASSERT_TRUE(open().ok);
  EXPECT_NE(state_.portal.session, first);
  EXPECT_TRUE(spinUntil([&] { return portal_.closedSessions() == std::vector{first}; }, 5s));

  stopPortal(state_);
  EXPECT_TRUE(state_.portal.session.empty());
  EXPECT_FALSE(state_.portal.bus);
  EXPECT_EQ(state_.portal.pipewireFd, -1);
  EXPECT_EQ(state_.portal.nodeId, 0u);
  EXPECT_EQ(state_.portal.pipewireSerial, 0u);
  EXPECT_TRUE(allSessionsClosed());
}

TEST_F(PortalSessionTest, stopping_while_the_dialog_is_shown_abandons_the_open_without_answering) {
  portal_.script.answers["Start"] = PortalAnswer::silent;
  state_.portal.requestTimeoutMs = 300;
  bool answered = false;
  openPortalSession(state_, [&](PortalOpenResult) { answered = true; });
  ASSERT_TRUE(spinUntil([&] { return !portal_.callsOf("Start").empty(); }, 5s));
  stopPortal(state_);
  EXPECT_TRUE(allSessionsClosed());
  spinFor(600ms);  // past the request's time limit
  EXPECT_FALSE(answered) << "the caller that stopped it is not answered";
  EXPECT_TRUE(state_.portal.session.empty());
  EXPECT_FALSE(state_.portal.bus);
}

TEST(PortalNames, request_paths_come_from_the_unique_name_and_tokens_rise) {
  EXPECT_EQ(portalRequestPath(":1.205", "vessa_4242_0"), "/org/freedesktop/portal/desktop/request/1_205/vessa_4242_0");
  EXPECT_EQ(portalRequestPath(":1.42", "t"), "/org/freedesktop/portal/desktop/request/1_42/t");
  const std::string first = portalToken();
  const std::string second = portalToken();
  ASSERT_EQ(first.rfind(tokenPrefix, 0), 0u) << first;
  ASSERT_EQ(second.rfind(tokenPrefix, 0), 0u) << second;
  EXPECT_EQ(std::stol(second.substr(tokenPrefix.size())), std::stol(first.substr(tokenPrefix.size())) + 1);
}

// Input on a portal capture, as the plugin sets it up after the open.
class PortalInputTest : public PortalSessionTest {
 protected:
  void SetUp() override {
    const PortalOpenResult result = open();
    ASSERT_TRUE(result.ok) << result.message;
    state_.capture.isPortal = true;
    state_.capture.width = result.width;
    state_.capture.height = result.height;
    session_ = "objectpath '" + state_.portal.session + "'";
  }

  // The notifications received once `count` have arrived, each as its
  // method and the arguments after the session and options.
  std::vector<std::string> notifications(std::size_t count) {
    auto received = [&] {
      std::vector<const PortalCall*> found;
      for (const auto& call : portal_.calls()) {
        if (call.method.rfind("Notify", 0) == 0) found.push_back(&call);
      }
      return found;
    };
    EXPECT_TRUE(spinUntil([&] { return received().size() >= count; }, 5s));
    std::vector<std::string> texts;
    for (const PortalCall* call : received()) {
      EXPECT_EQ(call->arguments.at(0), session_);
      std::string text = call->method;
      for (std::size_t at = 2; at < call->arguments.size(); ++at) text += " " + call->arguments[at];
      for (const auto& [key, value] : call->options) text += " " + key + "=" + value;
      texts.push_back(text);
    }
    return texts;
  }

  std::string session_;
};

TEST_F(PortalInputTest, pointer_buttons_axis_and_keys_become_remote_desktop_notifications) {
  injectPointer(state_, ValueMap{{"x", 0.5}, {"y", 1.5}, {"kind", "click"}});
  injectPointer(state_, ValueMap{{"x", 0.25}, {"y", 0.25}, {"kind", "rclick"}});
  injectScroll(state_, ValueMap{{"x", 0.0}, {"y", 0.0}, {"dx", 3}, {"dy", 12.0}, {"finish", true}});
  injectScroll(state_, ValueMap{{"x", 0.0}, {"y", 0.0}, {"dy", -2.5}});
  // é is Latin-1, € is not.
  injectText(state_, ValueMap{{"s", "\xc3\xa9\xe2\x82\xac"}});
  injectKey(state_, ValueMap{{"k", "c"}, {"mods", ValueList{"ctrl"}}});
  // Doubles print with a fraction, int32 bare and uint32 named.
  EXPECT_EQ(notifications(18), (std::vector<std::string>{
                                   "NotifyPointerMotionAbsolute uint32 57 640.0 800.0",
                                   "NotifyPointerButton 272 uint32 1",
                                   "NotifyPointerButton 272 uint32 0",
                                   "NotifyPointerMotionAbsolute uint32 57 320.0 200.0",
                                   "NotifyPointerButton 273 uint32 1",
                                   "NotifyPointerButton 273 uint32 0",
                                   "NotifyPointerMotionAbsolute uint32 57 0.0 0.0",
                                   "NotifyPointerAxis -3.0 -12.0 finish=true",
                                   "NotifyPointerMotionAbsolute uint32 57 0.0 0.0",
                                   "NotifyPointerAxis -0.0 2.5",
                                   "NotifyKeyboardKeysym 233 uint32 1",
                                   "NotifyKeyboardKeysym 233 uint32 0",
                                   "NotifyKeyboardKeysym 16785580 uint32 1",
                                   "NotifyKeyboardKeysym 16785580 uint32 0",
                                   "NotifyKeyboardKeysym 65507 uint32 1",
                                   "NotifyKeyboardKeysym 99 uint32 1",
                                   "NotifyKeyboardKeysym 99 uint32 0",
                                   "NotifyKeyboardKeysym 65507 uint32 0",
                               }));
}

}  // namespace
}  // namespace vessa::runner::test
