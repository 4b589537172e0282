/*
 * Follows the file browser's navigation state through its stored forms: JSON text, a seed for a
 * browser, and a cloud form in two parts. For the cloud, paths go into a sealed part and
 * everything else into a plain one; decoding joins them again and falls back on the device's local
 * paths when the sealed part cannot be opened. The cloud tests take their key and state from a
 * fixture that gtest builds anew for each test.
 */
#include "domain/files/file_browser_nav_state.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/base/errors.h"
#include "domain/devices/semantic_key.h"

namespace vessa {
namespace {

TEST(FileBrowserNavState, encodes_set_keys_only_in_their_order_and_decodes_back) {
  // Unset paths and an unset line leave no key at all, while the four flags are written even when
  // false.
  EXPECT_EQ(FileBrowserNavState{}.encode(),
            R"({"open":false,"fullscreen":false,"fileSourceOnly":false,"showHidden":false})");
  FileBrowserNavState full{true, true, "/src", "/src/a.md", 12, true, true, "/src/b"};
  EXPECT_EQ(full.encode(),
            R"({"open":true,"fullscreen":true,"dirPath":"/src","filePath":"/src/a.md","fileLine":12,)"
            R"("fileSourceOnly":true,"showHidden":true,"selectedPath":"/src/b"})");
  EXPECT_EQ(FileBrowserNavState::decode(full.encode()), full);
}

TEST(FileBrowserNavState, reads_mistyped_values_as_unset_and_refuses_what_is_no_object) {
  // One bad value does not spoil the rest: 12.5 is no whole line number, 1 is no flag and 7 is no
  // path, so each falls back to its default while fullscreen is still read.
  const auto mistyped =
      FileBrowserNavState::decode(R"({"open":"yes","fileLine":12.5,"dirPath":7,"showHidden":1,"fullscreen":true})");
  ASSERT_TRUE(mistyped);
  FileBrowserNavState expected;
  expected.fullscreen = true;
  EXPECT_EQ(*mistyped, expected);

  for (const std::optional<std::string>& text :
       std::vector<std::optional<std::string>>{std::nullopt, "", "   ", "{", "[1]", "null", "\"open\""}) {
    EXPECT_EQ(FileBrowserNavState::decode(text), std::nullopt) << text.value_or("<absent>");
  }
}

TEST(FileBrowserSeed, starts_from_the_stored_browser_fields_without_a_diff_or_from_nothing) {
  const FileBrowserNavState stored{true, true, "/src", "/src/main.cpp", 12, true, true, "/src/lib"};
  // The stored state is open and fullscreen, but neither appears here: only the paths, the line
  // and the two view flags pass into a seed.
  FileBrowserSeed expected;
  expected.dirPath = "/src";
  expected.filePath = "/src/main.cpp";
  expected.fileLine = 12;
  expected.fileSourceOnly = true;
  expected.showHidden = true;
  expected.selectedPath = "/src/lib";
  EXPECT_EQ(FileBrowserSeed::fromState(stored), expected);
  EXPECT_EQ(FileBrowserSeed::fromState(std::nullopt), FileBrowserSeed{});
}

class FileBrowserCloudFormTest : public ::testing::Test {
 protected:
  SemanticKey key_ = newSemanticKey(4);
  Json browsing_ = FileBrowserNavState{true, false, "/srv/app", "/srv/app/main.cpp", 40, false, true, "/srv/app/lib"}
                       .toJson();
};

TEST_F(FileBrowserCloudFormTest, keeps_paths_out_of_the_plain_part_and_seals_them_with_the_key_version) {
  // The line number travels in the plain part, although the path it belongs to is sealed.
  const FileBrowserCloudState cloud = encodeFileBrowserStateForCloud(browsing_, key_);
  EXPECT_EQ(toJsonText(cloud.plain), R"({"open":true,"fullscreen":false,"fileLine":40,"fileSourceOnly":false,)"
                                     R"("showHidden":true})");
  ASSERT_TRUE(cloud.sealed);
  EXPECT_EQ(cloud.sealed->at("v"), 4);
  EXPECT_EQ(toJsonText(*cloud.sealed).find("/srv"), std::string::npos) << "no path in the clear";

  // No local state is passed in, so the paths can come back only from the sealed part.
  const auto decoded = decodeFileBrowserStateFromCloud(std::nullopt, cloud.plain, cloud.sealed, key_);
  ASSERT_TRUE(decoded);
  // Comparing parsed states leaves the order of keys in the joined object free.
  EXPECT_EQ(FileBrowserNavState::fromJson(*decoded), FileBrowserNavState::fromJson(browsing_));

  const FileBrowserCloudState pathless = encodeFileBrowserStateForCloud(FileBrowserNavState{}.toJson(), key_);
  EXPECT_EQ(toJsonText(pathless.plain), R"({"open":false,"fullscreen":false,"fileSourceOnly":false,"showHidden":false})");
  EXPECT_EQ(pathless.sealed, std::nullopt) << "nothing to seal";
  EXPECT_THROW(encodeFileBrowserStateForCloud(Json::array(), key_), ArgumentError);
}

TEST_F(FileBrowserCloudFormTest, a_part_this_device_cannot_open_keeps_its_own_paths) {
  const FileBrowserCloudState remote = encodeFileBrowserStateForCloud(browsing_, key_);
  const Json local = FileBrowserNavState{false, false, "/home/me", "/home/me/notes.md", std::nullopt, false, false,
                                         std::nullopt}
                         .toJson();
  // A path is planted in the plain part to show that decoding ignores it there, even when it has
  // no other remote path to use.
  Json plainWithPath = remote.plain;
  plainWithPath["dirPath"] = "/in/the/clear";
  Json altered = *remote.sealed;
  altered["c"] = "AAAA";
  struct Case {
    const char* name;
    std::optional<SemanticKey> key;
    Json sealed;
  };
  // newSemanticKey(4) makes a different key with the fixture's version, so a matching version
  // number alone must not be enough to open the part.
  const std::vector<Case> cases = {
      {"no key", std::nullopt, *remote.sealed},
      {"another key version", newSemanticKey(5), *remote.sealed},
      {"another key of the same version", newSemanticKey(4), *remote.sealed},
      {"altered bytes", key_, altered},
  };
  for (const Case& c : cases) {
    const auto decoded = decodeFileBrowserStateFromCloud(local, plainWithPath, c.sealed, c.key);
    ASSERT_TRUE(decoded) << c.name;
    const auto state = FileBrowserNavState::fromJson(*decoded);
    ASSERT_TRUE(state) << c.name;
    EXPECT_EQ(state->dirPath, "/home/me") << c.name << ": a path in the clear is never taken";
    EXPECT_EQ(state->filePath, "/home/me/notes.md") << c.name;
    // The local state has no selection, and that absence is kept too; the remote /srv/app/lib must
    // not show through.
    EXPECT_EQ(state->selectedPath, std::nullopt) << c.name;
    EXPECT_EQ(state->fileLine, 40) << c.name << ": the plain part still applies";
    EXPECT_TRUE(state->open) << c.name;
  }
}

TEST_F(FileBrowserCloudFormTest, answers_none_only_when_the_row_carries_neither_part) {
  // The local state is given here and still not returned, so a caller can tell an empty row from
  // one that was read. A JSON null counts as absent, but an empty object is a part and gives an
  // empty object back.
  EXPECT_EQ(decodeFileBrowserStateFromCloud(browsing_, std::nullopt, std::nullopt, key_), std::nullopt);
  EXPECT_EQ(decodeFileBrowserStateFromCloud(browsing_, Json(), Json(), key_), std::nullopt) << "null columns";
  EXPECT_EQ(decodeFileBrowserStateFromCloud(std::nullopt, Json::object(), std::nullopt, key_), Json::object());
  const auto pathsOnly =
      decodeFileBrowserStateFromCloud(std::nullopt, std::nullopt, encodeFileBrowserStateForCloud(browsing_, key_).sealed,
                                      key_);
  ASSERT_TRUE(pathsOnly);
  EXPECT_EQ(pathsOnly->at("dirPath"), "/srv/app");
  // A missing plain part is not filled with defaults, so the result holds no flags.
  EXPECT_FALSE(pathsOnly->contains("open"));
}

}  // namespace
}  // namespace vessa
