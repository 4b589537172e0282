/*
 * Checks the list half of the mission pane: first the view as a plain function of target and
 * flags, then the presses with their effects. A press on mail or agent starts a handoff that keeps
 * the list busy, may ask for a pairing code and ends in a snack bar or the clipboard. Code and
 * later set the mode and open the detail, and download opens an address. The fixture records
 * addresses, clipboard text, logged events and opened details, so a test presses, lets the loop
 * run and compares the records.
 */
#include "state/host_mission_pane/host_mission_list.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "../agent_control/recorded_client_events.h"
#include "core/providers/provider_container.h"
#include "mission_stand_ins.h"
#include "state/auth/auth_providers.h"
#include "state/diagnostics/client_events.h"
#include "state/host_mission_pane/host_mission_mode.h"
#include "state/install_handoff/install_handoff.h"
#include "state/kit/overlays/snack_bars.h"
#include "support/english_texts.h"
#include "support/loop_test.h"

namespace vessa {
namespace {

// Returns a reference into the view, so the view must outlive its use; a temporary lasts to the
// end of the full expression, which is enough for a check on one line. A missing action throws, as
// there is no row to refer to.
const HostMissionActionRow& row(const HostMissionListView& view, HostMissionAction action) {
  for (const auto& each : view.actions) {
    if (each.action == action) return each;
  }
  throw StateError("no such action");
}

TEST(HostMissionListViewTest, texts_and_command_section_follow_the_target) {
  struct Case {
    HostInstallTarget target;
    const char* download;
    const char* later;
    const char* pairCaption;
    std::optional<std::string> commandCaption;
    std::optional<std::string> command;
  };
  // An unknown target shares its labels with linux but has no command section, since the command
  // depends on the system: both the caption and the command are absent.
  const Case cases[] = {
      {HostInstallTarget::unknown, "Download on this computer", "My computer isn't with me",
       "On that computer: open Vessa Link and enter this code. No email code needed.", std::nullopt, std::nullopt},
      {HostInstallTarget::linux, "Download on this computer", "My computer isn't with me",
       "On that computer: open Vessa Link and enter this code. No email code needed.",
       "Downloaded the .deb? Install it with:", "sudo apt install ./vessalink_*.deb"},
      {HostInstallTarget::mac, "Download on this Mac", "I don't have my Mac nearby",
       "On your Mac: open Vessa Link and enter this code. No email code needed.", "Prefer a terminal?",
       "brew install --cask pellwick/tap/vessalink"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.target));
    const auto view = hostMissionListView(c.target, false, false, *test::english);
    EXPECT_EQ(view.title, "Vessa Link needs a computer");
    EXPECT_EQ(row(view, HostMissionAction::download).label, c.download);
    EXPECT_EQ(row(view, HostMissionAction::later).label, c.later);
    EXPECT_EQ(row(view, HostMissionAction::code).caption, c.pairCaption);
    EXPECT_EQ(view.commandCaption, c.commandCaption);
    EXPECT_EQ(view.command, c.command);
    EXPECT_EQ(view.icon == KitIcon::laptopMac, c.target == HostInstallTarget::mac);
  }
}

TEST(HostMissionListViewTest, a_running_handoff_disables_mail_and_agent_only) {
  // The first flag is a running handoff and the second a finished copy, which turns the agent icon
  // into a check mark below.
  const auto view = hostMissionListView(HostInstallTarget::linux, true, false, *test::english);
  std::vector<HostMissionAction> enabled;
  for (const auto& each : view.actions) {
    if (each.enabled) enabled.push_back(each.action);
  }
  EXPECT_EQ(enabled, (std::vector{HostMissionAction::download, HostMissionAction::code, HostMissionAction::later,
                                  HostMissionAction::account}));
  EXPECT_EQ(row(hostMissionListView(HostInstallTarget::linux, false, true, *test::english), HostMissionAction::agent).icon,
            KitIcon::check);
}

class HostMissionListTest : public test::LoopTest {
 protected:
  // container_ is built from handoff_, pairing_ and events_, so it is declared after them; moved
  // above them, it would take pointers that are not yet initialised.
  HostMissionListTest()
      : container_({installHandoffProvider.overrideWithValue(handoff_), pairingProvider.overrideWithValue(pairing_),
                    clientEventsProvider.overrideWithValue(events_),
                    authUserProvider.overrideWith([](Ref) {
                      return Stream<std::optional<AuthUser>>::fromValues(
                          {std::optional(AuthUser{"user-1", std::string("ada@example.com")})});
                    })}) {
    // The address is read as it stands when the mail is asked for.
    (void)container_.read(authUserProvider);
    // Lets the stream deliver the user, so that a mail sent by a test can name the address.
    runUntilIdle();
  }

