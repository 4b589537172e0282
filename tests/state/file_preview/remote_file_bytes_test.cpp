/*
 * Runs the model that loads a remote file for viewing against a real sshd host, and judges it by
 * its stages, its bytes and the number of commands sent. The fixture wraps the session in a
 * counting handle, and its gateway answers each request for a session with that handle. Models
 * made in one test share the gateway and the content cache, so a later model can profit from what
 * an earlier one read. A test shows a path, runs the loop until the model rests, and then looks at
 * its state.
 */
#include "state/file_preview/remote_file_bytes.h"

#include <gtest/gtest.h>
#include <sys/time.h>

#include <algorithm>
#include <memory>
#include <set>
#include <vector>

#include "state/file_preview/editor_file_gateway.h"
#include "state/file_preview/remote_content_cache.h"
#include "../../services/files/counting_session_handle.h"
#include "../../services/files/transfer_host_fixture.h"

namespace vessa {
namespace {

using test::TransferRoute;
using Stage = RemoteFileBytesStage;

// 16 MiB lies between the test files: the one of 20 MiB has to ask first, while the one of 8 MiB
// starts loading by itself.
constexpr std::int64_t kConfirmAbove = std::int64_t{16} << 20;

class RemoteFileBytesTest : public test::TransferHostTest {
 protected:
  void SetUp() override {
    test::TransferHostTest::SetUp();
    // Without a handle from the base set-up there is no session to wrap, so the counter and the
    // gateway stay null.
    if (!handle_) return;
    counting_ = std::make_shared<test::CountingSessionHandle>(std::dynamic_pointer_cast<SshSessionHandle>(handle_));
    gateway_ = std::make_shared<EditorFileGateway>(
        [counting = counting_](std::string, bool) -> Task<std::shared_ptr<SshHandle>> { co_return counting; });
  }

  // The change callback reads through current_ and not through the model it belongs to. So
  // current_ must point at the model before show is called, or the callback dereferences null or
  // records another model's state. Stage and received count are pushed together, which lets a test
  // pair them by index.
  std::unique_ptr<RemoteFileBytesModel> model() {
    return std::make_unique<RemoteFileBytesModel>(gateway_, cache_, kConfirmAbove, [this] {
      stages_.push_back(current_->state().stage);
      received_.push_back(current_->state().received);
    });
  }
  // Shows the file and runs until the model rests in a stage that waits on
  // nobody.
  void showAndSettle(RemoteFileBytesModel& shown, const std::string& path) {
    current_ = &shown;
    shown.show("h", path);
    settle(shown);
  }
  // A failed ASSERT leaves only this helper, not the test that called it. That is why the tests
  // check the stage again before they use the bytes.
  void settle(RemoteFileBytesModel& shown) {
    const std::set<Stage> resting{Stage::confirm, Stage::ready, Stage::failed, Stage::empty};
    ASSERT_TRUE(runUntil([&] { return resting.contains(shown.state().stage); }));
  }
  // The count runs on through the whole test and over its models, so a test with several models
  // compares it with an earlier reading.
  std::size_t commands() const { return counting_->commands.size(); }

