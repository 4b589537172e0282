#include "platform/notification_service.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include "core/memory/gobject_ptr.h"
#include "support/loop_test.h"
#include "support/notifications_stand_in.h"
#include "support/private_keyring.h"
#include "support/real_time_run.h"

namespace vessa {
namespace {

constexpr char kApplicationId[] = "org.vessalink.NotificationServiceTest";

// The id is what a notice is shown, tapped and withdrawn by, while the payload is what a tap hands
// back.
const NeedsInputNotice kNotice{.id = "needs-input:host-1:rt-1",
                               .payload = R"({"hostId":"host-1","projectId":"p1","sessionId":"s1"})",
                               .title = "Agent session",
                               .body = "Needs your input\nProceed?"};

class NotificationServiceTest : public test::LoopTest {
 protected:
  void SetUp() override {
    GError* error = nullptr;
    // The application's bus must not end the process when this test's bus
    // goes away after it.
    sessionBus_.reset(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error));
    ASSERT_TRUE(sessionBus_) << (error ? error->message : "");
    // GLib turns exit-on-close on for the connection it shares through g_bus_get_sync.
    g_dbus_connection_set_exit_on_close(sessionBus_.get(), FALSE);
    application_.reset(g_application_new(kApplicationId, G_APPLICATION_DEFAULT_FLAGS));
    ASSERT_TRUE(g_application_register(application_.get(), nullptr, &error)) << (error ? error->message : "");
    g_application_set_default(application_.get());
  }
  void TearDown() override {
    // GApplication's default pointer holds no reference, so it is cleared before the object is
    // released. This also leaves no default behind for the fixture that needs none.
    g_application_set_default(nullptr);
    application_.reset();
    // TearDown runs even when an assertion stopped SetUp early, so the connection may be null.
    if (sessionBus_) g_dbus_connection_close_sync(sessionBus_.get(), nullptr, nullptr);
  }

  bool runUntilReal(const std::function<bool()>& done) {
    // Messages pass over a real bus and take real time; after ten seconds the wait gives up.
    return test::runUntilRealTime(loop(), clock(), done, std::chrono::seconds(10));
  }

  test::PrivateSessionBus bus_;
  test::NotificationsStandIn desktop_;
  GObjectPtr<GDBusConnection> sessionBus_;
  GObjectPtr<GApplication> application_;
};

TEST_F(NotificationServiceTest, shows_under_its_id_and_withdraws_it) {
  auto service = createDesktopNotificationService();
  await(service->init([](const std::string&) {}));
  run(service->showNeedsInput(kNotice));
  // The test does not rely on the notice having reached the desktop when the task ends, so it
  // waits for the record.
  ASSERT_TRUE(runUntilReal([&] { return !desktop_.shown().empty(); }));
  const auto& shown = desktop_.shown().front();
  EXPECT_EQ(shown.applicationId, kApplicationId);
  EXPECT_EQ(shown.id, kNotice.id);
  EXPECT_EQ(shown.title, "Agent session");
  EXPECT_EQ(shown.body, "Needs your input\nProceed?");
  // The "app." prefix is the scope of actions that belong to the GApplication, so a tap is routed
  // to the application rather than to a window.
  EXPECT_EQ(shown.defaultAction, "app.open-needs-input");

  run(service->cancelNeedsInput(kNotice.id));
  ASSERT_TRUE(runUntilReal([&] { return !desktop_.withdrawn().empty(); }));
  EXPECT_EQ(desktop_.withdrawn(), std::vector<std::string>{kNotice.id});
}

TEST_F(NotificationServiceTest, a_tap_hands_the_payload_to_the_handler) {
  auto service = createDesktopNotificationService();
  std::vector<std::string> tapped;
  await(service->init([&](const std::string& payload) { tapped.push_back(payload); }));
  run(service->showNeedsInput(kNotice));
  ASSERT_TRUE(runUntilReal([&] { return !desktop_.shown().empty(); }));
  ASSERT_TRUE(desktop_.tap(kNotice.id));
  ASSERT_TRUE(runUntilReal([&] { return !tapped.empty(); }));
  EXPECT_EQ(tapped, std::vector<std::string>{kNotice.payload});
}

TEST_F(NotificationServiceTest, a_second_service_takes_over_the_tap_and_the_first_leaves_it_alone) {
  auto first = createDesktopNotificationService();
  std::vector<std::string> tappedFirst;
  await(first->init([&](const std::string& payload) { tappedFirst.push_back(payload); }));
  auto second = createDesktopNotificationService();
  std::vector<std::string> tappedSecond;
  await(second->init([&](const std::string& payload) { tappedSecond.push_back(payload); }));
  // Destroyed after the second service has taken over. If its clean-up removed the tap handling
  // now in place, the tap below would reach nobody and the wait would fail.
  first.reset();
  run(second->showNeedsInput(kNotice));
  ASSERT_TRUE(runUntilReal([&] { return !desktop_.shown().empty(); }));
  ASSERT_TRUE(desktop_.tap(kNotice.id));
  ASSERT_TRUE(runUntilReal([&] { return !tappedSecond.empty(); }));
  EXPECT_TRUE(tappedFirst.empty());
}

class NotificationServiceWithoutApplicationTest : public test::LoopTest {};

TEST_F(NotificationServiceWithoutApplicationTest, does_nothing_and_completes) {
  // Guards the premise of the test, as the default application is shared by the whole process.
  ASSERT_EQ(g_application_get_default(), nullptr);
  auto service = createDesktopNotificationService();
  await(service->init([](const std::string&) {}));
  run(service->showNeedsInput(kNotice));
  run(service->cancelNeedsInput(kNotice.id));
}

}  // namespace
}  // namespace vessa
