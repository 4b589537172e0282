#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "state/host_setup/host_retire.h"
#include "../devices/account_devices_fixture.h"

namespace vessa {
namespace {

// Two computers of one account against the local backend; the first retires
// the second with the code the backend mails to the account.
class HostRetireBackendTest : public test::AccountComputersTest {
 protected:
  void SetUp() override {
    AccountComputersTest::SetUp();
    desk_ = &startComputer("desk", std::nullopt);
    studio_ = &startComputer("studio", std::nullopt);
    signIn(*desk_);
    signIn(*studio_);
    pull(*desk_);
    pull(*studio_);
    deskId_ = installationId(*desk_);
    studioId_ = installationId(*studio_);
    ASSERT_TRUE(runUntil([&] { return desk_->host(studioId_).has_value(); })) << "the desk lists the studio";
  }

  std::shared_ptr<HostRetireNotifier> retire() { return desk_->container->read(hostRetireProvider.notifier()); }
  HostRetireState state() { return *desk_->container->read(hostRetireProvider); }

  // Mails the backend wrote to the account so far, codes of any kind.
  int mails() const {
    std::ifstream outbox(std::filesystem::path(backend_.dataDir()) / "outbox.txt");
    int count = 0;
    for (std::string line; std::getline(outbox, line);) {
      if (line == std::string("To: ") + kEmail) ++count;
    }
    return count;
  }
  std::string mailedCode() {
    codes_.push_back(backend_.lastCode(kEmail));
    return codes_.back();
  }
  std::size_t retireCalls() { return desk_->client->callsOf("retire_host").size(); }
  // Until the backend has answered that many calls.
  bool retireAnswered(std::size_t calls) {
    return runUntil([&] { return desk_->client->finished["retire_host"] >= calls; });
  }
  // The backend's rate limit on codes runs on its own clock.
  void waitOutTheResendLimit() {
    HttpRequest request;
    request.method = "POST";
    request.url = backend_.url() + "/_test/clock";
    request.headers = {{"Content-Type", "application/json"}};
    request.body = toJsonText(Json{{"seconds", 61}});
    ASSERT_EQ(run(createSupabaseInnerClient()->send(std::move(request))).status, 200);
    advance(seconds(61));
  }

  test::AccountComputer* desk_ = nullptr;
  test::AccountComputer* studio_ = nullptr;
  std::string deskId_;
  std::string studioId_;
};

TEST_F(HostRetireBackendTest, the_mailed_code_retires_the_other_computer_and_this_one_is_refused_before_any_request) {
  const int mailedAtStart = mails();
  run(retire()->start(deskId_, "desk"));
  EXPECT_EQ(state().step, HostRetireStep::enterCode);
  EXPECT_EQ(state().error, "cannot_remove_current_device");
  EXPECT_EQ(mails(), mailedAtStart) << "no code for this device";
  retire()->cancel();

  run(retire()->start(studioId_, "studio"));
  ASSERT_EQ(state().step, HostRetireStep::enterCode);
  ASSERT_EQ(state().error, std::nullopt);
  EXPECT_EQ(state().targetInstallationId, studioId_);
  ASSERT_TRUE(state().resendAvailableAt.has_value());
  EXPECT_EQ(state().resendAvailableAt->microsecondsSinceEpoch() - clock().now().microsecondsSinceEpoch(), 60'000'000);
  EXPECT_EQ(mails(), mailedAtStart + 1);

  advance(seconds(59));
  run(retire()->resend());
  EXPECT_EQ(mails(), mailedAtStart + 1) << "a resend within 60 s asks for nothing";
  EXPECT_EQ(state().step, HostRetireStep::enterCode);

  retire()->updateCode("000000");
  EXPECT_FALSE(run(retire()->confirm()));
  EXPECT_EQ(state().error, "invalid_or_expired_code");
  EXPECT_EQ(state().code, "") << "the refused code is cleared";
  EXPECT_FALSE(state().canConfirm());

  waitOutTheResendLimit();
  run(retire()->resend());
  EXPECT_EQ(mails(), mailedAtStart + 2) << "a new code once the wait is over";
  EXPECT_EQ(state().error, std::nullopt);
  retire()->updateCode(" " + mailedCode() + " ");
  EXPECT_TRUE(run(retire()->confirm()));
  EXPECT_EQ(state(), HostRetireState{.removedIds = {studioId_}}) << "idle, remembering the retired computer";
  EXPECT_EQ(desk_->client->callsOf("retire_host").back().params,
            (Json{{"target_installation_id", studioId_}, {"code", codes_.back()}}))
      << "the code goes trimmed";

  // A second try at the same computer: the backend no longer knows it.
  waitOutTheResendLimit();
  run(retire()->start(studioId_, "studio"));
  retire()->updateCode(mailedCode());
  EXPECT_FALSE(run(retire()->confirm()));
  EXPECT_EQ(state().error, "device_not_found");
  retire()->cancel();
  EXPECT_EQ(state().removedIds, std::set<std::string>{studioId_}) << "cancel keeps what was retired";

  pull(*studio_);
  EXPECT_TRUE(runUntil([&] { return !studio_->userId().has_value(); })) << "the retired computer is signed out";
}

TEST_F(HostRetireBackendTest, answers_that_arrive_after_cancel_change_nothing) {
  auto starting = retire()->start(studioId_, "studio").start();
  ASSERT_TRUE(runUntil([&] { return state().step == HostRetireStep::sendingCode; }));
  retire()->cancel();
  ASSERT_TRUE(runUntil([&] { return starting.isCompleted(); }));
  runUntilIdle();
  EXPECT_EQ(state(), HostRetireState{}) << "closed while the code was asked for: it stays idle";

  waitOutTheResendLimit();
  run(retire()->start(studioId_, "studio"));
  ASSERT_EQ(state().error, std::nullopt);
  retire()->updateCode(mailedCode());
  Completer<void> answer;
  desk_->client->holdAfter.emplace("retire_host", answer);
  auto confirming = retire()->confirm().start();
  ASSERT_EQ(state().step, HostRetireStep::verifying);
  ASSERT_TRUE(runUntil([&] { return desk_->client->held.future().isCompleted(); })) << "the call is out";
  retire()->cancel();
  ASSERT_TRUE(retireAnswered(1)) << "the backend retired the computer";
  answer.tryComplete();
  ASSERT_TRUE(runUntil([&] { return confirming.isCompleted(); }));
  EXPECT_FALSE(confirming.value()) << "an overtaken retirement reports no success";
  EXPECT_EQ(state(), HostRetireState{}) << "nor is it remembered";
  EXPECT_EQ(retireCalls(), 1u);
}

TEST_F(HostRetireBackendTest, without_a_session_no_code_is_asked_for_and_resend_is_offered_at_once) {
  run(desk_->real->signOut(SignOutScope::local));
  ASSERT_TRUE(runUntil([&] { return !desk_->userId().has_value(); }));
  const int mailedAtStart = mails();
  run(retire()->start(studioId_, "studio"));
  EXPECT_EQ(state().step, HostRetireStep::enterCode);
  EXPECT_EQ(state().error, "signed_out");
  EXPECT_EQ(state().resendAvailableAt, std::nullopt);
  retire()->updateCode("123456");
  EXPECT_EQ(state().error, std::nullopt) << "typing clears the error";
  EXPECT_EQ(state().step, HostRetireStep::enterCode);
  EXPECT_EQ(mails(), mailedAtStart);
}

}  // namespace
}  // namespace vessa
