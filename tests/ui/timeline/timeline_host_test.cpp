/*
 * Shows a timeline in a window of its own while its transcript is read from files on a test host,
 * and checks what then reaches the screen, the callbacks and this device's files. A test writes
 * the transcript files first, then builds HostTimelineWindow over the fixture's container, and
 * pumps until the awaited state is there. The worktime tests write the main session and its
 * sub-agent as separate files. The question test also runs an agent in a tmux pane, since its card
 * needs both the transcript's question and the pane's menu.
 */
#include "ui/timeline/timeline.h"

#include <gtest/gtest.h>
#include <gtkmm/fixed.h>
#include <gtkmm/window.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "../../state/agent_cli/sshd_hosts_fixture.h"
#include "../../state/agent_control/fake_agent_host_fixture.h"
#include "../../state/chat/host_transcript_file.h"
#include "core/text/base64.h"
#include "core/io/shell_quote.h"
#include "domain/chat/parsing/raw_cache_manifest.h"
#include "domain/worktime/session_worktime_ledger.h"
#include "state/app_core/app_visibility.h"
#include "state/agent_control/agent_tui.h"
#include "state/app_core/core_providers.h"
#include "state/diagnostics/client_events.h"
#include "state/observation/answered_prompt_suppression_provider.h"
#include "state/terminal/open_tabs.h"
#include "support/claude_transcript_lines.h"
#include "support/file_helpers.h"
#include "support/real_time_run.h"
#include "ui/chat_bubbles/chat_tiles.h"
#include "ui/gtk_test.h"
#include "ui/host_window_test.h"
#include "ui/kit/virtual_list.h"
#include "ui/tool_cards/question_card.h"

#include "../../state/agent_control/recorded_client_events.h"

namespace vessa {
namespace {

// Seconds since the epoch. The transcript lines are written at offsets from it, so an expected
// time reads as start plus seconds.
constexpr long long kStart = 1780000000;

// A timeline of `session` on `hostId` in a window of its own, over the real
// providers of `container`, whose transcript comes from the host.
class HostTimelineWindow {
 public:
  // The session is passed twice, inside the tab and as the timeline's own argument, and both must
  // name the same one. Showing the window last maps the finished view, which shown() depends on.
  HostTimelineWindow(ProviderContainer& container, const std::string& hostId, const AgentSessionRef& session,
                     ui::TimelineCallbacks callbacks = {}) {
    auto tab = std::make_shared<OpenTab>();
    tab->id = "tab-1";
    tab->hostId = hostId;
    tab->agentSession = session;
    window_.set_default_size(720, 900);
    view_ = std::make_unique<ui::Timeline>(container, tab, session, std::map<std::string, WorkViewMode>{},
                                           std::move(callbacks), [] { return AppTheme::light(0xFF4682B4); });
    window_.add(*view_);
    window_.show_all();
  }
  // Takes the view out of the window while both still exist. Afterwards view_ is destroyed before
  // window_, because it is declared later.
  ~HostTimelineWindow() { window_.remove(); }

  ui::Timeline& view() { return *view_; }
  template <class W>
  W* shown(const std::function<bool(W&)>& wanted = {}) {
    // Unmapped widgets are passed over, so a hit is something on display and not merely built.
    // With no condition given, the first mapped widget of the type will do.
    return test::HostWidgets::findWidget<W>(*view_, [&](W& widget) { return widget.get_mapped() && (!wanted || wanted(widget)); });
  }

 private:
  Gtk::Window window_;
  std::unique_ptr<ui::Timeline> view_;
};

// -- The worktime of a Claude session with a sub-agent, on a private sshd ----

const std::string kHost = "build-box";
// Names both the transcript file and the directory beside it that holds the sub-agents' files, so
// the two have to agree.
const std::string kSessionId = "5e1d0c2a-4b7f-4e3a-9c21-7a0b8d6e5f41";

class TimelineWorktimeTest : public test::HostWindowTest<test::SshdHostsFixture> {
 protected:
  void SetUp() override {
    HostWindowTest::SetUp();
    // Stays null when the base set-up skipped the test, so projectDir() and sessionFile() may be
    // called only from a test body that really runs.
    if (!IsSkipped()) sshd_ = &addHost(kHost);
  }

