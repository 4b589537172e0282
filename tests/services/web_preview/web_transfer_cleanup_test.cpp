#include "services/web_preview/web_transfer_cleanup.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <fstream>
#include <string>

#include "support/loop_test.h"
#include "support/temp_dir.h"

namespace vessa {
namespace {

class WebTransferCleanupTest : public test::LoopTest {
 protected:
  // Makes `path` look last changed `ageSeconds` before `now_`.
  void age(const std::filesystem::path& path, std::int64_t ageSeconds) {
    timespec times[2];
    times[0].tv_sec = times[1].tv_sec = now_.microsecondsSinceEpoch() / 1000000 - ageSeconds;
    times[0].tv_nsec = times[1].tv_nsec = 0;
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
  }
  std::filesystem::path uploads() const { return temp_ / webUploadDirectoryName; }

  test::TempDir temp_;
  Instant now_ = Instant::fromMicrosecondsSinceEpoch(1'800'000'000'000'000, true);
};

TEST_F(WebTransferCleanupTest, entries_older_than_a_day_go_and_younger_ones_stay) {
  std::filesystem::create_directories(uploads() / "old-dir" / "inner");
  std::ofstream(uploads() / "old-dir" / "inner" / "part") << "x";
  // A link inside an old folder, to a folder outside: the link goes, what
  // it points to stays.
  std::filesystem::create_directories(temp_ / "outside-folder");
  std::ofstream(temp_ / "outside-folder" / "precious") << "keep";
  std::filesystem::create_directory_symlink(temp_ / "outside-folder", uploads() / "old-dir" / "inner" / "link");
  std::filesystem::create_directories(uploads() / "almost-a-day");
  std::ofstream(uploads() / "almost-a-day" / "part") << "x";
  std::ofstream(uploads() / "old-file") << "x";
  std::ofstream(uploads() / "day-old-to-the-second") << "x";
  std::ofstream(uploads() / "fresh") << "x";
  auto outside = temp_ / "outside-target";
  std::ofstream(outside) << "keep";
  std::filesystem::create_symlink(outside, uploads() / "old-link");
  age(uploads() / "old-dir", 25 * 3600);
  age(uploads() / "old-file", 48 * 3600);
  age(uploads() / "day-old-to-the-second", 24 * 3600);
  age(uploads() / "fresh", 3600);
  age(uploads() / "old-link", 30 * 3600);
  age(uploads() / "almost-a-day", 23 * 3600);

  run(cleanupWebTransferTemps(temp_.path(), now_));

  EXPECT_FALSE(std::filesystem::exists(uploads() / "old-dir"));
  EXPECT_FALSE(std::filesystem::exists(uploads() / "old-file"));
  EXPECT_FALSE(std::filesystem::is_symlink(uploads() / "old-link"));
  EXPECT_TRUE(std::filesystem::exists(outside)) << "a link's target is not the upload's";
  EXPECT_TRUE(std::filesystem::exists(temp_ / "outside-folder" / "precious")) << "the sweep followed a link";
  EXPECT_TRUE(std::filesystem::exists(uploads() / "almost-a-day" / "part"));
  EXPECT_TRUE(std::filesystem::exists(uploads() / "day-old-to-the-second"));
  EXPECT_TRUE(std::filesystem::exists(uploads() / "fresh"));
}

TEST_F(WebTransferCleanupTest, an_upload_directory_that_is_a_link_is_not_swept) {
  std::filesystem::create_directories(temp_ / "elsewhere");
  std::ofstream(temp_ / "elsewhere" / "old") << "keep";
  std::filesystem::create_directory_symlink(temp_ / "elsewhere", uploads());
  age(temp_ / "elsewhere" / "old", 48 * 3600);
  run(cleanupWebTransferTemps(temp_.path(), now_));
  EXPECT_TRUE(std::filesystem::exists(temp_ / "elsewhere" / "old"));
}

TEST_F(WebTransferCleanupTest, a_staged_upload_is_a_private_copy_under_its_own_name) {
  std::filesystem::create_directories(temp_ / "home");
  std::ofstream(temp_ / "home" / "photo.png") << "pixels";
  const auto first = stageWebUpload(temp_.path(), temp_ / "home" / "photo.png", 7);
  const auto second = stageWebUpload(temp_.path(), temp_ / "home" / "photo.png", 7);
  EXPECT_NE(first, second);
  for (const auto& staged : {first, second}) {
    EXPECT_EQ(staged.filename(), "photo.png");
    EXPECT_EQ(staged.parent_path().parent_path(), uploads());
    std::ifstream in(staged);
    std::string content;
    in >> content;
    EXPECT_EQ(content, "pixels");
  }
  struct stat info {};
  ASSERT_EQ(::stat(uploads().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat(first.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(WebTransferCleanupTest, a_missing_upload_directory_is_nothing_to_do) {
  run(cleanupWebTransferTemps(temp_.path() / "nowhere", now_));
  EXPECT_FALSE(std::filesystem::exists(temp_.path() / "nowhere"));
}

}  // namespace
}  // namespace vessa
