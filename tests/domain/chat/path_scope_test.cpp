/*
 * Checks, with tables of plain strings, how a path is compared with a root, put into a canonical
 * form, made relative to a root and cut to its last segment. Containment and the canonical form
 * ignore case, slash direction and the /private alias, while relative paths and last segments keep
 * the spelling of the input. The tests share no state, so one table can grow without affecting
 * another.
 */
#include "domain/chat/path_scope.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace vessa {
namespace {

struct WithinCase {
  const char* path;
  std::optional<const char*> root;
  bool within;
};

TEST(PathScopeTest, path_is_within_folds_case_separators_and_private_alias) {
  // The alias is dropped only before the whole lower-case segments shown here, so
  // /private/tmpfiles stays as it is. A root of / holds just itself, but an absent or blank root
  // holds the paths tried. A path with ~ is matched against the end of the root: ~/app fits
  // /home/me/work/app, ~/work/app/src does not.
  const WithinCase cases[] = {
      {"/Users/Me/Proj/src", "/users/me/proj", true},
      {"C:\\Work\\App\\x", "c:/work/app", true},
      {"  /a/b/c  ", "/a/b", true},
      {"/private/tmp/x", "/tmp", true},
      {"/tmp/x", "/private/tmp/", true},
      {"/private/var", "/var", true},
      {"/private/etc/hosts", "/etc", true},
      {"/private/tmpfiles/x", "/tmpfiles", false},
      {"/PRIVATE/tmp/x", "/tmp", false},
      {"/a/bc", "/a/b", false},
      {"/a/b/", "/a/b", true},
      {"/a//b//", "/a//b", true},
      {"/a/b", "/a/b/c", false},
      {"/home/x", "/", false},
      {"/", "/", true},
      {"/anything", "", true},
      {"/anything", "   ", true},
      {"/anything", std::nullopt, true},
      {"", "/a", true},
      {"~", "/a", true},
      {"~/work/app", "/home/me/work/app", true},
      {"~/work/app/", "/home/me/work/app", true},
      {"~/work/app/src", "/home/me/work/app", false},
      {"~/app", "/home/me/work/app", true},
      {"/ÄRGER/x", "/ärger", true},
      {"/A\xff/B", "/a\xff", true},
  };
  for (const auto& c : cases) {
    const std::optional<std::string_view> root =
        c.root ? std::optional<std::string_view>(*c.root) : std::nullopt;
    EXPECT_EQ(pathIsWithin(c.path, root), c.within) << c.path << " in " << (c.root ? *c.root : "(absent)");
  }
}

TEST(PathScopeTest, canonical_path_normalises_and_lowers_case) {
  EXPECT_EQ(canonicalPath(" C:\\Work\\App\\ "), "c:/work/app");
  EXPECT_EQ(canonicalPath("/private/tmp/Ä"), "/tmp/ä");
  EXPECT_EQ(canonicalPath("/"), "/");
  EXPECT_EQ(canonicalPath("///"), "/");
  EXPECT_EQ(canonicalPath("   "), "");
}

struct RelativeCase {
  const char* path;
  std::optional<const char*> root;
  std::optional<std::string> relative;
};

TEST(PathScopeTest, relative_path_keeps_the_paths_own_case) {
  // A path equal to its root gives nullopt, not an empty string. Unlike in the containment table,
  // / works as a root here (etc/hosts), and a blank or absent root gives nothing.
  const RelativeCase cases[] = {
      {"/Repo/Src/Main.c", "/repo", "Src/Main.c"},
      {"C:\\Repo\\Src\\Main.c", "c:/repo/", "Src/Main.c"},
      {"/private/tmp/Build/a", "/tmp", "Build/a"},
      {"/repo", "/repo", std::nullopt},
      {"/repo/", "/Repo", std::nullopt},
      {"/repository/x", "/repo", std::nullopt},
      {"/home/me/x", "~/x", std::nullopt},
      {"/home/me/x", "", std::nullopt},
      {"/home/me/x", std::nullopt, std::nullopt},
      {"", "/repo", std::nullopt},
      {"/etc/hosts", "/", "etc/hosts"},
      {"/ÄRGER/Datei", "/ärger", "Datei"},
      {"/Repo\xff/X", "/repo\xff", "X"},
  };
  for (const auto& c : cases) {
    const std::optional<std::string_view> root =
        c.root ? std::optional<std::string_view>(*c.root) : std::nullopt;
    EXPECT_EQ(relativePathWithin(c.path, root), c.relative) << c.path << " below " << (c.root ? *c.root : "(absent)");
  }
}

TEST(PathScopeTest, last_path_segment) {
  const std::pair<const char*, const char*> cases[] = {
      {"/a/b/", "b"}, {"/", ""}, {"name", "name"}, {"C:\\Work\\App\\", "App"}, {" /a/B ", "B"},
      {"/private/tmp", "tmp"}, {"", ""},
  };
  for (const auto& [path, segment] : cases) EXPECT_EQ(lastPathSegment(path), segment) << path;
}

}  // namespace
}  // namespace vessa
