/*
 * Checks that a context outside a localization scope falls back to English while of() throws, and
 * that a scope's contexts share the catalogue it last loaded.
 */
#include "l10n/l10n_context.h"

#include <gtest/gtest.h>

#include "core/base/errors.h"
#include "support/loop_test.h"

namespace vessa {
namespace {

TEST(L10nContext, outside_any_scope_reads_english_and_of_fails) {
  L10nContext outside;
  auto english = outside.l10n();
  ASSERT_NE(english, nullptr);
  EXPECT_EQ(english->localeName(), "en");
  EXPECT_EQ(english->accountSignVessaLink(), "Sign in to Vessa Link");
  EXPECT_THROW(AppLocalizations::of(outside), StateError);
}

// The delegate answers with a future, which lives on the main loop.
using LocalizationScopeTest = test::LoopTest;

TEST_F(LocalizationScopeTest, views_inside_the_scope_read_its_catalogue) {
  LocalizationScope scope;
  scope.resolve(AppLocale{"pt", std::nullopt, "BR"});
  auto context = scope.context();
  EXPECT_EQ(context.l10n()->localeName(), "pt_BR");
  // Comparing addresses shows that of() hands out the scope's own catalogue; an equal locale name
  // would also fit a second copy.
  EXPECT_EQ(&AppLocalizations::of(context), context.l10n().get());
}

TEST_F(LocalizationScopeTest, loads_again_only_when_the_locale_changes) {
  LocalizationScope scope;
  EXPECT_TRUE(scope.resolve(AppLocale{"de"}));
  // Holds the catalogue from before the switch to zh_Hant, so it can still be read after the scope
  // has moved on.
  auto german = scope.context().l10n();
  EXPECT_FALSE(scope.resolve(AppLocale{"de"}));
  EXPECT_EQ(scope.context().l10n(), german) << "a loaded catalogue is kept";
  EXPECT_TRUE(scope.resolve(AppLocale{"zh", "Hant"}));
  EXPECT_EQ(scope.context().l10n()->localeName(), "zh_Hant");
  EXPECT_EQ(german->localeName(), "de") << "views still holding the old catalogue keep it";
}

}  // namespace
}  // namespace vessa
