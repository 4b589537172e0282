/*
 * Checks how the desktop presence preferences are decoded, encoded, copied and stored. Decoding is
 * tried on a table of stored texts, from absent to fully set, and encoding is judged by parsing
 * its output again. The store tests then take the same values through a JSON file, saving with one
 * store object and loading with another, so what comes back has passed through the disk.
 */
#include "services/desktop_presence/desktop_presence_preferences.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/text/json.h"
#include "data/preferences/preference_store.h"
#include "support/loop_test.h"
#include "support/temp_dir.h"

namespace vessa {
namespace {

using Preferences = DesktopPresencePreferences;

// Null or absent members fall back to their defaults one by one, and so does a quit behaviour that
// is unknown or not text. A boolean of another type discards the whole object:
// {"quitBehavior":"stay","closeExplained":1} loses its valid "stay" as well.
TEST(DesktopPresencePreferencesTest, decoding_is_lenient_per_member_but_a_mistyped_boolean_spoils_all) {
  const Preferences defaults;
  const Preferences everythingSet{.quitBehavior = QuitBehavior::stay,
                                  .autoRegistered = true,
                                  .loginItemManuallyDisabled = true,
                                  .keepInMenuBar = false,
                                  .closeExplained = true};
  struct Case {
    const char* name;
    std::optional<std::string> stored;
    Preferences expected;
  };
  // The cases for a mistyped boolean also set another member to a non-default value, so that
  // keeping the rest of the object would show up as a difference from the defaults.
  const std::vector<Case> cases = {
      {"nothing stored", std::nullopt, defaults},
      {"empty text", "", defaults},
      {"malformed JSON", "{\"keepInMenuBar\": false", defaults},
      {"a JSON array", "[false]", defaults},
      {"a JSON string", "\"stay\"", defaults},
      {"an empty object", "{}", defaults},
      {"every member",
       R"({"quitBehavior":"stay","autoRegistered":true,"loginItemManuallyDisabled":true,)"
       R"("keepInMenuBar":false,"closeExplained":true})",
       everythingSet},
      {"quit remembered", R"({"quitBehavior":"quit"})", {.quitBehavior = QuitBehavior::quit}},
      {"an unknown quit behaviour reads as none and spares the rest",
       R"({"quitBehavior":"later","keepInMenuBar":false})", {.keepInMenuBar = false}},
      {"a quit behaviour that is not text reads as none", R"({"quitBehavior":1,"closeExplained":true})",
       {.closeExplained = true}},
      {"null booleans keep their defaults", R"({"keepInMenuBar":null,"closeExplained":null,"quitBehavior":"quit"})",
       {.quitBehavior = QuitBehavior::quit}},
      {"keepInMenuBar as text", R"({"quitBehavior":"quit","closeExplained":true,"keepInMenuBar":"false"})",
       defaults},
      {"closeExplained as a number", R"({"quitBehavior":"stay","closeExplained":1})", defaults},
      {"autoRegistered as an object", R"({"autoRegistered":{},"keepInMenuBar":false})", defaults},
      {"unknown members are ignored", R"({"closeExplained":true,"future":[1,2]})", {.closeExplained = true}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Preferences::decode(c.stored), c.expected);
  }
}

TEST(DesktopPresencePreferencesTest, encoding_writes_all_five_members_and_reads_back_the_same) {
  // Both sides are parsed first, so member order and spacing do not matter. An unset quit
  // behaviour is written as an explicit null, not left out.
  EXPECT_EQ(parseJson(Preferences{}.encode()),
            parseJson(R"({"quitBehavior":null,"autoRegistered":false,"loginItemManuallyDisabled":false,)"
                      R"("keepInMenuBar":true,"closeExplained":false})"));
  const Preferences changed{.quitBehavior = QuitBehavior::quit, .autoRegistered = true, .closeExplained = true};
  EXPECT_EQ(parseJson(changed.encode())["quitBehavior"], "quit");
  EXPECT_EQ(Preferences::decode(changed.encode()), changed);
}

TEST(DesktopPresencePreferencesTest, copy_with_changes_only_the_given_members_and_can_clear_the_quit_behaviour) {
  const Preferences start{.quitBehavior = QuitBehavior::stay, .autoRegistered = true};
  // The quit behaviour is not mentioned here and so stays as it was.
  auto kept = start.copyWith({.keepInMenuBar = false});
  EXPECT_EQ(kept, (Preferences{.quitBehavior = QuitBehavior::stay, .autoRegistered = true, .keepInMenuBar = false}));
  // An empty optional passed on purpose means "clear it", which copyWith has to tell apart from a
  // member that was not given.
  auto cleared = start.copyWith({.quitBehavior = std::optional<QuitBehavior>()});
  EXPECT_EQ(cleared.quitBehavior, std::nullopt);
  EXPECT_TRUE(cleared.autoRegistered);
}

class DesktopPresenceStoreTest : public test::LoopTest {
 protected:
  // Each call builds a separate store over the same file, so a value seen through a second store
  // cannot come from the memory of the first.
  std::shared_ptr<PreferenceStore> openStore() {
    return std::make_shared<JsonFilePreferenceStore>(directory_ / "preferences.json");
  }
  test::TempDir directory_;
};

TEST_F(DesktopPresenceStoreTest, saved_preferences_survive_a_new_store_under_desktop_presence_v1) {
  EXPECT_EQ(run(loadDesktopPresencePreferences(openStore())), Preferences{});
  const Preferences saved{.quitBehavior = QuitBehavior::stay, .keepInMenuBar = false};
  run(saveDesktopPresencePreferences(openStore(), saved));
  // Lets outstanding work outside the loop finish before the file is opened again; otherwise the
  // reload could run ahead of the save.
  runUntil([&] { return loop().externalWork() == 0; });

  auto reopened = openStore();
  EXPECT_EQ(run(loadDesktopPresencePreferences(reopened)), saved);
  // Reads the raw text to pin the key name, which existing preference files depend on. All five
  // members are expected although just two differ from the defaults.
  auto text = run(reopened->getString("desktop_presence_v1"));
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(parseJson(*text).size(), 5u);
}

}  // namespace
}  // namespace vessa
