#include "state/agent_control/image_upload.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "services/files/file_transfer_service.h"
#include "support/file_helpers.h"

#include "../agent_cli/sshd_hosts_fixture.h"

namespace vessa {
namespace {

const std::string kHost = "build-box";
// Two slices: a link cut after the first breaks the upload midway.
constexpr std::size_t kImageBytes = 256 * 1024 + 100;

Bytes imageBytes() {
  Bytes bytes(kImageBytes);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7);
  return bytes;
}

// Uploads to a private sshd whose server the test can kill in the middle of
// a transfer, on the virtual clock.
class ImageUploadTest : public test::SshdHostsFixture {
 protected:
  void SetUp() override {
    SshdHostsFixture::SetUp();
    if (IsSkipped()) return;
    sshd_ = &addHost(kHost);
  }

  ImageUploadRequest request() {
    return {.bytes = imageBytes(),
            .extension = "PNG",
            .hostId = kHost,
            .isCancelled = [this] { return cancelled_; },
            .onProgress =
                [this](std::size_t sent, std::size_t) {
                  progress_.push_back(sent);
                  // Cut each new link once it reports data, as often as asked;
                  // also at the last report, before the host confirmed it:
                  // an attempt resumes where the broken one stopped, so the
                  // reports of a later one may never fall below the total.
                  if (sent > 0 && cuts_ < cutsWanted_ && connection()->currentHandle() != cutHandle_) {
                    ++cuts_;
                    cutHandle_ = connection()->currentHandle();
                    sshd_->killHard();
                    sshd_->restart();
                  }
                }};
  }
  Future<std::optional<std::string>> upload(ImageUploadRequest request) {
    return uploadImageToHost(*real_, std::move(request)).start();
  }
  std::shared_ptr<HostConnection> connection() { return real_->read(connectionManagerProvider)->peek(kHost); }
  static FileTransferErrorKind kindOf(const std::exception_ptr& error) {
    const auto* transfer = errorAs<FileTransferException>(error);
    EXPECT_NE(transfer, nullptr) << describeError(error);
    return transfer ? transfer->transferKind() : FileTransferErrorKind::unknown;
  }

  test::SshdFixture* sshd_ = nullptr;
  bool cancelled_ = false;
  int cuts_ = 0;
  int cutsWanted_ = 0;
  std::shared_ptr<SshHandle> cutHandle_;
  std::vector<std::size_t> progress_;
};

TEST_F(ImageUploadTest, writes_into_the_pasted_folder_of_the_project_or_of_the_home) {
  auto inProject = request();
  inProject.projectPath = (sshd_->home() / "proj").string();
  const auto projectPath = await(upload(std::move(inProject)), minutes(2));
  ASSERT_TRUE(projectPath);
  const std::filesystem::path written(*projectPath);
  EXPECT_EQ(written.parent_path(), sshd_->home() / "proj" / ".vessalink" / "pasted");
  EXPECT_TRUE(written.filename().string().starts_with("img-"));
  EXPECT_EQ(written.extension(), ".png");
  const Bytes expected = imageBytes();
  EXPECT_EQ(test::readWholeFile(written), std::string(expected.begin(), expected.end()));
  EXPECT_EQ(progress_.back(), kImageBytes);

  const auto homePath = await(upload(request()), minutes(2));
  ASSERT_TRUE(homePath);
  EXPECT_EQ(std::filesystem::path(*homePath).parent_path(), sshd_->home() / ".vessalink" / "pasted");
  // Only the written images are left, no temporary file.
  int entries = 0;
  for (const auto& entry : std::filesystem::directory_iterator(sshd_->home() / ".vessalink" / "pasted")) {
    EXPECT_EQ(entry.path().filename().string().find("vessalink-upload"), std::string::npos) << entry.path();
    ++entries;
  }
  EXPECT_EQ(entries, 1);

  // Empty bytes ask no host at all, not even one that does not exist.
  auto empty = request();
  empty.bytes.clear();
  empty.hostId = "never-configured";
  EXPECT_EQ(await(upload(std::move(empty)), seconds(5)), std::nullopt);
}

TEST_F(ImageUploadTest, four_broken_links_are_retried_and_the_fifth_attempt_writes_the_file) {
  cutsWanted_ = 4;
  const auto path = await(upload(request()), minutes(5));
  ASSERT_TRUE(path);
  EXPECT_EQ(cuts_, 4);
  EXPECT_EQ(std::filesystem::file_size(*path), kImageBytes);
  EXPECT_TRUE(std::is_sorted(progress_.begin(), progress_.end())) << "progress went back across a retry";
  EXPECT_EQ(progress_.back(), kImageBytes);
  int leftovers = 0;
  for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(*path).parent_path())) {
    if (entry.path().filename().string().find("vessalink-upload") != std::string::npos) ++leftovers;
  }
  EXPECT_EQ(leftovers, 0) << "a retry resumes what the broken attempts left and moves it in place";
}

TEST_F(ImageUploadTest, a_fifth_broken_link_ends_the_upload_with_its_error) {
  cutsWanted_ = 5;
  const auto error = failureOf(upload(request()), minutes(5));
  EXPECT_EQ(cuts_, 5);
  EXPECT_EQ(kindOf(error), FileTransferErrorKind::unknown);
}

TEST_F(ImageUploadTest, a_folder_that_cannot_be_made_ends_the_upload_without_a_retry) {
  // A regular file where the project folder should be.
  std::ofstream(sshd_->home() / "not-a-folder") << "x";
  auto blocked = request();
  blocked.projectPath = (sshd_->home() / "not-a-folder").string();
  const MonoTime started = clock().monotonicNow();
  const auto error = failureOf(upload(std::move(blocked)), minutes(2));
  EXPECT_EQ(kindOf(error), FileTransferErrorKind::notWritable);
  EXPECT_LT(clock().monotonicNow() - started, seconds(1)) << "a retry would have waited its backoff";
}

TEST_F(ImageUploadTest, cancelling_during_the_eight_second_backoff_ends_within_a_poll) {
  cutsWanted_ = 4;
  auto uploading = upload(request());
  // The fourth cut is followed by a reconnect and then the 8 s backoff.
  ASSERT_TRUE(runUntil(
      [&] {
        const auto current = cuts_ == 4 ? connection()->currentHandle() : nullptr;
        return current && current != cutHandle_;
      },
      minutes(5)));
  advance(seconds(3));
  ASSERT_FALSE(uploading.isCompleted());
  cancelled_ = true;
  const MonoTime cancelledAt = clock().monotonicNow();
  const auto error = failureOf(uploading, minutes(1));
  EXPECT_EQ(kindOf(error), FileTransferErrorKind::cancelled);
  EXPECT_LE(clock().monotonicNow() - cancelledAt, kUploadCancelPoll);
}

}  // namespace
}  // namespace vessa
