#include "ui/host_mission_pane/host_mission_pane.h"

#include <gtest/gtest.h>
#include <gtkmm/entry.h>

#include "mission_window_fixture.h"
#include "state/host_mission_pane/host_mission_mode.h"
#include "ui/host_mission_pane/host_mission_detail_pane.h"
#include "ui/kit/action_button.h"

namespace vessa {
namespace {

class HostMissionPaneTest : public test::MissionWindowTest {
 protected:
  void selectMode(HostMissionMode mode) {
    container_->read(hostMissionModeProvider.notifier())->select(mode);
    runUntilIdle();
  }
  // Searches only the pane passed to show(), so it needs that call first.
  Gtk::Widget* named(const std::string& name) { return test::namedWidget(pane_.get(), name); }
};

TEST_F(HostMissionPaneTest, the_code_view_counts_down_each_second_until_it_offers_a_new_code) {
  open();
  // Set before the detail pane exists, so that the first code already gets the short lifetime.
  pairing_->lifetime = seconds(30);
  selectMode(HostMissionMode::code);
  show(std::make_unique<ui::HostMissionDetailPane>(*context_), 560, 600);
  ASSERT_TRUE(pumpUntil([&] { return label("host-mission-code-expiry") == "Expires in 0:30"; }));
  EXPECT_FALSE(named("host-mission-new-code")->get_visible());
  for (const char* expected : {"Expires in 0:29", "Expires in 0:28"}) {
    advance(seconds(1));
    EXPECT_TRUE(pumpUntil([&] { return label("host-mission-code-expiry") == expected; })) << expected;
  }
  // Two seconds have passed already, so this reaches 31 of the 30 seconds and the code has run
  // out.
  advance(seconds(29));
  ASSERT_TRUE(pumpUntil([&] { return label("host-mission-code-expiry") == "This code expired."; }));
  EXPECT_TRUE(named("host-mission-new-code")->get_visible());
  // The expired code stays on screen but dimmed.
  EXPECT_DOUBLE_EQ(named("host-mission-code-text")->get_opacity(), 0.4);
  dynamic_cast<Gtk::Button*>(named("host-mission-new-code"))->clicked();
  // The button issues a second code, 482914 after 482913, and the countdown starts again from the
  // full 30 seconds.
  EXPECT_TRUE(pumpUntil([&] { return label("host-mission-code-expiry") == "Expires in 0:30"; }));
  EXPECT_EQ(label("host-mission-code-text"), "482914");
}

TEST_F(HostMissionPaneTest, the_same_mode_keeps_its_code_and_a_new_visit_issues_another) {
  open();
  // This list is never put in a window; its buttons reach the detail pane only through the shared
  // mode.
  auto list = std::make_unique<ui::HostMissionPane>(*context_);
  auto& detail = show(std::make_unique<ui::HostMissionDetailPane>(*context_), 560, 600);
  EXPECT_EQ(detail.shownMode(), HostMissionMode::overview);
  list->actionButton(HostMissionAction::code)->clicked();
  ASSERT_TRUE(pumpUntil([&] { return label("host-mission-code-text") == "482913"; }));
  // Selecting the mode already shown must not issue again, as that would replace a code the user
  // may be typing elsewhere.
  list->actionButton(HostMissionAction::code)->clicked();
  runUntilIdle();
  EXPECT_EQ(pairing_->issued, 1);
  EXPECT_EQ(label("host-mission-code-text"), "482913");
  // Leaving the code view ends the visit, so coming back issues the second code.
  list->actionButton(HostMissionAction::later)->clicked();
  runUntilIdle();
  EXPECT_EQ(detail.shownMode(), HostMissionMode::later);
  list->actionButton(HostMissionAction::code)->clicked();
  EXPECT_TRUE(pumpUntil([&] { return label("host-mission-code-text") == "482914"; }));
}

TEST_F(HostMissionPaneTest, a_running_agent_handoff_disables_mail_and_agent_buttons_only) {
  open();
  // The gate holds the agent handoff open until complete(), so the buttons can be checked while it
  // runs.
  pairing_->gate.emplace();
  auto& list = show(std::make_unique<ui::HostMissionPane>(*context_), 420, 900);
  list.actionButton(HostMissionAction::agent)->clicked();
  runUntilIdle();
  for (const auto action : {HostMissionAction::download, HostMissionAction::email, HostMissionAction::code,
                            HostMissionAction::agent, HostMissionAction::later, HostMissionAction::account}) {
    const bool mailOrAgent = action == HostMissionAction::email || action == HostMissionAction::agent;
    EXPECT_EQ(list.actionButton(action)->get_sensitive(), !mailOrAgent) << hostMissionActionName(action);
  }
  pairing_->gate->complete();
  runUntilIdle();
  EXPECT_TRUE(list.actionButton(HostMissionAction::email)->get_sensitive());
  EXPECT_EQ(list.actionButton(HostMissionAction::agent)->paintState().icon, KitIcon::check);
}

TEST_F(HostMissionPaneTest, the_waiting_room_sends_other_without_a_blank_note_and_thanks) {
  open();
  selectMode(HostMissionMode::later);
  show(std::make_unique<ui::HostMissionDetailPane>(*context_), 560, 700);
  auto* note = dynamic_cast<Gtk::Entry*>(named("host-mission-note"));
  ASSERT_NE(note, nullptr);
  EXPECT_FALSE(note->get_visible());
  // The choice has no widget name used here, so it is found by its accessible name.
  for (auto* button : test::descendants<Gtk::Button>(pane_.get())) {
    if (button->get_accessible()->get_name() == "Something else") button->clicked();
  }
  EXPECT_TRUE(note->get_visible());
  // The note field may hold blanks only; they are reported as no note at all, not as an empty or
  // blank string.
  note->set_text("    ");
  dynamic_cast<Gtk::Button*>(named("host-mission-send"))->clicked();
  runUntilIdle();
  ASSERT_EQ(handoff_->reports.size(), 1u);
  EXPECT_EQ(handoff_->reports[0], std::make_pair(InstallBlocker::other, std::optional<std::string>()));
  EXPECT_EQ(label("host-mission-thanks"), "Thanks — that helps.");
  // label() answers "(hidden)" for a label that is absent or not visible, so the thanks have taken
  // this one's place.
  EXPECT_EQ(label("host-mission-windows-linux"), "(hidden)");
  EXPECT_FALSE(note->get_visible());
}

}  // namespace
}  // namespace vessa
