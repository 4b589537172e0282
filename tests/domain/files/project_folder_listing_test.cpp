#include "domain/files/project_folder_listing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "support/host_script_harness.h"
#include "support/temp_dir.h"

namespace vessa {
namespace {

namespace fs = std::filesystem;

TEST(ProjectFolderPaths, up_and_into_a_folder) {
  const std::pair<const char*, const char*> parents[] = {
      {"/", "/"}, {"/home", "/"}, {"/home/u", "/home"}, {"/home/u/app/", "/home/u"}, {"", "/"},
  };
  for (const auto& [path, parent] : parents) EXPECT_EQ(parentFolderPath(path), parent) << path;
  EXPECT_EQ(childFolderPath("/", "home"), "/home");
  EXPECT_EQ(childFolderPath("/home/u", "it's \"x\""), "/home/u/it's \"x\"");
}

TEST(ProjectFolderListing, output_cut_short_or_without_a_folder_is_no_listing) {
  const char* broken[] = {
      "",
      "###FOLDER_MISSING\n",
      "###FOLDER\n/home/u\napp\n",
      "###FOLDER\nrelative\n###FOLDER_END\n",
  };
  for (const auto* output : broken) EXPECT_EQ(parseProjectFolderListing(output), std::nullopt) << output;
  const auto banner = parseProjectFolderListing("Welcome!\n###FOLDER\n/home/u\nzeta\napp\n\n###FOLDER_END\n");
  ASSERT_TRUE(banner.has_value()) << "a login banner before the markers is skipped";
  EXPECT_EQ(banner->path, "/home/u");
  EXPECT_EQ(banner->folders, (std::vector<std::string>{"app", "zeta"}));
}

// The script under the shells a host may have, on a real folder.
TEST(ProjectFolderListing, lists_only_folders_whatever_their_names) {
  test::TempDir dir;
  test::FakeAgentHost host(dir.path());
  const auto root = host.home() / "it's a \"root\" $(touch pwned)";
  for (const char* name : {"app", "with space", "it's \"x\"", "$HOME", ".git", "-n", "line\nbreak"}) {
    fs::create_directories(root / name);
  }
  { std::ofstream(root / "notes.txt") << "a file"; }
  fs::create_directory_symlink(root / "app", root / "linked");
  for (const auto shell : {test::HostShell::dash, test::HostShell::bashPosix}) {
    SCOPED_TRACE(shell == test::HostShell::dash ? "dash" : "bash --posix");
    const auto plain = host.run(shell, projectFolderListingScript(root.string(), false));
    const auto listing = parseProjectFolderListing(plain.output);
    ASSERT_TRUE(listing.has_value()) << plain.output;
    EXPECT_EQ(listing->path, root.string());
    EXPECT_EQ(listing->folders, (std::vector<std::string>{"$HOME", "-n", "app", "it's \"x\"", "linked", "with space"}));
    const auto hidden = parseProjectFolderListing(host.run(shell, projectFolderListingScript(root.string(), true)).output);
    ASSERT_TRUE(hidden.has_value());
    EXPECT_NE(std::find(hidden->folders.begin(), hidden->folders.end(), ".git"), hidden->folders.end());
    EXPECT_EQ(hidden->folders.size(), listing->folders.size() + 1);
    EXPECT_EQ(parseProjectFolderListing(host.run(shell, projectFolderListingScript((root / "gone").string(), false)).output),
              std::nullopt);
  }
  EXPECT_FALSE(fs::exists(host.home() / "pwned"));
  EXPECT_FALSE(fs::exists(root / "pwned"));
}

}  // namespace
}  // namespace vessa