  std::filesystem::path projectDir() const { return sshd_->home() / ".claude" / "projects" / "-w"; }
  std::filesystem::path sessionFile() const { return projectDir() / (kSessionId + ".jsonl"); }

  test::SshdFixture* sshd_ = nullptr;
};

// The tool result names agent a1, which ties the call to the file agent-a1.jsonl. The agent's turn
// covers seconds 0 to 120. The sub-agent's last line is at 400 with a duration of 380, so its work
// starts at 400 - 380 = 20. The two overlap, and together they cover 0 to 400.
TEST_F(TimelineWorktimeTest, the_newest_turn_tells_the_time_with_its_sub_agent_whose_ledger_this_device_keeps) {
  // The agent's own turn takes 2 minutes; the sub-agent it started works
  // on until 6 minutes 40 after the start.
  test::HostTranscriptFile(sessionFile())
      .write(test::claudePromptLine("split the work", kStart) +
             test::claudeToolUseLine("toolu_1", "Task", R"({"description":"Review","prompt":"Review the parser"})",
                                     kStart + 10) +
             test::claudeToolResultLine("toolu_1", kStart + 100, R"({"status":"completed","agentId":"a1"})") +
             test::claudeReplyLine("Both done.", kStart + 110) + test::claudeTurnDurationLine(kStart + 120, 120));
  test::HostTranscriptFile(projectDir() / kSessionId / "subagents" / "agent-a1.jsonl")
      .write(test::claudeTurnDurationLine(kStart + 400, 380, true));
  AgentSessionRef session;
  session.agent = AgentKind::claude;
  session.id = kSessionId;
  session.filePath = sessionFile().string();
  HostTimelineWindow window(*real_, kHost, session);

  // GTK 3 gives a widget a width of 1 until its first allocation, so a width above 1 means the
  // footer has been laid out.
  ui::ChatNotice* footer = nullptr;
  ASSERT_TRUE(pumpReal([&] {
    footer = window.shown<ui::ChatNotice>();
    return footer && footer->get_allocated_width() > 1;
  })) << "the newest turn's footer";
  // The key is made from the agent, the path and the host, so it must get the same three values as
  // the timeline. Encoding it in the URL form of base64 keeps the slashes of a path out of the
  // file name.
  const auto cacheKey = chatCacheKey(AgentKind::claude, session.filePath, kHost);
  // One file per chat, named by its cache key.
  const auto ledgerFile = real_->read(pathProviderProvider)->applicationSupportDirectory() / "worktime_ledger" /
                          base64UrlEncode(cacheKey, true);
  // Declared outside the poll because the checks below point into it. The poll goes on while the
  // file is absent, the ledger can't be decoded, or a1 is not in it or not yet sealed.
  std::optional<WorktimeLedger> ledger;
  ASSERT_TRUE(pumpReal([&] {
    if (!std::filesystem::exists(ledgerFile)) return false;
    ledger = decodeWorktimeLedger(test::readWholeFile(ledgerFile));
    return ledger && ledger->find("a1") && ledger->find("a1")->sealed;
  })) << "the finished sub-agent is kept sealed in " << ledgerFile;
  const auto* entry = ledger->find("a1");
  // One turn gives one interval, even though the call's own result came at second 100, long before
  // the sub-agent's end at 400.
  ASSERT_EQ(entry->intervals.size(), 1u);
  EXPECT_EQ(entry->intervals[0].kind, WorktimeKind::subagent);
  EXPECT_EQ(entry->intervals[0].start, Instant::fromSecondsSinceEpoch(kStart + 20, true));
  EXPECT_EQ(entry->intervals[0].end, Instant::fromSecondsSinceEpoch(kStart + 400, true));

  // Opened, the footer tells the session's whole time beside the agent's own.
  // It was built again for that time, so it is found again.
  ASSERT_TRUE(pumpReal([&] {
    footer = window.shown<ui::ChatNotice>();
    return footer && footer->line().get_allocated_width() > 1;
  }));
  test::HostWidgets::tapWidget(footer->line());
  // The footer is looked up anew in each round, since a pointer from before the tap may belong to
  // a replaced widget. The text drops the seconds: 120 s reads as 2m, and the 400 s from start to
  // last end read as 6m.
  ASSERT_TRUE(pumpReal([&] {
    footer = window.shown<ui::ChatNotice>();
    return footer && footer->expanded() && footer->model().text.ends_with("2m effective · 6m total");
  })) << (footer ? footer->model().text : std::string("no footer"));
}

// A sub-agent still running: its call has no agent id in the transcript
// yet, only in the meta file beside it, and its transcript was just written.
TEST_F(TimelineWorktimeTest, a_running_sub_agents_meta_file_names_its_call_and_tells_the_screen_it_works) {
  // The call has no result line, so nothing in the session's own transcript ties it to an agent.
  test::HostTranscriptFile(sessionFile())
      .write(test::claudePromptLine("review it", kStart) +
             test::claudeToolUseLine("toolu_2", "Task", R"({"description":"Review","prompt":"Review the parser"})",
                                     kStart + 10));
  // The toolUseId equals the id of the call above, and that is the link. The text of this file
  // doesn't contain a2, which stands in the file's name.
  test::HostTranscriptFile(projectDir() / kSessionId / "subagents" / "agent-a2.meta.json")
      .write(R"({"agentType":"general-purpose","toolUseId":"toolu_2"})" "\n");
  test::HostTranscriptFile(projectDir() / kSessionId / "subagents" / "agent-a2.jsonl")
      .write(test::claudeReplyLine("Reading the parser.", kStart + 20));
  AgentSessionRef session;
  session.agent = AgentKind::claude;
  session.id = kSessionId;
  session.filePath = sessionFile().string();
  // The callbacks write to these locals by reference. They are declared before the window, so they
  // outlive it.
  std::vector<bool> recent;
  std::optional<std::string> reportedAgentId;
  ui::TimelineCallbacks callbacks;
  callbacks.onSubagentRecentActivity = [&](bool active) { recent.push_back(active); };
  // Runs for each delivery of data, and a later one overwrites the id. It stays empty as long as
  // the call is reported without an agent.
  callbacks.onData = [&](const std::shared_ptr<const ChatSessionData>& data) {
    for (const auto& block : *data->blocks) {
      if (const auto* call = dynamic_cast<const ToolCallBlock*>(block.get()); call && call->id == "toolu_2") {
        reportedAgentId = call->agentId;
      }
    }
  };
  HostTimelineWindow window(*real_, kHost, session, std::move(callbacks));
  ASSERT_TRUE(pumpReal([&] { return reportedAgentId.has_value(); })) << "the call is reported with its agent id";
  EXPECT_EQ(reportedAgentId, std::optional<std::string>("a2"));
  // The whole list is compared, so a second true or a false before it would fail as well.
  EXPECT_EQ(recent, std::vector<bool>{true}) << "the screen hears once that a sub-agent works";
}

// -- A question the agent asks in its transcript and its pane ----------------

class TimelineQuestionTest : public test::HostWindowTest<test::FakeAgentHostFixture> {
 protected:
  void SetUp() override {
    // Added ahead of the base set-up, so that the override is already in the list when that runs.
    runOverrides_.push_back(clientEventsProvider.overrideWithValue(std::make_shared<test::RecordedClientEvents>()));
    HostWindowTest::SetUp();
  }

