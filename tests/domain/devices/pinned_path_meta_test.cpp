/*
 * Seals small JSON objects with sealJson and checks what unsealPinnedPathMeta recovers from them.
 * Optional parts that cannot be used are dropped one by one, but a missing path, or text that does
 * not open under the key, yields nothing at all.
 */
#include "domain/devices/pinned_path_meta.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace vessa {
namespace {

TEST(PinnedPathMeta, opens_the_path_keeping_only_real_file_numbers_and_the_sealable_nav) {
  const auto key = newSemanticKey(3);
  struct Case {
    const char* name;
    Json sealed;
    std::optional<PinnedPathMeta> meta;
  };
  // Device and inode are judged separately: with "dev" 0 and "ino" 77 only the inode is kept. The
  // largest unsigned 64-bit number does not fit a signed one, so it counts as unknown and is not
  // wrapped to a negative value.
  const std::vector<Case> cases = {
      {"path only", {{"path", "/srv/a"}}, PinnedPathMeta{.path = "/srv/a"}},
      {"device and inode", {{"path", "/srv/a"}, {"dev", 2049}, {"ino", 77}},
       PinnedPathMeta{.dev = 2049, .ino = 77, .path = "/srv/a"}},
      {"device 0 is unknown", {{"path", "/srv/a"}, {"dev", 0}, {"ino", 77}},
       PinnedPathMeta{.ino = 77, .path = "/srv/a"}},
      {"negative or fractional numbers are unknown",
       {{"path", "/srv/a"}, {"dev", -4}, {"ino", 7.5}},
       PinnedPathMeta{.path = "/srv/a"}},
      {"a number beyond int64 is unknown", {{"path", "/srv/a"}, {"dev", 18446744073709551615ULL}},
       PinnedPathMeta{.path = "/srv/a"}},
      {"nav without open and fullscreen",
       {{"path", "/srv/a"}, {"nav", {{"open", true}, {"dirPath", "/srv/a/src"}, {"fullscreen", false}}}},
       PinnedPathMeta{.nav = Json{{"dirPath", "/srv/a/src"}}, .path = "/srv/a"}},
      {"nav that is no object is unset", {{"path", "/srv/a"}, {"nav", "x"}}, PinnedPathMeta{.path = "/srv/a"}},
      {"no path", {{"dev", 3}}, std::nullopt},
      {"a path that is no text", {{"path", 5}}, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(unsealPinnedPathMeta(sealJson(c.sealed, key.key), key), c.meta) << c.name;
  }
}

TEST(PinnedPathMeta, anything_that_does_not_open_under_the_key_gives_none) {
  const auto key = newSemanticKey(3);
  const auto sealed = sealJson(Json{{"path", "/srv/a"}}, key.key);
  // The first text is well formed but sealed under another key: two calls of newSemanticKey(3)
  // give different keys.
  const std::vector<std::string> texts = {sealJson(Json{{"path", "/srv/a"}}, newSemanticKey(3).key), "not json",
                                          "[]", R"({"n":"AA","c":"AA"})", ""};
  for (const auto& text : texts) EXPECT_EQ(unsealPinnedPathMeta(text, key), std::nullopt) << text;
  // Control: the same content does open under the right key.
  EXPECT_TRUE(unsealPinnedPathMeta(sealed, key).has_value());
}

}  // namespace
}  // namespace vessa
