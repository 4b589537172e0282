#include "services/files/file_transfer_service.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "support/loop_test.h"
#include "support/sshd_session.h"
#include "support/file_helpers.h"
#include "support/temp_dir.h"

namespace vessa {
namespace {

namespace fs = std::filesystem;

class UploadBytesToHostTest : public test::SshdSessionTest {
 protected:
  std::string upload(const std::string& bytes, const fs::path& directory, const std::string& name) {
    return run(FileTransferService::uploadBytesToHost(handle_, Bytes(bytes.begin(), bytes.end()), directory.string(),
                                                      name));
  }
};

TEST_F(UploadBytesToHostTest, makes_the_directory_and_replaces_the_file_whole) {
  const auto directory = sshd_->home() / ".vessalink/bin";
  std::string big(700000, '\0');
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 31);
  EXPECT_EQ(upload(big, directory, "tmux"), (directory / "tmux").string());
  EXPECT_TRUE(test::readWholeFile(directory / "tmux") == big);
  EXPECT_EQ(test::permissionBits(directory), 0700u);
  EXPECT_EQ(test::permissionBits(directory / "tmux"), 0600u);

  upload("second", directory, "tmux");
  EXPECT_EQ(test::readWholeFile(directory / "tmux"), "second");
  EXPECT_EQ(std::distance(fs::directory_iterator(directory), fs::directory_iterator()), 1) << "a temporary file was left";
}

TEST_F(UploadBytesToHostTest, replaces_a_link_at_the_target_and_refuses_one_as_the_directory) {
  const auto directory = sshd_->home() / "dir";
  fs::create_directories(directory);
  { std::ofstream(dir_ / "outside") << "untouched"; }
  fs::create_symlink(dir_ / "outside", directory / "file");
  upload("new", directory, "file");
  EXPECT_FALSE(fs::is_symlink(directory / "file"));
  EXPECT_EQ(test::readWholeFile(dir_ / "outside"), "untouched");

  fs::create_directory(dir_ / "elsewhere");
  fs::create_directory_symlink(dir_ / "elsewhere", sshd_->home() / "linked");
  auto error = failureOf(FileTransferService::uploadBytesToHost(handle_, Bytes{'x'}, (sshd_->home() / "linked").string(),
                                                                "file"));
  ASSERT_NE(errorAs<FileTransferException>(error), nullptr) << describeError(error);
  EXPECT_TRUE(fs::is_empty(dir_ / "elsewhere"));
}

TEST_F(UploadBytesToHostTest, fails_when_the_directory_cannot_be_made) {
  { std::ofstream(sshd_->home() / "a-file") << "x"; }
  auto error = failureOf(
      FileTransferService::uploadBytesToHost(handle_, Bytes{'x'}, (sshd_->home() / "a-file/sub").string(), "f"));
  EXPECT_NE(errorAs<FileTransferException>(error), nullptr) << describeError(error);
}

}  // namespace
}  // namespace vessa
