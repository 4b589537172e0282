#include "state/account_detail/account_detail_model.h"

#include <gtest/gtest.h>

#include "l10n/gen/app_localizations.h"
#include "support/english_texts.h"

namespace vessa {
namespace {

TEST(AccountDetailModelTest, the_host_note_shows_only_for_a_signed_in_account_certainly_without_a_host) {
  struct Case {
    bool signedIn;
    RegisteredHostState hosts;
    bool note;
  };
  const Case cases[] = {{true, RegisteredHostState::absent, true},
                        {true, RegisteredHostState::unknown, false},
                        {true, RegisteredHostState::present, false},
                        {false, RegisteredHostState::absent, false}};
  for (const auto& [signedIn, hosts, note] : cases) {
    const auto model = accountOtherDevicesHintModel(signedIn, hosts, "https://example.com/download/macos",
        *test::english);
    EXPECT_EQ(model.hostRequiredNote.has_value(), note) << signedIn << " " << static_cast<int>(hosts);
  }
  const auto model =
      accountOtherDevicesHintModel(true, RegisteredHostState::absent, "https://example.com/download/macos",
          *test::english);
  EXPECT_EQ(model.title, "Sign in from your host computer and other devices");
  EXPECT_EQ(model.body, "Vessa Link is built to run on any modern device.");
  EXPECT_EQ(model.shownAddress, "example.com/download/macos");
  EXPECT_EQ(model.address, "https://example.com/download/macos");
  EXPECT_EQ(model.hostRequiredNote, "A host computer is required for Vessa Link to operate.");
}

TEST(AccountDetailModelTest, the_signed_in_page_names_the_address_or_nothing) {
  EXPECT_EQ(accountSignedInModel(std::string("me@example.com"), *test::english),
            (AccountSignedInModel{"Signed in", "me@example.com"}));
  EXPECT_EQ(accountSignedInModel(std::nullopt, *test::english).email, "");
}

}  // namespace
}  // namespace vessa
