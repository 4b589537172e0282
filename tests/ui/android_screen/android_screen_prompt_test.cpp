/*
 * Checks the prompt that asks the user of this device to share its Android screen, first as the
 * frame's service host opens it and then painted by itself. An offer put on the signal bus becomes
 * the controller's pending request, the service host shows the prompt for it, and what the device
 * answers goes out through a recorded sender. Each answer is therefore judged twice, by the
 * controller's session and by the signals in `sent_`. The golden test has no service host and
 * calls the prompt itself, once a request is pending.
 */
#include "ui/android_screen/android_screen_prompt.h"

#include <gtkmm/cssprovider.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "services/routes/webrtc_p3_signal_bus.h"
#include "state/auth/auth_providers.h"
#include "state/hosts/account_hosts_provider.h"
#include "state/hosts/hosts_provider.h"
#include "state/routes/device_route_presence.h"
#include "state/routes/peer_routes.h"
#include "state/android_screen/android_screen_controller.h"
#include "support/host_setup_at_rest.h"
#include "support/pinned_fonts.h"
#include "test_paths.h"
#include "theme/theme_style_sheet.h"
#include "ui/frame/shell_services_host.h"
#include "ui/golden_cases.h"
#include "ui/gtk_test.h"
#include "ui/sheet_window.h"
#include "../../state/android_screen/android_screen_fixture.h"
#include "../frame/frame_overlay_fixture.h"

namespace vessa {
namespace {

using test::accountDevice;
using test::androidSignal;
using test::kLaptop;

// The name in it is the label that `SetUp` gives the laptop in the account's device list;
// `deliver` passes only the laptop's id.
constexpr char kDescription[] = "Work laptop wants to view your screen.";

// The frame's service host over the real providers on a device that shares
// its screen: the laptop of the account asks, the answers to it recorded
// from the signal bus.
class AndroidScreenPromptTest : public test::FrameOverlayFixture {
 protected:
  std::vector<ProviderOverride> extraOverrides() override {
    // Host setup and listener are overridden to stay at rest, so what happens here comes from the
    // signals a test delivers. The platform is the fixture's own `platform_`, which a test can ask
    // whether a capture was made.
    return {test::hostSetupAtRestOverride(), test::listenerAtRestOverride(),
            androidScreenPlatformProvider.overrideWithValue(
                std::make_shared<const AndroidScreenPlatform>(platform_.platform()))};
  }
  void SetUp() override {
    FrameOverlayFixture::SetUp();
    if (IsSkipped()) return;
    // The user and the laptop are in place before the service host is built, so the first offer
    // already comes from a known device of the account.
    signIn();
    machines_.add({accountDevice(kLaptop, "Work laptop")});
    // The receiver that `deliver` writes into its signals, so that they are addressed to this
    // device.
    own_ = installationId();
    host_ = std::make_unique<ui::ShellServicesHost>(*context_, ui::AppShortcutActions{});
    runUntilIdle();
    sent_ = std::make_shared<std::vector<WebRtcP3Signal>>();
    // The lambda holds its own share of the list, so a late send still has somewhere to write.
    // Payloads that do not parse as a signal are left out, and each send is answered as delivered.
    sender_ = std::make_shared<const WebRtcP3SignalBus::Sender>([sent = sent_](Json payload) -> Task<bool> {
      if (auto signal = WebRtcP3Signal::tryParse(payload)) sent->push_back(*signal);
      co_return true;
    });
    container_->read(webRtcP3SignalBusProvider)->attach(sender_);
  }
  void TearDown() override {
    // Built over `*context_` of the base fixture, so it goes before the base takes that down.
    host_.reset();
    FrameOverlayFixture::TearDown();
  }
  // Plays the laptop sending to this device. Calls that leave `session` out belong to one and the
  // same request, and the loop is drained before returning, so a test can check the effects right
  // away.
  void deliver(WebRtcP3SignalKind kind, std::string session = "share-1") {
    container_->read(webRtcP3SignalBusProvider)
        ->receive(androidSignal(kind, std::move(session), kLaptop, own_).toJson());
    runUntilIdle();
  }
  std::shared_ptr<AndroidScreenController> controller() { return container_->read(androidScreenControllerProvider); }
  // Picks out the close signals in the order they were sent; signals of other kinds do not count
  // as a refusal.
  std::vector<WebRtcP3Signal> closes() const {
    std::vector<WebRtcP3Signal> found;
    for (const auto& signal : *sent_) {
      if (signal.kind == WebRtcP3SignalKind::close) found.push_back(signal);
    }
    return found;
  }

