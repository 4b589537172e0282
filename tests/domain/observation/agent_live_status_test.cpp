/*
 * Follows a live status poll from the shell command that gathers it to the menus and turn state
 * taken from it. The command's output is split at marker lines into pane text, a compaction
 * section and prompt files, and promptMenusFor then chooses between files and pane. The signature
 * and sameTurn tests fix which differences between two polls count as a change. Some tests run the
 * real command in two shells against a fake host; the rest work on literal text.
 */
#include "domain/observation/agent_live_status.h"

#include <gtest/gtest.h>

#include <ctime>

#include "support/host_script_harness.h"
#include "support/temp_dir.h"

namespace vessa {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

const std::string kMenuPane =
    "Do you want to proceed?\n  1. Yes\n❯ 2. No\n\nEnter to select · ↑/↓ to navigate · Esc to cancel\n";

// Imitates one entry of the prompt file section: a header line with the file name, then one line
// of JSON. The values go in unescaped, so callers must pass names and ids without quotes or
// backslashes.
std::string approvalFile(const std::string& name, const std::string& requestId, const Instant& at) {
  return "###VC_PROMPT_FILE:" + name + "\n{\"v\":1,\"kind\":\"approval\",\"requestId\":\"" + requestId +
         "\",\"tool\":\"shell\",\"toolInput\":{\"command\":\"ls\"},\"at\":\"" + at.toIso8601() + "\"}\n";
}

TEST(AgentLiveStatusCommand, reads_prompt_files_only_for_ids_fit_for_a_file_name) {
  EXPECT_NE(agentLiveStatusCommand("vessa-abc", "abc_D-1").find(kLivePromptFilesMarker), std::string::npos);
  // Each of these ids could change the meaning of a path or glob: a dot, a space, nothing at all,
  // a newline, a parent folder, a wildcard. The command then leaves the prompt files out but still
  // captures the pane.
  for (const std::string id : {"a.b", "a b", "", "x\n", "../x", "a*"}) {
    const std::string command = agentLiveStatusCommand("vessa-x", id);
    EXPECT_EQ(command.find(kLivePromptFilesMarker), std::string::npos) << id;
    EXPECT_NE(command.find("capture-pane"), std::string::npos) << id;
  }
}

// Without a tmux session the pane is empty, and the session's prompt files
// are still read, oldest first, and no other session's.
TEST(AgentLiveStatusCommand, reads_the_sessions_prompt_files_oldest_first_on_a_host_without_the_pane) {
  test::TempDir root;
  test::FakeAgentHost host(root.path());
  // The offsets decide the expected order: codex-abc.json, 20 seconds old, comes before its __r2
  // sibling at 10. The three files at 30 seconds would come first if the match were too wide, for
  // instance if codex-abcd passed for codex-abc.
  const long long now = static_cast<long long>(std::time(nullptr));
  host.writeFile(".vessalink/prompts/codex-abc__r2.json", "second", now - 10);
  host.writeFile(".vessalink/prompts/codex-abc.json", "first", now - 20);
  host.writeFile(".vessalink/prompts/codex-abcd.json", "other session", now - 30);
  host.writeFile(".vessalink/prompts/claude-abc.json", "other agent", now - 30);
  host.writeFile(".vessalink/prompts/codex-a.b.json", "dotted", now - 30);
  for (const auto shell : {test::HostShell::dash, test::HostShell::bashPosix}) {
    const auto result = host.run(shell, agentLiveStatusCommand("vessa-abc", "abc"));
    EXPECT_EQ(result.exitCode, 0);
    const auto parts = splitLiveStatusOutput(result.output);
    EXPECT_FALSE(parts.compaction);
    EXPECT_EQ(parts.promptFiles,
              "\n###VC_PROMPT_FILE:codex-abc.json\nfirst\n###VC_PROMPT_FILE:codex-abc__r2.json\nsecond\n");

    // A file for this id exists on the host, but the id contains a dot, so its text must not reach
    // the output and the command must still succeed.
    const auto dotted = host.run(shell, agentLiveStatusCommand("vessa-a.b", "a.b"));
    EXPECT_EQ(dotted.exitCode, 0);
    EXPECT_EQ(dotted.output.find("dotted"), std::string::npos);
  }
}

TEST(AgentLiveStatusOutput, splits_pane_compaction_and_prompt_files) {
  // The cut removes just the marker text. The newline before a marker stays with the section
  // above, and the one after it opens the section below.
  const auto all = splitLiveStatusOutput("pane\n__VESSA_COMPACTION__\nauto 1\n###VC_HOOK_APPROVAL###\nfiles");
  EXPECT_EQ(all.pane, "pane\n");
  EXPECT_EQ(all.compaction, "\nauto 1\n");
  EXPECT_EQ(all.promptFiles, "\nfiles");

  // A capture that failed prints neither the pane nor the compaction marker.
  const auto noPane = splitLiveStatusOutput("\n###VC_HOOK_APPROVAL###\n");
  EXPECT_EQ(noPane.pane, "\n");
  EXPECT_FALSE(noPane.compaction);
  EXPECT_EQ(noPane.promptFiles, "\n");

  // A missing marker gives an empty optional, which differs from a section that is present but
  // holds nothing more than a newline.
  const auto paneOnly = splitLiveStatusOutput("pane");
  EXPECT_FALSE(paneOnly.compaction);
  EXPECT_FALSE(paneOnly.promptFiles);
}

TEST(PromptMenuSignature, changes_with_the_cursor_and_the_request) {
  const AgentPromptMenu menu{.question = "Go?", .options = {{0, "Yes", true, {}}, {1, "No", false, {}}}};
  AgentPromptMenu moved = menu;
  moved.options[0].selected = false;
  moved.options[1].selected = true;
  AgentPromptMenu none = menu;
  none.options[0].selected = false;
  AgentPromptMenu hook = menu;
  hook.hookRequestId = "r1";

  EXPECT_EQ(promptMenuSignature({}), "");
  // The parts are request id, question, labels and index of the selected option, joined by bars. A
  // menu without a request id therefore starts with a bar, and one without a cursor ends in -1.
  EXPECT_EQ(promptMenuSignature({menu}), "|Go?|Yes|No|0");
  EXPECT_EQ(promptMenuSignature({moved}), "|Go?|Yes|No|1");
  EXPECT_EQ(promptMenuSignature({none}), "|Go?|Yes|No|-1");
  // Menus are joined by a NUL character. It is appended as a char because a C string literal would
  // end at it.
  EXPECT_EQ(promptMenuSignature({hook, menu}), std::string("r1|Go?|Yes|No|0") + '\0' + "|Go?|Yes|No|0");
}

struct TurnCase {
  const char* name;
  std::optional<AgentTurnState> a;
  std::optional<AgentTurnState> b;
  bool same;
};

// GoogleTest finds this by argument lookup and prints the case name instead of the raw bytes of
// the struct.
void PrintTo(const TurnCase& value, std::ostream* out) { *out << value.name; }

AgentTurnState working(std::optional<ChatDuration> elapsed, std::string activity = "Pondering") {
  return {.elapsed = elapsed, .phase = AgentTurnPhase::working, .activity = std::move(activity)};
}

class SameTurnTable : public ::testing::TestWithParam<TurnCase> {};

TEST_P(SameTurnTable, tolerates_less_than_a_second_of_elapsed_time) {
  const TurnCase& c = GetParam();
  EXPECT_EQ(sameTurn(c.a, c.b), c.same);
  // The comparison must not depend on which of the two polls came first.
  EXPECT_EQ(sameTurn(c.b, c.a), c.same);
}

// The limit is exclusive: 10 s and 10.999999 s are the same turn, 10 s and 11 s are not. A missing
// elapsed time matches another missing one but not a known one, and a different activity separates
// turns even at equal times.
INSTANTIATE_TEST_SUITE_P(
    Turns, SameTurnTable,
    ::testing::Values(TurnCase{"both_absent", std::nullopt, std::nullopt, true},
                      TurnCase{"one_absent", working(seconds(10)), std::nullopt, false},
                      TurnCase{"ten_and_ten_point_nine", working(seconds(10)), working(milliseconds(10900)), true},
                      TurnCase{"just_under_a_second", working(seconds(10)),
                               working(ChatDuration(10'999'999)), true},
                      TurnCase{"ten_and_eleven", working(seconds(10)), working(seconds(11)), false},
                      TurnCase{"one_without_elapsed", working(seconds(10)), working(std::nullopt), false},
                      TurnCase{"both_without_elapsed", working(std::nullopt), working(std::nullopt), true},
                      TurnCase{"other_activity", working(seconds(10)), working(seconds(10), "Reading"), false}));

TEST(PromptMenusFor, prompt_files_with_a_menu_take_the_place_of_the_pane_menu) {
  const Instant now = Instant::fromSecondsSinceEpoch(1'800'000'000, true);
  // The leading newline is what splitLiveStatusOutput leaves in place after the section marker.
  const std::string files =
      "\n" + approvalFile("codex-abc.json", "r1", now) + approvalFile("codex-abc__r2.json", "r2", now);

  const auto fromFiles = promptMenusFor(files, kMenuPane, now);
  ASSERT_EQ(fromFiles.size(), 2u);
  EXPECT_EQ(fromFiles[0].hookRequestId, "r1");
  EXPECT_EQ(fromFiles[1].hookRequestId, "r2");

  // Files that hold no menu (garbled, or stale) leave the pane's menu in force.
  const std::string useless = "\n###VC_PROMPT_FILE:codex-abc.json\n{\"v\":1,\"kind\":\"app\n" +
                              approvalFile("codex-abc__r3.json", "r3", now - std::chrono::hours(1));
  // An unusable section and an absent one must have the same effect. The first file's JSON breaks
  // off inside a string, and the second is well formed but an hour old.
  for (const std::optional<std::string_view> section : {std::optional<std::string_view>(useless),
                                                        std::optional<std::string_view>()}) {
    const auto fromPane = promptMenusFor(section, kMenuPane, now);
    ASSERT_EQ(fromPane.size(), 1u);
    EXPECT_EQ(fromPane[0].question, "Do you want to proceed?");
  }
  EXPECT_TRUE(promptMenusFor(std::nullopt, "$ ls\n", now).empty());
}

}  // namespace
}  // namespace vessa
