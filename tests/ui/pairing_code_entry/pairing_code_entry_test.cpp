/*
 * Types into the pairing code field and checks that it keeps at most nine digits, and that the
 * ninth starts the connection attempt by itself.
 */
#include <gtest/gtest.h>

#include "ui/pairing_code_entry/pairing_code_entry.h"
#include "../devices/account_actions_views_fixture.h"

namespace vessa {
namespace {

using test::AccountActionsViewsTest;

TEST_F(AccountActionsViewsTest, the_ninth_digit_submits_the_code_and_six_wait_for_the_button) {
  ui::PairingCodeEntry entry(*container_, context_->l10n);
  showInWindow(entry);
  auto* field = named<Gtk::Entry>(&entry, "pairing-code-field");
  auto* connect = named<Gtk::Button>(&entry, "pairing-code-connect");
  auto* error = named<Gtk::Label>(&entry, "pairing-code-error");
  ASSERT_TRUE(field && connect && error);
  // Eight characters go in; the letter and the dash are dropped and six digits remain, enough to
  // enable the button.
  field->set_text("12a3-456");
  EXPECT_EQ(field->get_text(), "123456") << "digits only";
  EXPECT_TRUE(connect->get_sensitive());
  runUntilIdle();
  EXPECT_FALSE(error->get_visible()) << "six digits wait for the button";
  field->set_text("1234567890");
  EXPECT_EQ(field->get_text(), "123456789") << "at most nine";
  // The button is never clicked, so an error showing up here proves that the ninth digit started
  // the attempt.
  ASSERT_TRUE(pumpUntil([&] { return error->get_visible(); }, std::chrono::seconds(10)));
  EXPECT_EQ(error->get_text(), "Couldn't reach Vessa Link. Check your connection.");
  EXPECT_TRUE(connect->get_sensitive()) << "idle again after the attempt";
}

}  // namespace
}  // namespace vessa
