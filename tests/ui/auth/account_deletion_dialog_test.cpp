/*
 * Drives the account deletion dialog through its named widgets and reads the outcome back from
 * accountDeletionProvider. Each switch between code and password must empty the field being left,
 * and cancelling must bring the step back to idle.
 */
#include <gtest/gtest.h>

#include "state/auth/account_deletion.h"
#include "ui/auth/account_deletion_dialog.h"
#include "../devices/account_actions_views_fixture.h"

namespace vessa {
namespace {

using test::AccountActionsViewsTest;

TEST_F(AccountActionsViewsTest, the_deletion_dialog_switches_between_code_and_password_and_resets_on_cancel) {
  spawn(ui::showAccountDeletionDialog(*overlay_, *container_, context_->l10n, context_->theme));
  ASSERT_TRUE(panelShown());
  EXPECT_TRUE(says("Delete account?"));
  auto* panel = overlay_->topPanel();
  auto* code = named<Gtk::Entry>(panel, "account-deletion-code");
  auto* password = named<Gtk::Entry>(panel, "account-deletion-password");
  auto* remove = named<Gtk::Button>(panel, "confirm-account-deletion");
  ASSERT_TRUE(code && password && remove);
  EXPECT_TRUE(code->get_visible());
  EXPECT_FALSE(password->get_visible());
  // Six characters but only five digits: with the leading space counted, a bare length check would
  // enable the button here.
  code->set_text(" 12345");
  EXPECT_FALSE(remove->get_sensitive());
  code->set_text("123456");
  EXPECT_TRUE(remove->get_sensitive());
  ASSERT_TRUE(press("Use account password"));
  runUntilIdle();
  EXPECT_TRUE(password->get_visible());
  EXPECT_EQ(container_->read(accountDeletionProvider)->code, "") << "the code is emptied";
  password->set_text("secret");
  EXPECT_TRUE(remove->get_sensitive());
  ASSERT_TRUE(press("Use email code"));
  runUntilIdle();
  EXPECT_EQ(container_->read(accountDeletionProvider)->password, "") << "the password is emptied";
  ASSERT_TRUE(press("Cancel"));
  ASSERT_TRUE(closed());
  // The step is read only once the loop has gone idle, after the panel has closed, so work queued
  // by the closing has run.
  runUntilIdle();
  EXPECT_EQ(container_->read(accountDeletionProvider)->step, AccountDeletionStep::idle);
}

}  // namespace
}  // namespace vessa
