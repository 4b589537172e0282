#include <gtest/gtest.h>
#include <gtkmm/label.h>

#include <string>

#include "state/hosts/registered_host_state.h"
#include "ui/frame/app_shell.h"
#include "ui/frame/app_shell_fixture.h"
#include "ui/host_mission_pane/host_mission_detail_pane.h"
#include "ui/host_mission_pane/host_mission_pane.h"

namespace vessa {
namespace {

bool shows(Gtk::Widget& root, const std::string& text) {
  for (auto* label : test::descendants<Gtk::Label>(&root)) {
    if (label->get_mapped() && label->get_text() == text) return true;
  }
  return false;
}

// The frame's own rule: a signed-in device that does not host itself, on an
// account without a computer, gets the mission in both slots.
class HostMissionPlacementTest : public test::AppShellTest {
 protected:
  void noComputerYet() {
    container_->read(registeredHostStateProvider.notifier())->resolveSnapshot("user-1", {});
  }
};

TEST_F(HostMissionPlacementTest, a_device_without_a_computer_gets_both_halves_of_the_mission) {
  open(true, 1200, {hostMissionDesktopProvider.overrideWithValue(std::make_shared<const bool>(false))});
  // Resolved again until it holds: the notifier starts unknown again when the
  // signed-in user arrives.
  ASSERT_TRUE(pumpUntil([&] {
    noComputerYet();
    return shell().hostMissionPane() && shell().hostMissionDetailPane();
  }));
  auto* list = shell().hostMissionPane();
  auto* detail = shell().hostMissionDetailPane();
  EXPECT_TRUE(pumpUntil([&] { return list->get_mapped() && detail->get_mapped(); }));
  EXPECT_TRUE(test::inside(*list, shell().listPane()));
  EXPECT_TRUE(shows(*list, "Vessa Link needs a computer"));
  EXPECT_TRUE(shows(*detail, "Install Vessa Link on your computer"));
}

TEST_F(HostMissionPlacementTest, a_desktop_that_hosts_itself_never_shows_the_mission) {
  open(true, 1200);
  pumpUntil([&] {
    noComputerYet();
    return false;
  }, std::chrono::milliseconds(500));
  EXPECT_EQ(shell().hostMissionPane(), nullptr);
  EXPECT_EQ(shell().hostMissionDetailPane(), nullptr);
}

}  // namespace
}  // namespace vessa