  std::shared_ptr<test::CountingSessionHandle> counting_;
  std::shared_ptr<EditorFileGateway> gateway_;
  std::shared_ptr<RemoteContentCache> cache_ = std::make_shared<RemoteContentCache>();
  RemoteFileBytesModel* current_ = nullptr;
  std::vector<Stage> stages_;
  std::vector<std::int64_t> received_;
};

TEST_P(RemoteFileBytesTest, an_empty_file_shows_its_card_without_a_read) {
  test::writeBytes(home() / "empty.pdf", {});
  auto shown = model();
  showAndSettle(*shown, "~/empty.pdf");
  EXPECT_EQ(shown->state().stage, Stage::empty);
  EXPECT_EQ(commands(), 1u) << "only the size was asked";
}

TEST_P(RemoteFileBytesTest, a_large_file_asks_first_then_loads_with_its_progress) {
  const Bytes bytes = test::patternBytes(20 << 20, 7);
  test::writeBytes(home() / "big.pdf", bytes);
  auto shown = model();
  showAndSettle(*shown, "~/big.pdf");
  EXPECT_EQ(shown->state().stage, Stage::confirm);
  EXPECT_EQ(shown->state().total, 20 << 20);
  EXPECT_EQ(commands(), 1u);

  // Only the size has been asked for so far. Since settle takes confirm for a resting stage, start
  // has to move the model out of it, or the check for ready fails.
  shown->start(true);
  settle(*shown);
  ASSERT_EQ(shown->state().stage, Stage::ready);
  EXPECT_TRUE(*shown->state().bytes == bytes);
  EXPECT_NE(std::find(stages_.begin(), stages_.end(), Stage::loading), stages_.end());
  // Keeps only the reports made while loading with something received, so the zero at the start of
  // a load does not pass for progress. The sort check lets equal neighbours through but no step
  // back.
  std::vector<std::int64_t> grew;
  for (std::size_t i = 0; i < stages_.size(); ++i) {
    if (stages_[i] == Stage::loading && received_[i] > 0) grew.push_back(received_[i]);
  }
  EXPECT_GT(grew.size(), 1u) << "the label grows as chunks come";
  EXPECT_TRUE(std::is_sorted(grew.begin(), grew.end()));
}

TEST_P(RemoteFileBytesTest, a_reopened_unchanged_file_costs_a_probe_and_a_stat_and_a_changed_one_reads_again) {
  test::writeBytes(home() / "doc.pdf", test::patternBytes(300'000, 1));
  // Access time comes first, then modification time. Fixed times make the later change certain:
  // both contents are 300,000 bytes long, so only the 100 seconds between the two stamps tell them
  // apart.
  const timeval first[2] = {{1'700'000'000, 0}, {1'700'000'000, 0}};
  ASSERT_EQ(::utimes((home() / "doc.pdf").c_str(), first), 0);
  {
    // The model lives only inside this block. Its end closes the view, so the next model has to
    // reopen the file from the cache.
    auto shown = model();
    showAndSettle(*shown, "~/doc.pdf");
    ASSERT_EQ(shown->state().stage, Stage::ready);
  }
  const std::size_t before = commands();
  {
    auto again = model();
    showAndSettle(*again, "~/doc.pdf");
    ASSERT_EQ(again->state().stage, Stage::ready);
    EXPECT_EQ(commands() - before, 2u) << "one probe and one stat";
    // A second view of the file takes the bytes without the host.
    auto beside = model();
    // Must be switched before show, because the new model's callback would otherwise record the
    // state of the first one.
    current_ = beside.get();
    beside->show("h", "~/doc.pdf");
    // No loop run stands between show and this check, so the bytes must be there by the time show
    // returns.
    EXPECT_EQ(beside->state().stage, Stage::ready);
    EXPECT_EQ(beside->state().bytes, again->state().bytes);
    EXPECT_EQ(commands() - before, 2u);
  }
  // Both views closed with the block above, so the next model cannot rely on an open lease and has
  // to compare size and time with the host.
  const Bytes changed = test::patternBytes(300'000, 2);
  test::writeBytes(home() / "doc.pdf", changed);
  const timeval later[2] = {{1'700'000'100, 0}, {1'700'000'100, 0}};
  ASSERT_EQ(::utimes((home() / "doc.pdf").c_str(), later), 0);
  auto reread = model();
  showAndSettle(*reread, "~/doc.pdf");
  ASSERT_EQ(reread->state().stage, Stage::ready);
  EXPECT_TRUE(*reread->state().bytes == changed);
}

TEST_P(RemoteFileBytesTest, another_file_mid_read_drops_the_read_without_an_error) {
  test::writeBytes(home() / "big.pdf", test::patternBytes(8 << 20, 3));
  test::writeBytes(home() / "small.pdf", test::patternBytes(1000, 4));
  auto shown = model();
  current_ = shown.get();
  shown->show("h", "~/big.pdf");
  // Waits until part of the file has arrived, so that the switch falls into a running read and not
  // before or after it.
  ASSERT_TRUE(runUntil([&] { return shown->state().stage == Stage::loading && shown->state().received > 0; }));
  showAndSettle(*shown, "~/small.pdf");
  ASSERT_EQ(shown->state().stage, Stage::ready);
  EXPECT_EQ(shown->state().total, 1000);
  // Lets whatever remains of the dropped read finish, since a late result could still overwrite
  // the state or report a failure after the small file was ready.
  runUntilIdle();
  EXPECT_EQ(std::find(stages_.begin(), stages_.end(), Stage::failed), stages_.end());
  EXPECT_EQ(shown->state().total, 1000) << "the dropped read changed nothing";
}

INSTANTIATE_TEST_SUITE_P(Sshd, RemoteFileBytesTest, ::testing::Values(TransferRoute::sshd), test::transferRouteName);

}  // namespace
}  // namespace vessa
