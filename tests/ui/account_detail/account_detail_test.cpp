/*
 * Shows the account page signed out, with its form and pairing link visible, then signs in and
 * expects the hint in the form's place.
 */
#include <gtest/gtest.h>

#include <string>

#include "ui/account_detail/account_detail.h"
#include "../devices/account_actions_views_fixture.h"

namespace vessa {
namespace {

using test::AccountActionsViewsTest;

TEST_F(AccountActionsViewsTest, the_account_page_is_the_sign_in_form_until_signed_in_and_then_the_hint) {
  ui::AccountDetail page(*container_, context_->l10n, context_->theme, [](const std::string&) {});
  showInWindow(page);
  EXPECT_TRUE(page.showsSignIn());
  auto* link = named<Gtk::Box>(&page, "pairing-code-link");
  ASSERT_NE(link, nullptr);
  EXPECT_TRUE(link->get_visible()) << "on the e-mail step";

  signIn();
  // The page follows the sign-in through the main loop, so the hint is looked up after pumping.
  ASSERT_TRUE(pumpUntil([&] { return !page.showsSignIn(); }));
  EXPECT_NE(page.otherDevicesHint(), nullptr);
}

}  // namespace
}  // namespace vessa