  test::SharingPlatform platform_;
  std::string own_;
  std::unique_ptr<ui::ShellServicesHost> host_;
  std::shared_ptr<std::vector<WebRtcP3Signal>> sent_;
  std::shared_ptr<const WebRtcP3SignalBus::Sender> sender_;
};

TEST_F(AndroidScreenPromptTest, a_request_opens_one_prompt_naming_the_requester) {
  deliver(WebRtcP3SignalKind::offer);
  ASSERT_TRUE(panelShown());
  EXPECT_TRUE(says("Share your Android screen?"));
  EXPECT_TRUE(says(kDescription));
  EXPECT_TRUE(
      says("If remote control is enabled, this device can also tap, swipe and type in other apps. "
           "You can stop sharing at any time."));
  EXPECT_EQ(buttons(), (std::vector<std::string>{"Decline", "Share screen"}));
  // Both signals carry the default session "share-1" again, so they belong to the request whose
  // prompt is already open.
  deliver(WebRtcP3SignalKind::offer);
  deliver(WebRtcP3SignalKind::ice);
  runUntilIdle();
  EXPECT_EQ(overlay_->routeCount(), 1) << "the same request, and its candidates, open nothing more";
}

// Only pressing the share button may start a session. Declining and tapping beside the prompt have
// to end alike, with exactly one close for the session that was asked for, sent back to the
// laptop.
TEST_F(AndroidScreenPromptTest, sharing_accepts_and_declining_or_dismissing_sends_the_close) {
  struct Case {
    const char* name;
    // The button to press; empty means a tap on the barrier around the prompt.
    std::optional<std::string> press;
    bool shared;
  };
  const std::vector<Case> cases = {
      {"share", std::string("Share screen"), true},
      {"decline", std::string("Decline"), false},
      {"dismissed", std::nullopt, false},
  };
  int session = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Ends the session that the sharing case leaves behind. The list is cleared after it, so that
    // a signal sent by the disconnect is not taken for an answer to the next offer.
    run(controller()->disconnect());
    sent_->clear();
    // A new id for each case, "share-1" to "share-3", so that no offer passes for a repeat of an
    // earlier one.
    const std::string id = "share-" + std::to_string(++session);
    deliver(WebRtcP3SignalKind::offer, id);
    ASSERT_TRUE(panelShown());
    if (c.press) {
      ASSERT_TRUE(press(*c.press));
    } else {
      overlay_->tapBarrier();
    }
    ASSERT_TRUE(closed());
    runUntilIdle();
    // The request is used up whichever way the prompt went.
    EXPECT_FALSE(controller()->pendingRequest());
    EXPECT_EQ(controller()->session() != nullptr, c.shared);
    if (c.shared) {
      EXPECT_EQ(controller()->session()->sessionId(), id);
      EXPECT_TRUE(closes().empty());
    } else {
      ASSERT_EQ(closes().size(), 1U);
      EXPECT_EQ(closes()[0].sessionId, id);
      EXPECT_EQ(closes()[0].toInstallationId, kLaptop);
    }
  }
}

// The requester's close withdraws the pending request while the prompt is still on screen. The
// later press closes the prompt but finds no request to accept, so no session starts and no signal
// goes out.
TEST_F(AndroidScreenPromptTest, after_the_requester_closed_an_answer_does_nothing) {
  deliver(WebRtcP3SignalKind::offer);
  ASSERT_TRUE(panelShown());
  deliver(WebRtcP3SignalKind::close);
  EXPECT_FALSE(controller()->pendingRequest());
  ASSERT_TRUE(press("Share screen"));
  ASSERT_TRUE(closed());
  runUntilIdle();
  EXPECT_EQ(controller()->session(), nullptr);
  EXPECT_TRUE(sent_->empty()) << "neither a decline nor an answer";
  EXPECT_EQ(platform_.last(), nullptr) << "no screen was captured";
}

// The prompt over its own providers, painted in both brightnesses.
class AndroidScreenPromptGoldenTest : public test::GtkTest, public ::testing::WithParamInterface<test::GoldenTheme> {
 protected:
  // The style sheet is installed for the whole screen and would go on styling the windows of later
  // tests. It is taken off while the sheet window still exists, because the screen is asked from
  // that window.
  void TearDown() override {
    if (sheets_) sheets_->overlay().closeAll();
    runUntilIdle();
    if (sheets_ && css_) Gtk::StyleContext::remove_provider_for_screen(sheets_->window().get_screen(), css_);
    sheets_.reset();
    container_.reset();
    GtkTest::TearDown();
  }

