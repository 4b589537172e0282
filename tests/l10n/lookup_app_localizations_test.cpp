/*
 * Checks the path from a locale to its catalogue: the language picks a table, and a script or
 * region narrows it only where such a variant exists. An unknown language makes both
 * lookupAppLocalizations() and the delegate's load() throw, while isSupported() answers the same
 * question without throwing. The last test ties the list of offered locales to the lookup, so an
 * offered locale must also load.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/base/errors.h"
#include "l10n/app_localizations_delegate.h"
#include "l10n/gen/app_localizations_pt.h"
#include "l10n/gen/app_localizations_zh.h"
#include "support/loop_test.h"

namespace vessa {
namespace {

AppLocale locale(std::string language, std::optional<std::string> script = std::nullopt,
                 std::optional<std::string> country = std::nullopt) {
  return AppLocale{std::move(language), std::move(script), std::move(country)};
}

TEST(LookupAppLocalizations, picks_the_table_by_language_then_script_or_region) {
  struct Case {
    AppLocale locale;
    const char* localeName;
  };
  // For Chinese the script decides and not the region: TW without a script stays zh, while Hant
  // with HK gives zh_Hant. Script codes match by exact case, so "hant" falls back to zh. A region
  // without a table of its own, such as AO for pt, falls back to its language.
  const std::vector<Case> cases = {
      {locale("in"), "id"},
      {locale("in", std::nullopt, "ID"), "id"},
      {locale("id", std::nullopt, "ID"), "id"},
      {locale("tr", std::nullopt, "CY"), "tr"},
      {locale("ru", std::nullopt, "UA"), "ru"},
      {locale("zh", "Hant"), "zh_Hant"},
      {locale("zh", "Hans"), "zh_Hans"},
      {locale("zh", "hant"), "zh"},
      {locale("zh", std::nullopt, "TW"), "zh"},
      {locale("zh", std::nullopt, "HK"), "zh"},
      {locale("zh", std::nullopt, "CN"), "zh"},
      {locale("zh", "Hans", "CN"), "zh_Hans"},
      {locale("zh", "Hant", "HK"), "zh_Hant"},
      {locale("zh", "Hant", "TW"), "zh_Hant"},
      {locale("pt", std::nullopt, "BR"), "pt_BR"},
      {locale("pt", std::nullopt, "PT"), "pt"},
      {locale("pt"), "pt"},
      {locale("pt", std::nullopt, "AO"), "pt"},
      {locale("es", std::nullopt, "419"), "es"},
      {locale("es", std::nullopt, "MX"), "es"},
      {locale("en", std::nullopt, "IN"), "en"},
      {locale("en", std::nullopt, "GB"), "en"},
      {locale("de", std::nullopt, "AT"), "de"},
      {locale("ja"), "ja"},
      {locale("ja", std::nullopt, "JP"), "ja"},
      {locale("ko", std::nullopt, "KR"), "ko"},
      {locale("ko"), "ko"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.locale.toString());
    EXPECT_EQ(lookupAppLocalizations(c.locale)->localeName(), c.localeName);
  }
}

TEST(LookupAppLocalizations, regional_tables_are_their_languages_subclasses) {
  auto brazilian = lookupAppLocalizations(locale("pt", std::nullopt, "BR"));
  EXPECT_NE(dynamic_cast<const AppLocalizationsPtBr*>(brazilian.get()), nullptr);
  EXPECT_NE(dynamic_cast<const AppLocalizationsPt*>(brazilian.get()), nullptr);
  auto traditional = lookupAppLocalizations(locale("zh", "Hant"));
  EXPECT_NE(dynamic_cast<const AppLocalizationsZhHant*>(traditional.get()), nullptr);
  EXPECT_NE(dynamic_cast<const AppLocalizationsZh*>(traditional.get()), nullptr);
  // The two scripts are siblings under the zh table, so a Hant catalogue must not pass for a Hans
  // one.
  EXPECT_EQ(dynamic_cast<const AppLocalizationsZhHans*>(traditional.get()), nullptr);
}

TEST(LookupAppLocalizations, an_unsupported_language_throws_the_loaders_error) {
  for (const auto& unsupported : {locale("iw"), locale("mo"), locale("sv", std::nullopt, "SE")}) {
    SCOPED_TRACE(unsupported.toString());
    EXPECT_THROW(lookupAppLocalizations(unsupported), UnsupportedError);
  }
  try {
    lookupAppLocalizations(locale("sv", "Latn", "SE"));
    // Without this line the test would pass when nothing is thrown.
    FAIL() << "no error";
  } catch (const UnsupportedError& error) {
    EXPECT_EQ(error.message(),
              "AppLocalizations.delegate failed to load unsupported locale \"sv_Latn_SE\". This is likely an issue "
              "with the localizations generation tool. Please file an issue on GitHub with a reproducible sample app "
              "and the gen_catalogue.py configuration that was used.");
  }
}

TEST(LookupAppLocalizations, every_call_makes_a_new_catalogue) {
  auto first = lookupAppLocalizations(locale("de"));
  auto second = lookupAppLocalizations(locale("de"));
  EXPECT_NE(first, second);
  // Comparing data() pointers and not just the text shows that both catalogues point at the same
  // characters, so neither holds a copy of its own.
  EXPECT_EQ(first->commonCancel().data(), second->commonCancel().data()) << "texts are shared constants";
}

TEST(AppLocalizationsDelegate, supports_languages_only_through_their_current_codes) {
  const auto& delegate = AppLocalizations::delegate;
  EXPECT_TRUE(delegate.isSupported(locale("in")));
  // Only the language counts here; an unlisted script or region makes no difference.
  EXPECT_TRUE(delegate.isSupported(locale("zh", "Latn", "XX")));
  EXPECT_TRUE(delegate.isSupported(locale("pt", std::nullopt, "AO")));
  EXPECT_FALSE(delegate.isSupported(locale("iw")));
  EXPECT_FALSE(delegate.isSupported(locale("mo")));
  EXPECT_FALSE(delegate.isSupported(locale("sv")));
  EXPECT_FALSE(delegate.shouldReload(delegate));
}

using AppLocalizationsDelegateLoadTest = test::LoopTest;

TEST_F(AppLocalizationsDelegateLoadTest, loads_within_the_call_and_throws_rather_than_failing_the_future) {
  auto loaded = AppLocalizations::delegate.load(locale("pt", std::nullopt, "BR"));
  // Completion is asserted before value() is read. The loop isn't run in between, so a caller can
  // use the catalogue at once.
  ASSERT_TRUE(loaded.isCompleted());
  EXPECT_EQ(loaded.value()->localeName(), "pt_BR");
  // A caller has to guard the load() call itself, because this error doesn't arrive through the
  // returned future.
  EXPECT_THROW(AppLocalizations::delegate.load(locale("iw")), UnsupportedError);
}

TEST(AppLocalizations, offers_sixteen_locales_in_order) {
  std::vector<std::string> tags;
  for (const auto& supported : AppLocalizations::supportedLocales()) tags.push_back(supported.toLanguageTag());
  // The order is part of the check. Language tags join with hyphens where locale names use
  // underscores: pt-BR here, pt_BR from localeName().
  EXPECT_EQ(tags, (std::vector<std::string>{"de", "en", "es", "fr", "id", "it", "ja", "ko", "nl", "pt", "pt-BR", "ru",
                                            "tr", "zh", "zh-Hans", "zh-Hant"}));
  for (const auto& supported : AppLocalizations::supportedLocales()) {
    EXPECT_NO_THROW(lookupAppLocalizations(supported)) << supported.toString();
  }
}

}  // namespace
}  // namespace vessa