  // Lists made in one test share the container and the records, so the snack bar and the logged
  // events carry over from one list to the next.
  std::unique_ptr<HostMissionList> makeList() {
    HostMissionDesktop desktop;
    desktop.openUrl = [this](std::string address) { opened_.push_back(std::move(address)); };
    desktop.copy = [this](std::string text) {
      // A refused copy reports false and leaves the recorded text alone, so a test can tell it
      // from a copy of an empty text.
      if (!clipboardWorks_) return false;
      clipboard_ = std::move(text);
      return true;
    };
    return std::make_unique<HostMissionList>(container_, test::english, desktop, [this] { ++detailOpened_; }, nullptr);
  }
  std::string bar() {
    const auto& current = container_.read(snackBarSlotProvider)->current();
    return current ? current->message : "";
  }
  std::vector<std::string> actionsLogged() const {
    std::vector<std::string> actions;
    for (const auto& [name, props] : events_->logged) {
      // Other events go to the same log; at() throws if an action event lacks its "action"
      // property.
      if (name == "activation_action") actions.push_back(props.at("action").get<std::string>());
    }
    return actions;
  }
  HostMissionMode mode() { return *container_.read(hostMissionModeProvider); }

  std::shared_ptr<test::RecordedHandoff> handoff_ = std::make_shared<test::RecordedHandoff>();
  std::shared_ptr<test::ScriptedPairing> pairing_ = std::make_shared<test::ScriptedPairing>();
  std::shared_ptr<test::RecordedClientEvents> events_ = std::make_shared<test::RecordedClientEvents>();
  ProviderContainer container_;
  std::vector<std::string> opened_;
  std::optional<std::string> clipboard_;
  bool clipboardWorks_ = true;
  int detailOpened_ = 0;
};

TEST_F(HostMissionListTest, a_sent_mail_names_the_address_and_a_failed_one_copies_the_share_text) {
  struct Case {
    const char* name;
    InstallHandoffResult answer;
    bool issueFails;
    std::string bar;
    std::optional<std::string> clipboard;
  };
  // A mail that isn't sent, for either reason, falls back to copying the share text. That text has
  // the code when one could be issued and does without it otherwise, so a failed issue doesn't
  // stop the copy.
  const Case cases[] = {
      {"sent", InstallHandoffResult::sent, false, "Sent to ada@example.com", std::nullopt},
      {"mail not configured", InstallHandoffResult::mailUnconfigured, false, "Link copied.",
       hostInstallShareText(HostInstallTarget::linux, std::string("482913"))},
      {"failed, and no code either", InstallHandoffResult::failed, true, "Link copied.",
       hostInstallShareText(HostInstallTarget::linux)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    handoff_->mailAnswer = c.answer;
    pairing_->issued = 0;
    pairing_->carriers.clear();
    pairing_->failures = {c.issueFails};
    clipboard_.reset();
    auto list = makeList();
    list->press(HostMissionAction::email);
    // Busy must be set within press() itself, before the loop runs, or a second press could slip
    // in.
    EXPECT_TRUE(list->busy());
    runUntilIdle();
    EXPECT_FALSE(list->busy());
    EXPECT_EQ(bar(), c.bar);
    EXPECT_EQ(clipboard_, c.clipboard);
    // A code is asked for only when the mail didn't go out. The failed issue still leaves its
    // "email" entry, because the request was made.
    EXPECT_EQ(pairing_->carriers,
              c.answer == InstallHandoffResult::sent ? std::vector<std::string>{} : std::vector<std::string>{"email"});
  }
  // The log records the press and not its outcome, so the two failed mails count like the sent
  // one.
  EXPECT_EQ(actionsLogged(), (std::vector<std::string>{"email", "email", "email"}));
}

TEST_F(HostMissionListTest, the_agent_prompt_carries_a_fresh_code_and_the_check_mark_lasts_1400_ms) {
  auto list = makeList();
  // With the issue held open, the handoff from the first press is still running when the next two
  // come. Both are refused: one "agent" request is recorded, and no mail.
  pairing_->gate.emplace();
  list->press(HostMissionAction::agent);
  list->press(HostMissionAction::agent);
  list->press(HostMissionAction::email);
  runUntilIdle();
  EXPECT_TRUE(list->busy());
  EXPECT_EQ(pairing_->carriers, (std::vector<std::string>{"agent"}));
  EXPECT_EQ(handoff_->mails, 0);
  pairing_->gate->complete();
  runUntilIdle();
  EXPECT_EQ(clipboard_, hostInstallAgentPrompt(HostInstallTarget::linux, std::string("482913")));
  EXPECT_EQ(bar(), "Install prompt copied.");
  EXPECT_FALSE(list->busy());
  EXPECT_TRUE(list->copied());
  // The check mark is timed from the finished copy, not from the press: it still stands at 1399 ms
  // and is gone at 1400 ms.
  advance(milliseconds(1399));
  EXPECT_TRUE(list->copied());
  advance(milliseconds(1));
  EXPECT_FALSE(list->copied());
}

TEST_F(HostMissionListTest, a_failed_issue_leaves_the_code_out_and_a_failed_clipboard_shows_nothing) {
  auto list = makeList();
  // One scripted failure, used up by the first press. The prompt is still copied, just without a
  // code.
  pairing_->failures = {true};
  list->press(HostMissionAction::agent);
  runUntilIdle();
  EXPECT_EQ(clipboard_, hostInstallAgentPrompt(HostInstallTarget::linux));

  // Waits out the check mark and clears the bar of the first copy; otherwise the checks below
  // would see what that copy left behind.
  advance(HostMissionList::copiedFor);
  container_.read(snackBarSlotProvider)->dismiss();
  clipboardWorks_ = false;
  list->press(HostMissionAction::agent);
  runUntilIdle();
  EXPECT_FALSE(list->busy());
  EXPECT_FALSE(list->copied());
  EXPECT_EQ(bar(), "");
}

TEST_F(HostMissionListTest, a_list_half_gone_before_the_answer_changes_nothing) {
  auto list = makeList();
  pairing_->gate.emplace();
  list->press(HostMissionAction::agent);
  runUntilIdle();
  // The list is destroyed while its code request is pending. The answer that arrives afterwards
  // must find nothing to act on, so neither the clipboard nor the bar changes.
  list.reset();
  pairing_->gate->complete();
  runUntilIdle();
  EXPECT_FALSE(clipboard_.has_value());
  EXPECT_EQ(bar(), "");
}

TEST_F(HostMissionListTest, code_and_later_choose_the_mode_and_open_the_detail) {
  auto list = makeList();
  list->press(HostMissionAction::code);
  // The mode is read right after the press with no run of the loop, so it must be set within
  // press().
  EXPECT_EQ(mode(), HostMissionMode::code);
  list->press(HostMissionAction::later);
  EXPECT_EQ(mode(), HostMissionMode::later);
  // Two presses opened the detail; the download that follows goes to the opened addresses.
  EXPECT_EQ(detailOpened_, 2);
  list->press(HostMissionAction::download);
  EXPECT_EQ(opened_, (std::vector<std::string>{hostInstallDownloadUrl(HostInstallTarget::linux, std::string("mission"))}));
  runUntilIdle();
  EXPECT_EQ(actionsLogged(), (std::vector<std::string>{"code", "later", "download"}));
}

// Alone in its suite: the flag is per run of the program, and each suite runs
// in a program of its own.
using HostMissionActivationShownTest = HostMissionListTest;

// TEST_F names the suite after the alias, while the fixture class stays the same.
TEST_F(HostMissionActivationShownTest, only_the_first_list_half_of_the_run_logs_it) {
  const auto shownEvents = [&] {
    int count = 0;
    for (const auto& [name, props] : events_->logged) count += name == "activation_shown" ? 1 : 0;
    return count;
  };
  auto first = makeList();
  auto second = makeList();
  // The list made second draws first, so the event goes to whichever draws first and not to the
  // first one made. The two later calls, one from the other list and one repeated, add nothing.
  second->firstFrameDrawn(true);
  first->firstFrameDrawn(true);
  first->firstFrameDrawn(true);
  runUntilIdle();
  EXPECT_EQ(shownEvents(), 1);
}

}  // namespace
}  // namespace vessa
