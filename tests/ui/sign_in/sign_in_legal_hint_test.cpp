#include "ui/sign_in/sign_in_legal_hint.h"

#include <gtest/gtest.h>

#include "l10n/gen/app_localizations.h"
#include "ui/gtk_test.h"

namespace vessa {
namespace {

using SignInLegalHintTest = test::GtkTest;

// The sentence is built as markup around its links, so every table text in
// it must reach GTK as plain text: a translation with "&" or "<" shows as
// typed, and a table's own words join the links.
TEST_F(SignInLegalHintTest, table_texts_show_as_typed_around_the_links) {
  struct Case {
    const char* what;
    SignInLegalHintText text;
    std::string shown;
  };
  const auto german = lookupAppLocalizations(AppLocale{"de"});
  const std::vector<Case> cases = {
      {"markup characters", {"Terms <b>& more</b>: ", "T&C", " <and> ", "Privacy & you", " <i>."},
       "Terms <b>& more</b>: T&C <and> Privacy & you <i>."},
      {"the German table", signInLegalHintText(*german),
       "Mit der Anmeldung stimmst du unseren Nutzungsbedingungen und Datenschutzerklärung zu."},
  };
  for (const Case& c : cases) {
    ui::SignInLegalHint hint(c.text, [](const std::string&) {});
    EXPECT_EQ(std::string(hint.get_text()), c.shown) << c.what;
  }
}

}  // namespace
}  // namespace vessa
