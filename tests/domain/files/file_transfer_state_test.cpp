#include "domain/files/file_transfer_state.h"

#include <gtest/gtest.h>

#include <optional>

namespace vessa {
namespace {

TEST(FileTransferState, progress_is_measurable_only_once_a_total_is_known_and_stays_within_bounds) {
  struct Case {
    std::int64_t done;
    std::int64_t total;
    std::optional<double> fraction;
  };
  const Case cases[] = {{0, 0, std::nullopt}, {5, 0, std::nullopt}, {0, 4, 0.0},
                        {1, 4, 0.25},         {9, 4, 1.0},          {-3, 4, 0.0}};
  for (const auto& c : cases) {
    const auto state = FileTransferState::started(FileTransferKind::download, std::nullopt, 0).copyWith(
        std::nullopt, c.done, c.total);
    EXPECT_EQ(state.fraction(), c.fraction) << c.done << " of " << c.total;
  }
}

TEST(FileTransferState, a_state_with_a_message_is_finished_and_never_running) {
  const auto running = FileTransferState::started(FileTransferKind::upload, "a.txt", 10);
  EXPECT_TRUE(running.running());
  EXPECT_FALSE(FileTransferState{}.running());
  for (const auto& finished : {FileTransferState::failedWith("Upload failed"), FileTransferState::completedWith("Saved")}) {
    EXPECT_TRUE(finished.finished());
    EXPECT_FALSE(finished.running());
    EXPECT_FALSE(finished.kind.has_value());
  }
  const auto canceling = running.copyWith(true);
  EXPECT_TRUE(canceling.canceling);
  EXPECT_EQ(canceling.fileName, "a.txt");
  EXPECT_EQ(canceling.total, 10);
  EXPECT_EQ(toString(FileTransferKind::download), "FileTransferKind.download");
}

}  // namespace
}  // namespace vessa
