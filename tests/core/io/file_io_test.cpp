/*
 * Exercises an atomic file write below a base directory and a bounded read of a file's start, on
 * real files in temporary directories. The write tests look at content, permission bits and the
 * directory listing together, because a leftover temporary file shows up in the listing alone.
 * They also fix how symbolic links, failed replacements and unacceptable relative paths are
 * handled.
 */
#include "core/io/file_io.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/base/errors.h"
#include "support/file_helpers.h"
#include "support/temp_dir.h"

namespace vessa {
namespace {

namespace fs = std::filesystem;

// Directory iteration has no defined order, so the names are sorted before they are compared with
// a literal list.
std::vector<std::string> namesIn(const fs::path& directory) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(directory)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(PrivateFileWrite, makes_private_directories_and_replaces_the_file_whole) {
  test::TempDir home;
  writePrivateFileAtomically(home.path(), ".vessalink/bin/tmux", "first", 0755);
  EXPECT_EQ(test::readWholeFile(home / ".vessalink/bin/tmux"), "first");
  EXPECT_EQ(test::permissionBits(home / ".vessalink"), 0700u);
  EXPECT_EQ(test::permissionBits(home / ".vessalink/bin"), 0700u);
  EXPECT_EQ(test::permissionBits(home / ".vessalink/bin/tmux"), 0755u);

  // The explicit length of 12 keeps the bytes after the embedded NUL, where a plain literal would
  // end at \"second\". No mode is passed this time: the file must drop from 0755 to the default
  // 0600 and not inherit the mode of the file it replaces.
  writePrivateFileAtomically(home.path(), ".vessalink/bin/tmux", std::string("second\0bytes", 12));
  EXPECT_EQ(test::readWholeFile(home / ".vessalink/bin/tmux"), std::string("second\0bytes", 12));
  EXPECT_EQ(test::permissionBits(home / ".vessalink/bin/tmux"), 0600u);
  EXPECT_EQ(namesIn(home / ".vessalink/bin"), std::vector<std::string>{"tmux"}) << "a temporary file was left";
}

TEST(PrivateFileWrite, keeps_the_mode_of_a_directory_that_already_exists) {
  test::TempDir home;
  fs::create_directory(home / "shared");
  // The mode is set explicitly because the process umask may have removed bits when the directory
  // was created.
  fs::permissions(home / "shared", fs::perms(0755));
  writePrivateFileAtomically(home.path(), "shared/file", "x");
  EXPECT_EQ(test::permissionBits(home / "shared"), 0755u);
  EXPECT_EQ(test::permissionBits(home / "shared/file"), 0600u);
}

TEST(PrivateFileWrite, replaces_a_symbolic_link_at_the_target_instead_of_writing_through_it) {
  test::TempDir home;
  fs::create_directory(home / "dir");
  { std::ofstream(home / "elsewhere") << "untouched"; }
  // The link points at a file outside the target directory. Opening the target for writing would
  // follow it and change that file, whereas replacing the directory entry leaves it alone.
  fs::create_symlink(home / "elsewhere", home / "dir/file");
  writePrivateFileAtomically(home.path(), "dir/file", "new");
  EXPECT_FALSE(fs::is_symlink(home / "dir/file"));
  EXPECT_EQ(test::readWholeFile(home / "dir/file"), "new");
  EXPECT_EQ(test::readWholeFile(home / "elsewhere"), "untouched");
}

TEST(PrivateFileWrite, refuses_a_symbolic_link_among_the_directories_but_not_in_the_base) {
  test::TempDir root;
  fs::create_directory(root / "real");
  fs::create_directory(root / "target");
  fs::create_directory_symlink(root / "target", root / "real/.vessalink");
  // A link below the base is refused before anything is created behind it, hence the check that
  // the target is still empty.
  EXPECT_THROW(writePrivateFileAtomically(root / "real", ".vessalink/file", "x"), PlatformError);
  EXPECT_TRUE(namesIn(root / "target").empty());

  // The base itself is the caller's choice and may be a link, such as a linked home directory.
  fs::create_directory_symlink(root / "target", root / "home-link");
  writePrivateFileAtomically(root / "home-link", "file", "through the base");
  EXPECT_EQ(test::readWholeFile(root / "target/file"), "through the base");
}

TEST(PrivateFileWrite, a_failed_replace_leaves_no_temporary_file) {
  test::TempDir home;
  // A file cannot be renamed over a directory, so the write fails at its last step, when temporary
  // data may already exist and has to be removed.
  fs::create_directories(home / "dir/occupied");
  { std::ofstream(home / "dir/occupied/inside") << "kept"; }
  EXPECT_THROW(writePrivateFileAtomically(home.path(), "dir/occupied", "x"), PlatformError);
  EXPECT_EQ(namesIn(home / "dir"), std::vector<std::string>{"occupied"});
  EXPECT_EQ(test::readWholeFile(home / "dir/occupied/inside"), "kept");
}

TEST(PrivateFileWrite, rejects_paths_that_leave_the_base) {
  test::TempDir home;
  for (const char* relative : {"", "/etc/passwd", "../outside", "dir/../file", "./file", "dir/"}) {
    EXPECT_THROW(writePrivateFileAtomically(home.path(), relative, "x"), ArgumentError) << relative;
  }
  // Paths must be checked before any directory is made. Otherwise dir/../file could fail and still
  // leave dir behind.
  EXPECT_TRUE(namesIn(home.path()).empty());
}

TEST(FileHead, reads_at_most_the_limit_of_regular_files_only) {
  test::TempDir dir;
  std::ofstream(dir / "text") << "0123456789";
  ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);

  EXPECT_EQ(readFileHead(dir / "text", 4), "0123");
  // A limit beyond the end of the file is no error: the ten bytes that exist are returned.
  EXPECT_EQ(readFileHead(dir / "text", 100), "0123456789");
  EXPECT_EQ(readFileHead(dir / "missing", 4), std::nullopt);
  EXPECT_EQ(readFileHead(dir.path(), 4), std::nullopt);
  // Would block for ever if it were read.
  EXPECT_EQ(readFileHead(dir / "pipe", 4), std::nullopt);
}

}  // namespace
}  // namespace vessa
