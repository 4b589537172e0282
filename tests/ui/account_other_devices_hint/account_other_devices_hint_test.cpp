/*
 * Checks that the note asking for a host stays hidden while the account's hosts are unknown and
 * appears once they are known to be none.
 */
#include <gtest/gtest.h>

#include <string>

#include "state/hosts/registered_host_state.h"
#include "ui/account_other_devices_hint/account_other_devices_hint.h"
#include "../devices/account_actions_views_fixture.h"

namespace vessa {
namespace {

using test::AccountActionsViewsTest;

TEST_F(AccountActionsViewsTest, the_hint_asks_for_a_host_only_once_the_account_is_known_to_have_none) {
  signIn();
  ui::AccountOtherDevicesHint hint(*container_, context_->l10n, context_->theme, [](const std::string&) {});
  showInWindow(hint);
  EXPECT_FALSE(hint.showsHostRequiredNote()) << "while unknown";
  // An empty snapshot is an answer, "no hosts", unlike the unresolved state before it.
  container_->read(registeredHostStateProvider.notifier())->resolveSnapshot("user-1", {});
  ASSERT_TRUE(pumpUntil([&] { return hint.showsHostRequiredNote(); }));
}

}  // namespace
}  // namespace vessa
