#include "ui/host_setup/host_retire_dialog.h"

#include "../frame/frame_overlay_fixture.h"

namespace vessa {
namespace {

class HostRetireDialogTest : public test::FrameOverlayFixture {};

TEST_F(HostRetireDialogTest, retiring_another_computer_opens_nothing_over_the_window_and_waits_for_no_answer) {
  signIn();
  AccountHost studio;
  studio.name = "studio";
  studio.id = "installation-2";
  studio.canHost = true;
  auto retired = ui::showHostRetireDialog(*overlay_, *container_, studio).start();
  runUntilIdle();
  EXPECT_TRUE(retired.isCompleted()) << "done with nothing pressed";
  EXPECT_EQ(overlay_->routeCount(), 0);
  EXPECT_EQ(overlay_->topPanel(), nullptr);
  EXPECT_EQ(bar(), nullptr) << "nor a bar telling of it";
  EXPECT_TRUE(content_->get_mapped()) << "the window's content stays in view";
}

}  // namespace
}  // namespace vessa
