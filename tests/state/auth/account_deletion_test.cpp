/*
 * Runs account deletion through accountDeletionProvider with two signed-in applications, once
 * confirmed by a mailed code and once by password. Each test first tries a wrong secret, then the
 * right one, and then checks that both applications are signed out and that no backend rows or
 * local devices remain.
 */
#include <gtest/gtest.h>

#include <string>

#include "state/auth/account_deletion.h"
#include "../devices/account_actions_fixture.h"

namespace vessa {
namespace {

using test::AccountActionsTest;

TEST_F(AccountActionsTest, deleting_the_account_by_mailed_code_leaves_nothing_of_it) {
  auto& a = startApp("a");
  auto& b = startApp("b");
  pairUp(a, b);
  // Copied now, because the id is gone from the application after the deletion but is still needed
  // to count the backend rows.
  const std::string userId = *a.userId();
  ASSERT_NE(a.authorizedKeys().find("ssh-ed25519"), std::string::npos) << "B's key was let in";
  auto deletion = a.container->read(accountDeletionProvider.notifier());
  run(deletion->start());
  // A wrong code makes confirm() return false and leaves the flow open, so a second code can be
  // tried without a new start().
  deletion->updateCode("000000");
  EXPECT_FALSE(run(deletion->confirm()));
  EXPECT_EQ(a.container->read(accountDeletionProvider)->error, "That code is invalid or expired.")
      << "the function's own text";
  // The added spaces check that a code pasted with blanks around it is accepted.
  deletion->updateCode(" " + mailedCode() + " ");
  ASSERT_TRUE(run(deletion->confirm()));
  EXPECT_EQ(a.container->read(accountDeletionProvider)->step, AccountDeletionStep::idle);

  ASSERT_TRUE(runUntil([&] { return !a.userId().has_value(); }));
  // B takes no part in the deletion; it is made to pull before its sign-out is awaited.
  pull(b);
  ASSERT_TRUE(runUntil([&] { return !b.userId().has_value(); })) << "B is signed out too";
  EXPECT_EQ(backendRowsOf(userId), 0);
  EXPECT_EQ(a.authorizedKeys().find("ssh-ed25519"), std::string::npos) << "no managed keys stay";
  EXPECT_TRUE(run(a.database()->currentDevices()).empty());
}

TEST_F(AccountActionsTest, deleting_the_account_by_its_password_signs_every_device_out) {
  auto& a = startApp("a");
  auto& b = startApp("b");
  codes_.push_back(kPassword);
  for (auto* computer : {&a, &b}) {
    run(computer->real->signInWithPassword(kPasswordEmail, kPassword));
    ASSERT_TRUE(runUntil([&] { return computer->userId().has_value(); }));
  }
  pull(a);
  const std::string userId = *a.userId();
  auto deletion = a.container->read(accountDeletionProvider.notifier());
  run(deletion->start());
  // Switches the flow from the code to the password, so it has to come before the password is
  // entered.
  deletion->usePassword();
  deletion->updatePassword("wrong horse");
  EXPECT_FALSE(run(deletion->confirm()));
  EXPECT_EQ(a.container->read(accountDeletionProvider)->error, "Incorrect password.");
  // A failed attempt clears the password, so it must be entered again before the next confirm().
  EXPECT_EQ(a.container->read(accountDeletionProvider)->password, "");
  deletion->updatePassword(kPassword);
  ASSERT_TRUE(run(deletion->confirm()));
  pull(b);
  ASSERT_TRUE(runUntil([&] { return !b.userId().has_value(); }));
  EXPECT_EQ(backendRowsOf(userId), 0);
  EXPECT_TRUE(run(a.database()->currentDevices()).empty());
}

}  // namespace
}  // namespace vessa
