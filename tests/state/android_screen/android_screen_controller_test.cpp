#include "state/android_screen/android_screen_controller.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "services/routes/webrtc_p3_signal_bus.h"
#include "state/routes/device_route_presence.h"
#include "state/routes/peer_routes.h"
#include "support/log_capture.h"
#include "support/loop_test.h"
#include "../projects/projects_fixture.h"
#include "android_screen_fixture.h"

namespace vessa {
namespace {

using test::accountDevice;
using test::androidCandidate;
using test::androidSignal;
using test::kLaptop;
using test::kThisDevice;

Task<std::string> thisDevice() { co_return kThisDevice; }

WebRtcP3Signal declineOf(std::string session = "share-1") {
  return WebRtcP3Signal{WebRtcP3SignalKind::close, std::move(session), kThisDevice, kLaptop, kAndroidScreenEpoch};
}

class AndroidScreenControllerTest : public test::LoopTest {
 protected:
  void make(AndroidScreenPlatform platform) {
    AndroidScreenAccount account;
    account.installationId = [] { return thisDevice(); };
    account.devices = [this] { return devices_; };
    account.signedIn = [this] { return signedIn_; };
    controller_ = AndroidScreenController::create(bus_.bus, std::move(account), std::move(platform));
    changes_ = controller_->addListener([this] { ++notified_; });
  }
  void makeSharing() { make(platform_.platform()); }
  void deliver(const WebRtcP3Signal& signal) {
    bus_.deliver(signal);
    runUntilIdle();
  }
  std::optional<std::string> pendingSession() const {
    const auto& pending = controller_->pendingRequest();
    return pending ? std::optional(pending->offer.sessionId) : std::nullopt;
  }
  // An accepted request's session, streaming with its channel open.
  std::shared_ptr<test::ScriptedDataChannel> shareAccepted() {
    deliver(androidSignal(WebRtcP3SignalKind::offer));
    run(controller_->accept());
    auto channel = platform_.last()->peer->announceChannel();
    channel->become(WebRtcDataChannelState::open);
    platform_.last()->peer->connection(WebRtcPeerConnectionState::connected);
    runUntilIdle();
    return channel;
  }

