#include "services/web_preview/download_sink.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/downloads_folder_override.h"
#include "support/loop_test.h"
#include "support/temp_dir.h"

namespace vessa {
namespace {

namespace fs = std::filesystem;

std::vector<std::uint8_t> bytesOf(const std::string& text) { return {text.begin(), text.end()}; }

std::string contentOf(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class DownloadSinkTest : public test::LoopTest {
 protected:
  fs::path downloads() const { return directory_ / "Downloads"; }

  // Chunks written as the download would hand them on, then completed.
  DownloadOutcome save(const std::string& name, const std::vector<std::string>& chunks) {
    auto sink = openDownloadSinkImpl(name);
    for (const auto& chunk : chunks) sink->add(bytesOf(chunk));
    return run(sink->complete());
  }

  test::TempDir directory_;
  test::DownloadsFolderOverride folder_{directory_ / "config", downloads()};
};

TEST_F(DownloadSinkTest, saves_into_the_downloads_folder_under_a_free_name_and_never_over_a_file) {
  fs::create_directories(downloads());
  std::ofstream(downloads() / "report.pdf") << "kept";
  const auto first = save("report.pdf", {"one ", "two"});
  const auto second = save("report.pdf", {"three"});
  const auto plain = save("Makefile", {"a"});
  const auto plainAgain = save("Makefile", {"b"});

  EXPECT_EQ(first, (DownloadOutcome{(downloads() / "report-1.pdf").string(), false}));
  EXPECT_EQ(second.path, (downloads() / "report-2.pdf").string());
  EXPECT_EQ(plainAgain.path, (downloads() / "Makefile-1").string());
  EXPECT_EQ(contentOf(downloads() / "report.pdf"), "kept");
  EXPECT_EQ(contentOf(first.path), "one two");
  EXPECT_EQ(contentOf(second.path), "three");
  EXPECT_EQ(contentOf(plain.path), "a");
  struct stat info {};
  ASSERT_EQ(::stat(first.path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(DownloadSinkTest, the_partial_file_is_private_and_cancel_removes_it) {
  auto sink = openDownloadSinkImpl("notes.txt");
  const auto partial = sink->temporaryPath();
  EXPECT_TRUE(partial.filename().string().starts_with("vessalink-dl-"));
  EXPECT_TRUE(partial.filename().string().ends_with("-notes.txt"));
  sink->add(bytesOf("half"));
  struct stat info {};
  ASSERT_EQ(::stat(partial.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  run(sink->cancel());
  EXPECT_FALSE(fs::exists(partial));
  EXPECT_FALSE(fs::exists(downloads() / "notes.txt"));
}

TEST_F(DownloadSinkTest, names_from_the_host_are_made_safe_before_they_touch_the_disk) {
  struct Case {
    std::string given;
    std::string saved;
  };
  const Case cases[] = {
      {"../../etc/passwd", "_._.._etc_passwd"},
      {".bashrc", "_bashrc"},
      {std::string("a\nb\x7f") + "c\tz", "a_b_c_z"},
      {"", "download"},
      {"plain name.txt", "plain name.txt"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(safeDownloadName(c.given), c.saved) << c.given;
    const auto saved = save(c.given, {"x"});
    EXPECT_EQ(fs::path(saved.path), downloads() / c.saved) << c.given;
  }
}

}  // namespace
}  // namespace vessa
