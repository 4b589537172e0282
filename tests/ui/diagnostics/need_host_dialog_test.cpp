/*
 * Shows the dialog once for each of its two buttons and checks that both close it while only "Show
 * me how" runs the callback.
 */
#include "ui/diagnostics/need_host_dialog.h"

#include "../frame/frame_overlay_fixture.h"

namespace vessa {
namespace {

class NeedHostDialogTest : public test::FrameOverlayFixture {};

TEST_F(NeedHostDialogTest, got_it_only_closes_and_show_me_how_closes_then_acts) {
  for (const std::string choice : {"Got it", "Show me how"}) {
    SCOPED_TRACE(choice);
    int shown = 0;
    auto dialog = ui::showNeedHostDialog(*overlay_, *context_->l10n.l10n(), context_->theme, [&] {
                    // Checked inside the callback, because once both have happened their order can
                    // no longer be told.
                    EXPECT_EQ(overlay_->routeCount(), 0) << "after the dialog closed";
                    ++shown;
                  }).start();
    ASSERT_TRUE(panelShown());
    EXPECT_TRUE(says("Add your computer"));
    EXPECT_TRUE(says("Install Vessa Link on your computer as the host. Sign in with the same account to connect "
                     "automatically."));
    EXPECT_EQ(buttons(), (std::vector<std::string>{"Got it", "Show me how"}));
    ASSERT_TRUE(press(choice));
    ASSERT_TRUE(closed());
    ASSERT_TRUE(pumpUntil([&] { return dialog.isCompleted(); }));
    // Read after the dialog has completed; a callback that ran twice would fail as well.
    EXPECT_EQ(shown, choice == "Show me how" ? 1 : 0);
  }
}

}  // namespace
}  // namespace vessa