  test::RecordingBus bus_;
  test::SharingPlatform platform_;
  std::vector<AccountHost> devices_{accountDevice(kLaptop, "Work laptop"), accountDevice(kThisDevice, "Phone")};
  bool signedIn_ = true;
  std::shared_ptr<AndroidScreenController> controller_;
  ListenerRegistration changes_;
  int notified_ = 0;
};

TEST_F(AndroidScreenControllerTest, only_an_offer_from_another_device_of_the_account_to_this_one_is_a_request) {
  makeSharing();
  struct Case {
    const char* name;
    WebRtcP3Signal offer;
    bool signedIn;
  };
  const std::vector<Case> cases = {
      {"another epoch", androidSignal(WebRtcP3SignalKind::offer, "s1", kLaptop, kThisDevice, "webrtc-p3-v1"), true},
      {"to another installation", androidSignal(WebRtcP3SignalKind::offer, "s2", kLaptop, "inst-tablet"), true},
      {"from this installation", androidSignal(WebRtcP3SignalKind::offer, "s3", kThisDevice, kThisDevice), true},
      {"from outside the account", androidSignal(WebRtcP3SignalKind::offer, "s4", "inst-stranger"), true},
      {"signed out", androidSignal(WebRtcP3SignalKind::offer, "s5"), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    signedIn_ = c.signedIn;
    deliver(c.offer);
    EXPECT_FALSE(controller_->pendingRequest());
  }
  EXPECT_EQ(notified_, 0);
  EXPECT_TRUE(bus_.sent->empty());

  signedIn_ = true;
  deliver(androidSignal(WebRtcP3SignalKind::offer));
  ASSERT_TRUE(controller_->pendingRequest());
  EXPECT_EQ(controller_->pendingRequest()->deviceName, "Work laptop") << "the account's name for it";
  EXPECT_EQ(controller_->pendingRequest()->offer, androidSignal(WebRtcP3SignalKind::offer));
  EXPECT_EQ(notified_, 1);
}

TEST_F(AndroidScreenControllerTest, on_this_platform_an_offer_makes_no_request_and_accept_does_nothing) {
  make(AndroidScreenPlatform{});
  deliver(androidSignal(WebRtcP3SignalKind::offer));
  deliver(androidCandidate(1));
  EXPECT_FALSE(controller_->pendingRequest());
  run(controller_->accept());
  EXPECT_EQ(controller_->session(), nullptr);
  EXPECT_EQ(notified_, 0);
  EXPECT_TRUE(bus_.sent->empty()) << "neither answered nor declined";
}

TEST_F(AndroidScreenControllerTest, a_pending_request_holds_64_candidates_and_the_requesters_close_sends_no_decline) {
  makeSharing();
  deliver(androidSignal(WebRtcP3SignalKind::offer));
  for (int number = 1; number <= 65; ++number) bus_.deliver(androidCandidate(number));
  bus_.deliver(androidCandidate(99, "share-2"));
  runUntilIdle();
  const auto& held = controller_->pendingRequest()->candidates;
  ASSERT_EQ(held.size(), 64U) << "the 65th is dropped";
  EXPECT_EQ(held.back(), androidCandidate(64));

  deliver(androidSignal(WebRtcP3SignalKind::close));
  EXPECT_FALSE(controller_->pendingRequest());
  EXPECT_TRUE(bus_.sent->empty());
}

TEST_F(AndroidScreenControllerTest, a_request_ends_declined_unless_the_requester_asked_otherwise) {
  makeSharing();
  struct Case {
    const char* name;
    std::function<void()> end;
    bool declined;
  };
  const std::vector<Case> cases = {
      {"rejected", [&] { run(controller_->reject()); }, true},
      {"rejected quietly", [&] { run(controller_->reject(false)); }, false},
      {"left unanswered for a minute", [&] { advance(seconds(60)); }, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    bus_.sent->clear();
    deliver(androidSignal(WebRtcP3SignalKind::offer));
    ASSERT_TRUE(controller_->pendingRequest());
    advance(seconds(59));
    ASSERT_TRUE(controller_->pendingRequest()) << "still waiting for the user";
    c.end();
    runUntilIdle();
    EXPECT_FALSE(controller_->pendingRequest());
    EXPECT_EQ(bus_.sentOf(WebRtcP3SignalKind::close),
              c.declined ? std::vector<WebRtcP3Signal>{declineOf()} : std::vector<WebRtcP3Signal>{});
  }
}

TEST_F(AndroidScreenControllerTest, an_accepted_request_becomes_a_session_that_takes_its_signals) {
  makeSharing();
  deliver(androidSignal(WebRtcP3SignalKind::offer));
  deliver(androidCandidate(1));
  deliver(androidCandidate(2));
  run(controller_->accept());
  EXPECT_FALSE(controller_->pendingRequest());
  ASSERT_NE(controller_->session(), nullptr);
  const auto& peer = *platform_.last()->peer;
  EXPECT_EQ(peer.addedCandidates.size(), 2U) << "the request's candidates";
  EXPECT_EQ(bus_.sentOf(WebRtcP3SignalKind::answer).size(), 1U);
  deliver(androidCandidate(3));
  EXPECT_EQ(peer.addedCandidates.size(), 3U) << "a later one goes to the session";

  const int before = notified_;
  platform_.last()->peer->connection(WebRtcPeerConnectionState::connected);
  runUntilIdle();
  EXPECT_EQ(controller_->session()->phase(), AndroidScreenPhase::streaming);
  EXPECT_GT(notified_, before) << "the session's changes reach the controller's listeners";

  deliver(androidSignal(WebRtcP3SignalKind::offer, "share-2"));
  EXPECT_FALSE(controller_->pendingRequest()) << "one session at a time";
  EXPECT_EQ(bus_.sentOf(WebRtcP3SignalKind::close), std::vector<WebRtcP3Signal>{declineOf("share-2")});
}

TEST_F(AndroidScreenControllerTest, a_peer_that_leaves_the_account_or_a_sign_out_disconnects) {
  makeSharing();
  struct Case {
    const char* name;
    bool accepted;
    bool signOut;
  };
  for (const Case c : {Case{"request, peer removed", false, false}, Case{"session, peer removed", true, false},
                       Case{"session, signed out", true, true}}) {
    SCOPED_TRACE(c.name);
    devices_ = {accountDevice(kLaptop, "Work laptop")};
    signedIn_ = true;
    bus_.sent->clear();
    if (c.accepted) {
      shareAccepted();
    } else {
      deliver(androidSignal(WebRtcP3SignalKind::offer));
    }
    controller_->checkAuthorization();
    runUntilIdle();
    ASSERT_TRUE(c.accepted ? controller_->session() != nullptr : controller_->pendingRequest().has_value())
        << "a peer still in the account stays";

    if (c.signOut) {
      signedIn_ = false;
    } else {
      devices_ = {accountDevice("inst-tablet", "Tablet")};
    }
    controller_->checkAuthorization();
    runUntilIdle();
    EXPECT_FALSE(controller_->pendingRequest());
    EXPECT_EQ(controller_->session(), nullptr);
    EXPECT_EQ(bus_.sentOf(WebRtcP3SignalKind::close), std::vector<WebRtcP3Signal>{declineOf()});
    if (c.accepted) {
      EXPECT_EQ(platform_.last()->peer->disposeCalls, 1);
      EXPECT_EQ(platform_.last()->stream->disposals, 1);
    }
  }
}

TEST_F(AndroidScreenControllerTest, a_disposed_controller_closes_its_session_and_hears_nothing_more) {
  makeSharing();
  auto channel = shareAccepted();
  const auto session = controller_->session();
  const int before = notified_;
  controller_->dispose();
  runUntilIdle();
  EXPECT_TRUE(session->isClosed());
  EXPECT_EQ(platform_.last()->peer->disposeCalls, 1);
  deliver(androidSignal(WebRtcP3SignalKind::offer, "share-2"));
  EXPECT_FALSE(controller_->pendingRequest());
  EXPECT_EQ(notified_, before);
}

// The provider over the real providers: the account from the test's
// streams, the signal bus recorded.
class AndroidScreenProviderTest : public test::ProjectsTest<> {
 protected:
  std::vector<ProviderOverride> extraOverrides() override {
    std::vector<ProviderOverride> overrides{
        deviceRoutePresenceProvider.overrideWith([](Ref) { return std::shared_ptr<DeviceRoutePresence>(); })};
    if (sharing_) {
      overrides.push_back(androidScreenPlatformProvider.overrideWithValue(
          std::make_shared<const AndroidScreenPlatform>(platform_.platform())));
    }
    return overrides;
  }
  void SetUp() override {
    ProjectsTest::SetUp();
    sent_ = std::make_shared<std::vector<WebRtcP3Signal>>();
    sender_ = std::make_shared<const WebRtcP3SignalBus::Sender>([sent = sent_](Json payload) -> Task<bool> {
      if (auto signal = WebRtcP3Signal::tryParse(payload)) sent->push_back(*signal);
      co_return true;
    });
    container_->read(webRtcP3SignalBusProvider)->attach(sender_);
    own_ = installationId();
    users_.add(AuthUser{"user-1"});
    machines_.add({accountDevice(kLaptop, "Work laptop")});
    controller_ = watched(androidScreenControllerProvider);
    runUntilIdle();
  }
  std::shared_ptr<AndroidScreenController> current() { return container_->read(androidScreenControllerProvider); }
  void offer(std::string session = "share-1") {
    container_->read(webRtcP3SignalBusProvider)
        ->receive(androidSignal(WebRtcP3SignalKind::offer, std::move(session), kLaptop, own_).toJson());
    runUntilIdle();
  }

  bool sharing_ = true;
  test::SharingPlatform platform_;
  std::shared_ptr<std::vector<WebRtcP3Signal>> sent_;
  std::shared_ptr<const WebRtcP3SignalBus::Sender> sender_;
  std::string own_;
  std::shared_ptr<AndroidScreenController> controller_;
};

TEST_F(AndroidScreenProviderTest, the_hosts_list_without_the_peer_declines_and_a_new_user_builds_a_new_controller) {
  offer();
  ASSERT_TRUE(current()->pendingRequest());
  machines_.add({accountDevice(kLaptop, "Work laptop"), accountDevice("inst-tablet", "Tablet")});
  runUntilIdle();
  ASSERT_TRUE(current()->pendingRequest()) << "the peer is still listed";
  machines_.add({accountDevice("inst-tablet", "Tablet")});
  runUntilIdle();
  EXPECT_FALSE(current()->pendingRequest());
  ASSERT_EQ(sent_->size(), 1U);
  EXPECT_EQ(sent_->at(0).kind, WebRtcP3SignalKind::close);
  EXPECT_EQ(sent_->at(0).fromInstallationId, own_);

  machines_.add({accountDevice(kLaptop, "Work laptop")});
  offer("share-2");
  run(current()->accept());
  ASSERT_NE(current()->session(), nullptr);
  const auto before = current();
  users_.add(AuthUser{"user-2"});
  runUntilIdle();
  EXPECT_NE(current(), before);
  EXPECT_TRUE(before->isDisposed());
  EXPECT_EQ(platform_.last()->peer->disposeCalls, 1) << "the old user's session went with its controller";
}

class AndroidScreenLinuxProviderTest : public AndroidScreenProviderTest {
 protected:
  std::vector<ProviderOverride> extraOverrides() override {
    sharing_ = false;
    return AndroidScreenProviderTest::extraOverrides();
  }
};

TEST_F(AndroidScreenLinuxProviderTest, with_this_platforms_default_an_offer_makes_no_request) {
  offer();
  EXPECT_FALSE(current()->pendingRequest());
  run(current()->accept());
  EXPECT_EQ(current()->session(), nullptr);
  EXPECT_TRUE(sent_->empty());
}

}  // namespace
}  // namespace vessa
