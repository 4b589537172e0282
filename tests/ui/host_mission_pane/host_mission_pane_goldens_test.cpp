/*
 * Paints the list half and three modes of the detail half of the mission, each in every golden
 * theme, and compares them with stored pictures. The window, context and comparison come from the
 * shared mission fixture; this code only picks the pane, mode and size.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <tuple>

#include "mission_window_fixture.h"
#include "state/host_mission_pane/host_mission_mode.h"
#include "ui/host_mission_pane/host_mission_detail_pane.h"
#include "ui/host_mission_pane/host_mission_pane.h"

namespace vessa {
namespace {

// The size belongs to the picture: changing width or height changes the layout and so needs a new
// golden.
struct MissionPicture {
  const char* name;
  // None: the list half.
  std::optional<HostMissionMode> mode;
  int width;
  int height;
};

// Lets GoogleTest name the picture in its output instead of dumping bytes.
void PrintTo(const MissionPicture& picture, std::ostream* out) { *out << picture.name; }

const MissionPicture kPictures[] = {
    {"mission_list", std::nullopt, 420, 940},
    {"mission_overview", HostMissionMode::overview, 560, 420},
    {"mission_code", HostMissionMode::code, 560, 420},
    {"mission_waiting_room", HostMissionMode::later, 560, 720},
};

class HostMissionGoldensTest
    : public test::MissionWindowTest,
      public ::testing::WithParamInterface<std::tuple<MissionPicture, test::GoldenTheme>> {};

TEST_P(HostMissionGoldensTest, the_pane_paints_as_its_golden) {
  const auto& [picture, golden] = GetParam();
  ASSERT_TRUE(readyForPictures());
  open(golden.dark);
  if (picture.mode) {
    // The mode is selected before the pane is built, so its first layout already shows that mode.
    container_->read(hostMissionModeProvider.notifier())->select(*picture.mode);
    show(std::make_unique<ui::HostMissionDetailPane>(*context_), picture.width, picture.height);
  } else {
    show(std::make_unique<ui::HostMissionPane>(*context_), picture.width, picture.height);
  }
  EXPECT_TRUE(paintsGolden(std::string(picture.name) + "_" + golden.name));
}

INSTANTIATE_TEST_SUITE_P(Panes, HostMissionGoldensTest,
                         ::testing::Combine(::testing::ValuesIn(kPictures), ::testing::ValuesIn(test::kGoldenThemes)),
                         test::goldenCaseName<MissionPicture>);

}  // namespace
}  // namespace vessa
