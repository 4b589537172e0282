#include "services/ssh/ssh_session_worker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "support/loop_test.h"
#include "support/sshd_fixture.h"
#include "support/temp_dir.h"

namespace vessa {
namespace {

using test::runUntilReal;
using test::SshdFixture;

// Counts the updates that end a channel's open: an open error or the close.
class FinalUpdates final : public SshChannelListener {
 public:
  explicit FinalUpdates(std::shared_ptr<int> answered) : answered_(std::move(answered)) {}
  void update(SshChannelUpdate update) override {
    if (update.openError || update.closed) ++*answered_;
  }

 private:
  std::shared_ptr<int> answered_;
};

class SshSessionWorkerTest : public test::LoopTest {
 protected:
  void SetUp() override {
    if (!SshdFixture::available()) GTEST_SKIP() << "sshd is not installed";
    sshd_ = std::make_unique<SshdFixture>();
  }

  SshLogin login() const {
    return SshLogin{sshd_->hostConfig(), sshd_->privateKey(), {dir_ / "user_known_hosts", dir_ / "known_hosts"}, {}};
  }

  // A worker logged in to the server; `ended` is set when it reports the
  // link's end.
  std::unique_ptr<SshSessionWorker> connectedWorker(bool& ended) {
    bool connected = false;
    SshSessionWorker::Callbacks callbacks;
    callbacks.connected = [&connected](std::exception_ptr error) { connected = !error; };
    callbacks.ended = [&ended](std::exception_ptr) { ended = true; };
    auto worker = std::make_unique<SshSessionWorker>(login(), std::move(callbacks));
    EXPECT_TRUE(runUntilReal(loop(), [&] { return connected; }));
    return worker;
  }

  test::TempDir dir_;
  std::unique_ptr<SshdFixture> sshd_;
};

TEST_F(SshSessionWorkerTest, every_open_and_ping_accepted_while_the_link_ends_is_answered) {
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    bool ended = false;
    auto worker = connectedWorker(ended);
    ASSERT_FALSE(HasFailure());

    auto answered = std::make_shared<int>(0);
    auto pingsAnswered = std::make_shared<int>(0);
    std::atomic<int> accepted{0};
    std::atomic<int> pingsAccepted{0};
    // Requests keep coming from another thread while the link ends; at most
    // so many, since a loaded machine may run this loop for seconds before
    // the disconnect gets its turn, and answering millions takes minutes.
    std::thread requester([&] {
      for (std::uint64_t id = 1; id <= 20'000; ++id) {
        auto listener = std::make_shared<FinalUpdates>(answered);
        SshChannelRequest request;
        request.command = "true";
        if (!worker->open(id, request, listener)) break;
        ++accepted;
        if (worker->ping([pingsAnswered](std::exception_ptr) { ++*pingsAnswered; })) ++pingsAccepted;
      }
    });
    worker->disconnect();
    requester.join();
    ASSERT_TRUE(runUntilReal(loop(), [&] {
      return ended && *answered == accepted.load() && *pingsAnswered == pingsAccepted.load();
    })) << *answered << " of " << accepted.load() << " opens, " << *pingsAnswered << " of " << pingsAccepted.load()
        << " pings answered";
    EXPECT_EQ(answered.use_count(), 1) << "a listener outlived the link";
  }
}

// A driver ends its loop once no work off the loop is left. The thread
// posts the channels' ends and then the link's after a disconnect, so
// until then it counts as such work; had it not, the thread would post into
// a loop already gone.
TEST_F(SshSessionWorkerTest, a_disconnect_counts_as_work_off_the_loop_until_its_end_is_reported) {
  for (const bool destroyEarly : {false, true}) {
    SCOPED_TRACE(destroyEarly ? "worker destroyed at once" : "worker kept");
    bool ended = false;
    auto worker = connectedWorker(ended);
    ASSERT_FALSE(HasFailure());
    auto answered = std::make_shared<int>(0);
    SshChannelRequest request;
    request.command = "exec sleep 60";
    ASSERT_TRUE(worker->open(1, request, std::make_shared<FinalUpdates>(answered)));
    EXPECT_EQ(loop().externalWork(), 0) << "a live link is no pending work";

    worker->disconnect();
    worker->disconnect();
    if (destroyEarly) worker.reset();
    ASSERT_TRUE(runUntilReal(loop(), [&] { return loop().externalWork() == 0; }));
    if (!destroyEarly) {
      EXPECT_TRUE(ended);
      EXPECT_EQ(*answered, 1) << "the channel's end had not come when the work settled";
      EXPECT_EQ(answered.use_count(), 1) << "a listener outlived the link";
    }
  }
}

TEST_F(SshSessionWorkerTest, destroying_it_mid_connect_neither_waits_for_a_silent_server_nor_reports_later) {
  // A frozen server's kernel still accepts the connection; the banner never
  // comes, and the login would wait out its 30 s timeout.
  sshd_->freeze();
  auto reported = std::make_shared<bool>(false);
  SshSessionWorker::Callbacks callbacks;
  callbacks.connected = [reported](std::exception_ptr) { *reported = true; };
  callbacks.ended = [reported](std::exception_ptr) { *reported = true; };
  auto worker = std::make_unique<SshSessionWorker>(login(), std::move(callbacks));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const auto began = std::chrono::steady_clock::now();
  worker.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(5));
  EXPECT_EQ(loop().externalWork(), 0);
  runUntilReal(loop(), [] { return false; }, std::chrono::milliseconds(300));
  EXPECT_FALSE(*reported);
  sshd_->thaw();
}

}  // namespace
}  // namespace vessa