  test::SharingPlatform platform_;
  std::optional<ProviderContainer> container_;
  std::optional<test::SheetWindow> sheets_;
  Glib::RefPtr<Gtk::CssProvider> css_;
};

TEST_P(AndroidScreenPromptGoldenTest, the_prompt_paints_as_its_golden) {
  ASSERT_TRUE(test::pinTestFonts());
  container_.emplace(std::vector<ProviderOverride>{
      authUserProvider.overrideWith(
          [](Ref) { return Stream<std::optional<AuthUser>>::fromValues({std::optional(AuthUser{"user-1"})}); }),
      accountHostsProvider.overrideWith(
          [](Ref) { return Stream<std::vector<AccountHost>>::fromValues({{accountDevice(kLaptop, "Work laptop")}}); }),
      installationIdProvider.overrideWith([](Ref) -> Task<std::string> { co_return test::kThisDevice; }),
      deviceRoutePresenceProvider.overrideWith([](Ref) { return std::shared_ptr<DeviceRoutePresence>(); }),
      androidScreenPlatformProvider.overrideWithValue(
          std::make_shared<const AndroidScreenPlatform>(platform_.platform()))});
  // One flag picks both the theme that widgets paint with and the style sheet below, so the two
  // cannot disagree in a golden.
  const bool dark = GetParam().dark;
  sheets_.emplace(
      *container_, [dark] { return test::goldenAppTheme(dark); }, 700, 600);
  css_ = Gtk::CssProvider::create();
  css_->load_from_data(themeStyleSheet(test::goldenAppTheme(dark)));
  Gtk::StyleContext::add_provider_for_screen(sheets_->window().get_screen(), css_,
                                             GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  ASSERT_TRUE(pumpUntil([&] { return sheets_->window().get_mapped(); }));
  // The controller of the signed-in user, once the account's hosts are in.
  ASSERT_TRUE(pumpUntil([&] {
    (void)container_->read(androidScreenControllerProvider);
    return signedInUserIdOf(container_->read(authUserProvider)) && container_->read(accountHostsProvider).hasValue();
  }));
  container_->read(webRtcP3SignalBusProvider)->receive(androidSignal(WebRtcP3SignalKind::offer).toJson());
  // Nothing here reacts to an offer by itself, so the request has to be pending before the prompt
  // is called for it.
  ASSERT_TRUE(
      pumpUntil([&] { return container_->read(androidScreenControllerProvider)->pendingRequest().has_value(); }));

  spawn(ui::promptAndroidScreenRequest(sheets_->context()), "android screen prompt");
  auto* panel = sheets_->shownPanel([&](auto done) { return pumpUntil(done); });
  ASSERT_NE(panel, nullptr);
  // Moves the clock well past the prompt's opening, so that the frames painted next show it at
  // rest.
  advance(std::chrono::seconds(2));
  ASSERT_TRUE(test::paintFrames(sheets_->window(), [&](auto done) { return pumpUntil(done); }));
  EXPECT_TRUE(test::widgetMatchesGolden(
      *sheets_->overlay().topPanel(),
      VESSA_TESTS_DIR + "/ui/android_screen/goldens/android_screen_prompt_" + GetParam().name + ".png"));
}

// The theme's name goes into the test's name and into the golden's file name, so a failing picture
// can be traced from the test.
INSTANTIATE_TEST_SUITE_P(Themes, AndroidScreenPromptGoldenTest, ::testing::ValuesIn(test::kGoldenThemes),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vessa
