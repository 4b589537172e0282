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

class DownloadBytesTest : public test::SshdSessionTest {};

TEST_F(DownloadBytesTest, reads_a_file_of_several_chunks_byte_for_byte) {
  std::string bytes(1'300'000, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 131) ^ (i >> 9));
  fs::create_directories(sshd_->home() / "data");
  { std::ofstream(sshd_->home() / "data/blob", std::ios::binary) << bytes; }
  const Bytes read = run(FileTransferService::downloadBytes(handle_, 2'000'000, "~/data/blob"));
  EXPECT_TRUE(std::string(read.begin(), read.end()) == bytes);
  { std::ofstream(sshd_->home() / "empty", std::ios::binary); }
  EXPECT_TRUE(run(FileTransferService::downloadBytes(handle_, 10, "~/empty")).empty());
}

TEST_F(DownloadBytesTest, refuses_missing_and_oversized_files) {
  auto error = failureOf(FileTransferService::downloadBytes(handle_, 100, "~/missing"));
  EXPECT_NE(errorAs<FileTransferException>(error), nullptr) << describeError(error);
  { std::ofstream(sshd_->home() / "eleven", std::ios::binary) << "eleven char"; }
  error = failureOf(FileTransferService::downloadBytes(handle_, 10, "~/eleven"));
  const auto* tooLarge = errorAs<FileTransferException>(error);
  ASSERT_NE(tooLarge, nullptr) << describeError(error);
  EXPECT_EQ(tooLarge->message(), "File is too large to edit (maximum 10 bytes)");
  EXPECT_EQ(run(FileTransferService::downloadBytes(handle_, 11, "~/eleven")).size(), 11u);
}

}  // namespace
}  // namespace vessa