  // Wheel turns over the timeline's list, as the reader gives them.
  static void wheelOver(ui::VirtualList& list, double dy) {
    // Wheel events are sent to a GDK window, so the search is for the Fixed that has one of its
    // own. The pointer is placed at its centre.
    auto* viewport = test::HostWidgets::findWidget<Gtk::Fixed>(list, [](Gtk::Fixed& fixed) { return fixed.get_has_window(); });
    ASSERT_NE(viewport, nullptr);
    guint32 time = 1000;
    // Four turns with rising event times, 1016, 1032, 1048 and 1064, as the time is raised before
    // each event is sent.
    for (int turn = 0; turn < 4; ++turn) {
      test::HostWidgets::sendWheel(viewport->get_window()->gobj(), viewport->get_allocated_width() / 2.0,
                               viewport->get_allocated_height() / 2.0, dy, time += 16);
    }
  }
};

TEST_F(TimelineQuestionTest, answering_the_question_card_of_a_turn_brings_the_newest_output_back_and_marks_it_answered) {
  // Earlier turns to read back through, then the question still open.
  std::string transcript;
  // The twelve turns end at second 115, before the open question's turn begins at 200, and make
  // the list long enough to scroll.
  for (int i = 0; i < 12; ++i) {
    transcript += test::claudePromptLine("Step " + std::to_string(i), kStart + i * 10) +
                  test::claudeReplyLine("Done with step " + std::to_string(i) + ".", kStart + i * 10 + 5);
  }
  // No result line follows this call, which is what leaves the question open.
  transcript += test::claudePromptLine("Paint it", kStart + 200) +
                test::claudeToolUseLine("toolu_q", "AskUserQuestion",
                                        R"({"questions":[{"question":"Which colour?","header":"Colour",)"
                                        R"("options":[{"label":"Red"},{"label":"Green"},{"label":"Blue"}]}]})",
                                        kStart + 210);
  test::HostTranscriptFile(transcriptPath()).write(transcript);
  const auto agent = (tmux_->home() / ".vessalink/bin/claude").string();
  // The pane's menu repeats the title and the three colours of the transcript and adds a fourth
  // entry for free text.
  tmux_->newSession(tmuxName(), shellQuote(agent) + " --menu --menu-title 'Which colour?'" +
                                    " --menu-options 'Red,Green,Blue,Type something.' --resume " +
                                    shellQuote(kSessionId));
  // Waits for the last entry, so the whole menu is on the pane before the timeline opens.
  ASSERT_TRUE(tmux_->waitForPane(tmuxName(), [](const std::string& pane) { return pane.find("4. Type") != std::string::npos; }));
  const auto key = agentSessionKeyOf("box", session_);
  std::vector<AnsweredPromptSuppression> answered;
  // Listening starts before the window exists, so that no entry published for this session is
  // missed. Entries for other sessions are ignored.
  auto published = real_->listen(answeredPromptSuppressionProvider, [&](const auto&, const auto& entries) {
    if (auto found = entries->find(key); found != entries->end()) answered.push_back(found->second);
  });
  HostTimelineWindow window(*real_, "box", session_);

  ui::QuestionCard* card = nullptr;
  // The card can be built before the list is what the view shows.
  ASSERT_TRUE(pumpReal([&] {
    // The transcript alone offers three options, so four rows show that the card has taken up the
    // pane's menu.
    card = window.shown<ui::QuestionCard>();
    return card && card->interactive() && card->interactive()->rows().size() == 4 && window.view().list() != nullptr;
  })) << "the turn's question card offers the agent's menu";
  auto* list = window.view().list();

  wheelOver(*list, -1);
  // The offset is counted from the newest output: reading back raises it, and a value under 1
  // means the list is at the bottom again.
  ASSERT_TRUE(pumpReal([&] { return list->scrollOffset() > 40; })) << "the reader looks back a little";
  // Rows count from 0, so index 2 is Blue. The pane's menu starts on Red, hence two Downs and an
  // Enter.
  auto* blue = card->interactive()->rows()[2];
  ASSERT_TRUE(blue->get_mapped()) << "the card is still in view";
  test::HostWidgets::tapWidget(*blue);

  // Waits for at least three keys and then compares the whole list, so a surplus key already
  // logged fails the test too.
  ASSERT_TRUE(pumpReal([&] { return test::fakeAgentMenuKeys(agentLog()).size() >= 3; }));
  EXPECT_EQ(test::fakeAgentMenuKeys(agentLog()), (std::vector<std::string>{"Down", "Down", "Enter"}));
  ASSERT_TRUE(pumpReal([&] { return !answered.empty(); })) << "the menu is kept as answered";
  EXPECT_NE(answered.front().fingerprint.find("Which colour?"), std::string::npos);
  EXPECT_TRUE(pumpReal([&] { return list->scrollOffset() < 1; })) << "back at the newest output";
}

}  // namespace
}  // namespace vessa
