/*
 * Checks how locales become language tags and back: the tag written for a locale, the sorted list
 * a user can choose from, the strict reading of a stored tag and the lenient matching of the
 * device's own list. A stored tag that is not choosable gives no locale, while the device list
 * always ends in a supported one, with English as the last resort.
 */
#include "state/settings/app_language.h"

#include <gtest/gtest.h>

#include "l10n/gen/app_localizations.h"

namespace vessa {
namespace {

const std::vector<AppLocale>& supported() { return AppLocalizations::supportedLocales(); }

TEST(AppLanguage, tags_use_the_script_before_the_region_and_current_codes) {
  struct Case {
    AppLocale locale;
    std::string expected;
  };
  // A script displaces the region, so zh, Hant and TW give zh-Hant, and an empty region counts as
  // none. Retired codes are replaced in either part: in becomes id, and BU becomes MM.
  const Case cases[] = {
      {{"zh", "Hant", "TW"}, "zh-Hant"}, {{"pt", std::nullopt, "BR"}, "pt-BR"}, {{"en", std::nullopt, ""}, "en"},
      {{"in"}, "id"},                   {{"de", std::nullopt, "DD"}, "de-DE"},
      {{"iw", std::nullopt, "IL"}, "he-IL"}, {{"my", std::nullopt, "BU"}, "my-MM"},
  };
  for (const auto& c : cases) EXPECT_EQ(appLanguageTagOf(c.locale), c.expected) << c.locale.toString();
}

TEST(AppLanguage, choosable_tags_are_sorted_by_their_names) {
  // The order follows the displayed names, not the tags, which is why id stands before de.
  EXPECT_EQ(appLanguageTags(supported()), (std::vector<std::string>{"id", "de", "en", "es", "fr", "it", "nl", "pt-BR",
                                                                    "tr", "ru", "ja", "zh-Hans", "zh-Hant", "ko"}));
}

TEST(AppLanguage, a_stored_tag_names_a_locale_only_when_choosable) {
  struct Case {
    std::optional<std::string> tag;
    std::optional<AppLocale> expected;
  };
  // Plain pt and zh are refused although both are valid language codes, because the choosable tags
  // name a region or script for them. Empty text and no tag at all are treated alike.
  const Case cases[] = {
      {"pt-BR", AppLocale{"pt", std::nullopt, "BR"}},
      {"zh-Hant", AppLocale{"zh", "Hant", std::nullopt}},
      {"de", AppLocale{"de"}},
      {"pt", std::nullopt},
      {"zh", std::nullopt},
      {"", std::nullopt},
      {std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(appLocaleFromTag(c.tag), c.expected) << c.tag.value_or("(none)");
}

TEST(AppLanguage, the_device_list_resolves_to_a_supported_locale_or_english) {
  using List = std::optional<std::vector<AppLocale>>;
  struct Case {
    const char* name;
    List preferred;
    std::string expected;
  };
  // TW and HK lead to the traditional script although the device gave none, while CN gives bare
  // zh. An unmatched region is dropped, so es with MX becomes es. Entries are tried in order, so
  // Swedish is passed over and Japanese wins before German is looked at.
  const Case cases[] = {
      {"Taiwanese Chinese reads as traditional", List{{{"zh", std::nullopt, "TW"}}}, "zh-Hant"},
      {"Hong Kong Chinese too", List{{{"zh", std::nullopt, "HK"}}}, "zh-Hant"},
      {"mainland Chinese", List{{{"zh", std::nullopt, "CN"}}}, "zh"},
      {"only Swedish", List{{{"sv"}}}, "en"},
      {"no list", std::nullopt, "en"},
      {"an empty list", List{std::vector<AppLocale>{}}, "en"},
      {"an exact region match", List{{{"pt", std::nullopt, "BR"}}}, "pt-BR"},
      {"a language match", List{{{"es", std::nullopt, "MX"}}}, "es"},
      {"the deprecated Indonesian code", List{{{"in", std::nullopt, "ID"}}}, "id"},
      {"the first supported entry wins", List{{{"sv"}, {"ja"}, {"de"}}}, "ja"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(appLocaleListResolution(c.preferred, supported()).toLanguageTag(), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace vessa
