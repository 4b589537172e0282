// Before Xlib, whose None and Bool macros break it.
#include <gtest/gtest.h>

#include <gdk/gdk.h>

#include "support/fake_desktop_portal.h"
#include "support/private_keyring.h"
#include "vd_tests/plugin_test_fixture.h"

namespace vessa::runner::test {
namespace {

using engine::Value;
using engine::ValueMap;
using vessa::test::FakeDesktopPortal;

std::vector<std::string> methodsOf(const FakeDesktopPortal& portal) {
  std::vector<std::string> methods;
  for (const auto& call : portal.calls()) {
    methods.push_back(call.interface.substr(call.interface.rfind('.') + 1) + "." + call.method);
  }
  return methods;
}

// A desktop the plugin cannot grab with X (no GDK display here, as under
// Wayland): a mirror goes to the desktop portal. The portal's PipeWire
// stream cannot play here, so this portal hands over no descriptor and the
// create ends with its words, every session closed.
TEST(PortalMirror, without_an_x_display_a_mirror_goes_to_the_portal_and_its_failure_closes_the_session) {
  ASSERT_EQ(gdk_display_get_default(), nullptr) << "this suite runs without a GDK display";
  vessa::test::PrivateSessionBus bus;
  FakeDesktopPortal portal;
  portal.script.remoteDesktop = false;
  portal.script.pipewireFd = false;
  PluginHarness plugin;

  auto created = plugin.call("create", Value(ValueMap{{"mode", "mirror"}, {"displayId", 3}}));
  ASSERT_TRUE(created.isError());
  EXPECT_EQ(created.error().code, "create_failed");
  EXPECT_EQ(created.error().message, "desktop portal returned no PipeWire fd");
  EXPECT_EQ(methodsOf(portal), (std::vector<std::string>{"RemoteDesktop.CreateSession", "ScreenCast.CreateSession",
                                                         "ScreenCast.SelectSources", "ScreenCast.Start",
                                                         "ScreenCast.OpenPipeWireRemote", "Session.Close"}));
  EXPECT_EQ(portal.closedSessions(), portal.sessions());
  EXPECT_TRUE(plugin.state().portal.session.empty());
}

// A capture the portal casts without remote control refuses every input
// method with the same words; one with it takes them.
TEST(PortalMirror, a_view_only_portal_capture_refuses_input) {
  PluginHarness plugin;
  for (bool inputAvailable : {false, true}) {
    SCOPED_TRACE(inputAvailable ? "with remote control" : "view only");
    plugin.mutableState().capture.isPortal = true;
    plugin.mutableState().capture.inputAvailable = inputAvailable;
    for (const char* method : {"input", "scroll", "text", "key"}) {
      SCOPED_TRACE(method);
      auto answer = plugin.call(method, Value(ValueMap{{"x", 0.5}, {"y", 0.5}, {"k", "a"}, {"s", "a"}}));
      if (inputAvailable) {
        EXPECT_TRUE(answer.isSuccess());
        continue;
      }
      ASSERT_TRUE(answer.isError());
      EXPECT_EQ(answer.error().code, "input_unavailable");
      EXPECT_EQ(answer.error().message, "this compositor has no RemoteDesktop portal; view only");
    }
  }
}

}  // namespace
}  // namespace vessa::runner::test
