/*
 * Asks for confirmation of a relayed transfer on a real overlay and answers it by button or by a
 * tap beside the panel. ask() starts the question and hands back a future, which completes while
 * the test pumps the main loop.
 */
#include "ui/files/confirm_large_relay_transfer.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "l10n/gen/app_localizations.h"
#include "../frame/frame_overlay_fixture.h"

namespace vessa {
namespace {

class ConfirmLargeRelayTransferTest : public test::FrameOverlayFixture {
 protected:
  Future<bool> ask(std::int64_t size) {
    return ui::confirmLargeRelayTransfer(*overlay_, *texts_, "Upload", size).start();
  }
  std::shared_ptr<const AppLocalizations> texts_ = lookupAppLocalizations(AppLocale{"en"});
};

TEST_F(ConfirmLargeRelayTransferTest, the_dialog_names_the_size_and_only_its_action_button_says_yes) {
  // A button's label, or none for a tap beside the dialog.
  struct Case {
    std::optional<std::string> pressed;
    bool confirmed;
  };
  const Case cases[] = {{"Upload", true}, {"Cancel", false}, {std::nullopt, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pressed.value_or("beside"));
    // 6 * 1048576 is 6291456 bytes, which the dialog words as "6 MB", so a megabyte here is
    // 1048576 bytes.
    auto answered = ask(6 * 1048576);
    ASSERT_TRUE(panelShown());
    EXPECT_TRUE(says("Upload over Relay?"));
    EXPECT_TRUE(says("This file is 6 MB and will use Relay for Upload. Continue?"));
    if (c.pressed) {
      EXPECT_TRUE(press(*c.pressed));
    } else {
      overlay_->tapBarrier();
    }
    // The panel has to be gone before the next case opens its own on the same overlay.
    ASSERT_TRUE(closed());
    ASSERT_TRUE(pumpUntil([&] { return answered.isCompleted(); }));
    EXPECT_EQ(answered.value(), c.confirmed);
  }
}

}  // namespace
}  // namespace vessa
