/*
 * Takes the snapshot of appearance values through its JSON text and back. decode answers text it
 * cannot use with an empty snapshot, while fromJson throws on a bad value, so a caller with stored
 * text needs no error handling for these cases. encode writes absent values as null, and decode
 * reads null like a missing key, which is why the two agree. copyWith and withAppLanguage give
 * changed snapshots and differ in what an empty value means.
 */
#include "domain/theme/appearance_boot_snapshot.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "core/base/errors.h"

namespace vessa {

// Shows the text form in GoogleTest's failure messages. It stands outside the unnamed namespace so
// that lookup by the snapshot's type finds it.
void PrintTo(const AppearanceBootSnapshot& snapshot, std::ostream* out) { *out << snapshot.toString(); }

namespace {

TEST(AppearanceBootSnapshotTest, unreadable_stored_text_decodes_to_the_empty_snapshot) {
  // One bad field discards the rest: with themeMode 3 the valid themeSeed is lost too. 1e300 is a
  // valid JSON number, but far beyond a 64-bit integer.
  const std::vector<std::pair<const char*, std::optional<std::string>>> cases = {
      {"absent", std::nullopt},
      {"empty", ""},
      {"a list", "[]"},
      {"not JSON", "{theme"},
      {"a number where text belongs", R"({"themeMode":3,"themeSeed":"#C2185B"})"},
      {"text where a number belongs", R"({"systemAccentLight":"4282811060"})"},
      {"an accent no integer can hold", R"({"systemAccentDark":1e300})"},
      {"a boolean language", R"({"appLanguage":true})"},
  };
  for (const auto& [name, text] : cases) {
    SCOPED_TRACE(name);
    EXPECT_EQ(AppearanceBootSnapshot::decode(text), AppearanceBootSnapshot{});
  }
  // JSON text has no way to write infinity, so this value is built directly and given to fromJson,
  // where the exception can be seen.
  Json notFinite = {{"systemAccentLight", std::numeric_limits<double>::infinity()}};
  EXPECT_THROW(AppearanceBootSnapshot::fromJson(notFinite), InvalidDataError);
}

TEST(AppearanceBootSnapshotTest, decode_reads_the_keys_present_and_ignores_unknown_ones) {
  struct Case {
    const char* name;
    std::string text;
    AppearanceBootSnapshot expected;
  };
  // A fraction is cut off, not rounded: 4282811060.7 gives 4282811060. Accents may be negative as
  // well as above the signed 32-bit maximum, so a 32-bit field could not hold both 4282811060 and
  // -16777216.
  const std::vector<Case> cases = {
      {"only a seed", R"({"themeSeed":"#C2185B"})", {.themeSeed = "#C2185B"}},
      {"an accent with a fraction loses it",
       R"({"systemAccentLight":4282811060.7})",
       {.systemAccentLight = 4282811060}},
      {"nulls and unknown keys",
       R"({"themeMode":null,"future":[1],"appLanguage":"pt-BR","systemAccentDark":-16777216})",
       {.systemAccentDark = -16777216, .appLanguage = "pt-BR"}},
      {"every key",
       R"({"themeMode":"dark","uiScaleMode":"large","themeSeed":"system",)"
       R"("systemAccentLight":1,"systemAccentDark":2,"appLanguage":"de"})",
       {"dark", "large", "system", 1, 2, "de"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(AppearanceBootSnapshot::decode(c.text), c.expected);
  }
}

TEST(AppearanceBootSnapshotTest, encode_writes_all_six_keys_in_order_and_decodes_back) {
  AppearanceBootSnapshot snapshot{.themeMode = "dark", .uiScaleMode = "auto", .themeSeed = "system",
                                  .systemAccentLight = 4282811060};
  auto text = snapshot.encode();
  // Compared as text, so the order of the keys is part of what is checked, and a field left unset
  // must still appear as null.
  EXPECT_EQ(text,
            R"({"themeMode":"dark","uiScaleMode":"auto","themeSeed":"system","systemAccentLight":4282811060,)"
            R"("systemAccentDark":null,"appLanguage":null})");
  EXPECT_EQ(AppearanceBootSnapshot::decode(text), snapshot);
  EXPECT_EQ(AppearanceBootSnapshot{}.encode(),
            R"({"themeMode":null,"uiScaleMode":null,"themeSeed":null,"systemAccentLight":null,)"
            R"("systemAccentDark":null,"appLanguage":null})");
}

TEST(AppearanceBootSnapshotTest, copy_with_keeps_what_is_not_given_and_with_app_language_can_clear) {
  AppearanceBootSnapshot stored{"light", "compact", "#112233", 10, 20, "de"};

  // An empty field here means "not given" and keeps the stored value, so copyWith cannot clear
  // anything.
  auto changed = stored.copyWith({.themeMode = "dark", .systemAccentLight = 30});
  EXPECT_EQ(changed, (AppearanceBootSnapshot{"dark", "compact", "#112233", 30, 20, "de"}));
  EXPECT_EQ(stored.copyWith({}), stored);

  // The argument is taken as it is, so nullopt clears the language and leaves the other fields
  // alone.
  auto cleared = stored.withAppLanguage(std::nullopt);
  EXPECT_EQ(cleared.appLanguage, std::nullopt);
  EXPECT_EQ(cleared.themeSeed, "#112233");
  EXPECT_TRUE(cleared.encode().ends_with(R"("appLanguage":null})"));
  EXPECT_EQ(stored.withAppLanguage("fr").appLanguage, "fr");
}

TEST(AppearanceBootSnapshotTest, text_form_names_every_field_and_null_for_absent_ones) {
  AppearanceBootSnapshot snapshot{.themeMode = "dark", .themeSeed = "#C2185B", .systemAccentDark = 4282811060};
  // Both accents share one label, light before dark, so an absent light accent shows as null
  // before the slash.
  EXPECT_EQ(snapshot.toString(),
            "AppearanceBootSnapshot(mode: dark, uiScale: null, seed: #C2185B, accent: null/4282811060, lang: null)");
}

}  // namespace
}  // namespace vessa
