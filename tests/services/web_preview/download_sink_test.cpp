#include "services/web_preview/download_sink.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/base/errors.h"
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
    std::string safe;
    // Where it lands after the cases before it.
    std::string saved;
  };
  const Case cases[] = {
      {"../../etc/passwd", "__etc_passwd", "__etc_passwd"},
      {"../x", "_x", "_x"},
      {"a\\..\\b", "a__b", "a__b"},
      {".bashrc", ".bashrc", ".bashrc"},
      {std::string("a\nb\x7f") + "c\tz", "a_b_c_z", "a_b_c_z"},
      {"", "download", "download"},
      {"....", "download", "download-1"},
      {"   ", "download", "download-2"},
      // A tab is a control character, replaced before the trim.
      {" \t ", "_", "_"},
      {"...", ".", ".-1"},
      {"  plain name.txt ", "plain name.txt", "plain name.txt"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(safeDownloadName(c.given), c.safe) << c.given;
    const auto saved = save(c.given, {"x"});
    EXPECT_EQ(fs::path(saved.path), downloads() / c.saved) << c.given;
  }
}

TEST_F(DownloadSinkTest, a_name_saved_again_is_numbered_before_its_extension) {
  struct Case {
    std::string name;
    std::vector<std::string> saved;
  };
  const Case cases[] = {
      {"report.pdf", {"report.pdf", "report-1.pdf", "report-2.pdf"}},
      {".bashrc", {".bashrc", ".bashrc-1"}},
      {"archive.tar.gz", {"archive.tar.gz", "archive.tar-1.gz"}},
  };
  for (const auto& c : cases) {
    for (std::size_t i = 0; i < c.saved.size(); ++i) {
      const auto outcome = save(c.name, {c.name + std::to_string(i)});
      EXPECT_EQ(fs::path(outcome.path), downloads() / c.saved[i]) << c.name << " #" << i;
    }
    for (std::size_t i = 0; i < c.saved.size(); ++i) {
      EXPECT_EQ(contentOf(downloads() / c.saved[i]), c.name + std::to_string(i)) << c.saved[i];
    }
  }
}

TEST_F(DownloadSinkTest, a_file_or_link_that_appears_before_completing_is_never_written_over) {
  fs::create_directories(downloads());
  auto sink = openDownloadSinkImpl("notes.txt");
  sink->add(bytesOf("ours"));
  std::ofstream(downloads() / "notes.txt") << "theirs";
  // A dangling link: following it would create its target.
  fs::create_symlink(directory_ / "planted-target", downloads() / "notes-1.txt");
  const auto outcome = run(sink->complete());
  EXPECT_EQ(fs::path(outcome.path), downloads() / "notes-2.txt");
  EXPECT_EQ(contentOf(downloads() / "notes.txt"), "theirs");
  EXPECT_EQ(contentOf(outcome.path), "ours");
  EXPECT_FALSE(fs::exists(directory_ / "planted-target"));
  EXPECT_FALSE(fs::exists(sink->temporaryPath()));
}

TEST_F(DownloadSinkTest, partial_files_live_in_a_private_folder_that_refuses_a_link) {
  const auto root = directory_ / "tmp";
  fs::create_directories(root);
  auto sink = openDownloadSinkImpl("page.html", root);
  const auto folder = sink->temporaryPath().parent_path();
  EXPECT_EQ(folder, privateDownloadFolder(root));
  EXPECT_EQ(folder.parent_path(), root);
  struct stat info {};
  ASSERT_EQ(::lstat(folder.c_str(), &info), 0);
  EXPECT_TRUE(S_ISDIR(info.st_mode));
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  run(sink->cancel());
  EXPECT_FALSE(fs::exists(sink->temporaryPath()));

  // Loosened by someone: tightened again before use.
  fs::permissions(folder, fs::perms::all);
  privateDownloadFolder(root);
  ASSERT_EQ(::lstat(folder.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);

  // Planted as a link to a folder elsewhere: refused, nothing written there.
  fs::remove_all(folder);
  fs::create_directories(directory_ / "elsewhere");
  fs::create_directory_symlink(directory_ / "elsewhere", folder);
  EXPECT_THROW(openDownloadSinkImpl("page.html", root), PlatformError);
  EXPECT_TRUE(fs::is_empty(directory_ / "elsewhere"));
}

TEST_F(DownloadSinkTest, the_asynchronous_opening_gives_a_sink_that_saves_the_same_way) {
  const auto sink = run(openDownloadSink("../notes.md"));
  EXPECT_TRUE(sink->temporaryPath().filename().string().ends_with("-_notes.md"));
  sink->add(bytesOf("# notes"));
  const auto outcome = run(sink->complete());
  EXPECT_EQ(fs::path(outcome.path), downloads() / "_notes.md");
  EXPECT_EQ(contentOf(outcome.path), "# notes");
}

}  // namespace
}  // namespace vessa
