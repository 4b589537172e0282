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

class WriteFileInPlaceTest : public test::SshdSessionTest {};

ino_t inodeOf(const fs::path& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

// What lies at the target before the write decides whether it is replaced;
// either way nothing but the target is left in its folder.
TEST_F(WriteFileInPlaceTest, replaces_the_file_whole_or_leaves_what_was_there) {
  std::string text(300'000, 'x');
  text += "\n'$(touch ~/injected)' \"quoted\"\n";
  struct Case {
    const char* name;
    std::string fileName;
    void (*prepare)(const fs::path& target, const fs::path& outside);
    bool written;
  };
  const std::vector<Case> cases = {
      {"over a file others may read", "registry.json",
       [](const fs::path& target, const fs::path&) {
         { std::ofstream(target) << "an older and longer text than the new one would leave"; }
         fs::permissions(target, fs::perms(0644));
       },
       true},
      {"where no file was", "registry.json", [](const fs::path&, const fs::path&) {}, true},
      {"over a symbolic link", "registry.json",
       [](const fs::path& target, const fs::path& outside) { fs::create_symlink(outside, target); }, false},
      // No room for the temporary file's suffix within the longest name.
      {"when no temporary file can be made", std::string(250, 'n'),
       [](const fs::path& target, const fs::path&) { std::ofstream(target) << "old"; }, false},
  };
  int index = 0;
  for (const auto& each : cases) {
    SCOPED_TRACE(each.name);
    const std::string folder = "case" + std::to_string(index++);
    const fs::path target = sshd_->home() / folder / each.fileName;
    const fs::path outside = dir_.path() / (folder + "-outside");
    fs::create_directories(target.parent_path());
    { std::ofstream(outside) << "untouched"; }
    each.prepare(target, outside);
    const std::string before = test::readWholeFile(target);
    const ino_t inodeBefore = inodeOf(target);

    const std::string path = "~/" + folder + "/" + each.fileName;
    if (each.written) {
      run(FileTransferService::writeFileInPlace(handle_, path, text));
      EXPECT_TRUE(test::readWholeFile(target) == text);
      EXPECT_EQ(test::permissionBits(target), 0600u);
      EXPECT_NE(inodeOf(target), inodeBefore) << "written over in place";
    } else {
      const auto error = failureOf(FileTransferService::writeFileInPlace(handle_, path, text));
      EXPECT_NE(errorAs<FileTransferException>(error), nullptr) << describeError(error);
      EXPECT_TRUE(test::readWholeFile(target) == before);
      EXPECT_EQ(inodeOf(target), inodeBefore);
    }
    EXPECT_EQ(test::readWholeFile(outside), "untouched");
    EXPECT_EQ(std::distance(fs::directory_iterator(target.parent_path()), fs::directory_iterator()), 1)
        << "a temporary file was left";
  }
  EXPECT_FALSE(fs::exists(sshd_->home() / "injected"));
}

}  // namespace
}  // namespace vessa
