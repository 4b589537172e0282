/*
 * Checks how agent activity and open questions are read from tmux panes and hook files, and then
 * merged per session. Captured text gives the ids of running agents, bindings move signals from
 * runtime ids to session ids, and hook files and absent sessions add to the prompt map. Later
 * steps keep first-seen times, pick a session's menu and encode it as JSON. In the prompt map a
 * missing key means nothing was observed, while a key without a menu means the session was seen
 * asking nothing.
 */
#include "domain/session_list/session_runtime_signals.h"

#include <gtest/gtest.h>

#include "domain/session_list/runtime_test_refs.h"

namespace vessa {
namespace {

// Minutes are counted from 2026-01-01T00:00:00Z, so at(10) is ten minutes past that midnight.
Instant at(int minute) { return Instant::fromSecondsSinceEpoch(1'767'225'600 + minute * 60, true); }

AgentPromptMenu menu(const std::string& question, std::optional<Instant> createdAt = std::nullopt) {
  return AgentPromptMenu{.question = question,
                         .options = {{.index = 0, .label = "Yes", .selected = true}, {.index = 1, .label = "No"}},
                         .sourceCreatedAt = createdAt};
}

const std::string kHint = "Enter to select · ↑/↓ to navigate · Esc to cancel\n";
const std::string kAgentBox = "╭────╮\n│ >  │\n╰────╯\n";

// Builds one pane section of a capture: a marker line with the id the pane is reported under, then
// the pane text. Sections are simply joined, so the next marker ends the one before.
std::string block(const std::string& id, const std::string& pane) {
  return "###VC_PROMPT_PROBE:" + id + "\n" + pane + "\n";
}

TEST(ParseActiveAgentTuis, reads_only_panes_reported_under_a_sessions_runtime_id) {
  const std::vector<AgentSessionRef> refs = {
      test::runtimeRef("a", "rt-a"), test::runtimeRef("c", std::nullopt, AgentKind::codex), test::runtimeRef("m"),
      test::runtimeRef("g", std::nullopt, AgentKind::grok)};
  const std::string capture =
      block("rt-a", kAgentBox) +
      // The same session's legacy pane under its id is not read.
      block("a", kAgentBox) + block("c", "$ ls\nnotes.txt\n$ ") +
      // A menu without any interface around it still means its agent runs.
      block("m", "Pick one\n  1. Red\n\x1b[1m  2. Green\x1b[0m\n  3. Blue\n" + kHint) +
      // Box glyphs are no Grok interface.
      block("g", kAgentBox) + block("stranger", kAgentBox);
  // c is missing because its pane shows a plain shell, and stranger because no ref has that id. m
  // has no runtime id and is therefore read under its own id, even though escape codes wrap one of
  // its options.
  EXPECT_EQ(parseActiveAgentTuis(capture, refs), (std::set<std::string>{"rt-a", "m"}));
}

TEST(CanonicalizeTmuxRuntimeSignals, moves_signals_of_bound_runtime_ids_to_their_sessions) {
  const std::map<std::string, TmuxAgentBinding> bindings = {
      {"vc-one", {.agent = "codex", .sessionId = "s1", .runtimeId = "r1"}},
      {"vc-two", {.agent = "codex", .sessionId = "s2", .runtimeId = "r2"}},
      {"vc-same", {.agent = "claude", .sessionId = "same", .runtimeId = "same"}},
      {"vc-bare", {.agent = "claude", .runtimeId = "r3"}}};
  // r1 and r2 have a bound session and move to s1 and s2; r2 moves even though its entry holds no
  // menu. r3 has a binding without a session id and "other" has none, so both keep their keys.
  const TmuxRuntimeSignals before{
      {"r1", "r3", "other"},
      {{"r1", menu("Run?")}, {"r2", std::nullopt}, {"same", std::nullopt}, {"r3", menu("x")}}};
  const TmuxRuntimeSignals expected{
      {"s1", "r3", "other"},
      {{"s1", menu("Run?")}, {"s2", std::nullopt}, {"same", std::nullopt}, {"r3", menu("x")}}};
  EXPECT_EQ(canonicalizeTmuxRuntimeSignals(before, bindings), expected);
}

struct FileMenuCase {
  std::string name;
  bool running = true;
  // What the pane showed: not captured, captured without a menu, or a menu.
  std::optional<std::optional<AgentPromptMenu>> pane;
  // Compared with the session's activity time, which the test sets to minute 10. Empty means the
  // file carries no creation time.
  std::optional<int> fileCreatedAtMinute;
  bool fileWins = true;

  // GoogleTest finds this by name and prints the case name instead of a dump of the raw bytes.
  friend void PrintTo(const FileMenuCase& c, std::ostream* out) { *out << c.name; }
};

class PromptFileMenus : public ::testing::TestWithParam<FileMenuCase> {};

TEST_P(PromptFileMenus, a_hook_file_counts_for_a_running_session_unless_the_pane_shows_it_answered) {
  const FileMenuCase& c = GetParam();
  auto ref = test::runtimeRef("s", "rt-s");
  ref.activityAt = at(10);
  RuntimePrompts panes;
  if (c.pane) panes.emplace("rt-s", *c.pane);
  const std::optional<Instant> created =
      c.fileCreatedAtMinute ? std::optional(at(*c.fileCreatedAtMinute)) : std::nullopt;
  const AgentPromptMenu file = menu("From the hook", created);
  const std::set<std::string> present = c.running ? std::set<std::string>{"rt-s"} : std::set<std::string>{};

  // The pane entry sits under rt-s and the file under s, so a winning file adds a second entry and
  // leaves the pane's own entry in place.
  RuntimePrompts expected = panes;
  if (c.fileWins) expected.insert_or_assign("s", file);
  EXPECT_EQ(withPromptFileMenus(panes, {{"s", file}}, {ref}, present, {}), expected);
}

// A bare std::nullopt as the third value leaves the outer optional empty, meaning not captured.
// std::optional<AgentPromptMenu>() fills the outer one with an empty inner one, meaning captured
// without a menu. Only that second form, together with a file from minute 5, before the activity
// at minute 10, makes a running session's file lose.
INSTANTIATE_TEST_SUITE_P(
    Cases, PromptFileMenus,
    ::testing::Values(FileMenuCase{"agent_not_running", false, std::nullopt, 20, false},
                      FileMenuCase{"file_older_than_the_activity_and_a_quiet_pane", true,
                                   std::optional<AgentPromptMenu>(), 5, false},
                      FileMenuCase{"file_newer_than_the_activity", true, std::optional<AgentPromptMenu>(), 20, true},
                      FileMenuCase{"old_file_over_a_pane_menu", true, menu("On screen"), 5, true},
                      FileMenuCase{"old_file_with_the_pane_not_captured", true, std::nullopt, 5, true},
                      FileMenuCase{"file_without_a_creation_time", true, std::optional<AgentPromptMenu>(),
                                   std::nullopt, true}),
    [](const auto& info) { return info.param.name; });

TEST(PromptFileMenus, a_file_named_by_the_runtime_id_finds_its_session_and_an_active_agent_counts_as_running) {
  const auto ref = test::runtimeRef("s", "rt-s");
  // The set of present ids is empty here, so the session counts as running through "s" in the last
  // argument. The menu stays filed under rt-s, the name the file came with.
  const RuntimePrompts shown = withPromptFileMenus({}, {{"rt-s", menu("Hook")}}, {ref}, {}, {"s"});
  EXPECT_EQ(shown, (RuntimePrompts{{"rt-s", menu("Hook")}}));
}

TEST(AbsentSessions, are_observed_asking_nothing_under_both_ids_unless_present_shared_or_already_seen) {
  const std::vector<AgentSessionRef> refs = {test::runtimeRef("a"), test::runtimeRef("b", "rt-b"),
                                             test::runtimeRef("c", "rt-c"), test::runtimeRef("d")};
  const RuntimePrompts shown =
      withAbsentSessionsObserved({{"d", menu("Asked")}}, refs, {"a"}, {"rt-b"});
  // Only c gets empty entries, under both its ids. a is in the first id set, b is in the second
  // through its runtime id, and d keeps the menu already there, since an empty entry would erase
  // an open question.
  EXPECT_EQ(shown, (RuntimePrompts{{"c", std::nullopt}, {"rt-c", std::nullopt}, {"d", menu("Asked")}}));
}

TEST(PromptMenuFirstSeen, keeps_the_first_time_while_a_session_asks_in_tmux) {
  const std::vector<AgentSessionRef> refs = {test::runtimeRef("a", "rt-a"), test::runtimeRef("b")};
  // tmux reports the runtime id while the menu is filed under the id.
  auto seen = updatedPromptMenuFirstSeen({{"other", at(1)}}, {{"a", menu("Q")}}, refs, {"rt-a"}, at(2));
  EXPECT_EQ(seen, (std::map<std::string, Instant>{{"a", at(2)}, {"other", at(1)}}));
  // Feeds the earlier result back in at minute 3. The stored minute 2 must survive, or an open
  // question would look new on every update.
  seen = updatedPromptMenuFirstSeen(seen, {{"a", menu("Q")}}, refs, {"rt-a"}, at(3));
  EXPECT_EQ(seen.at("a"), at(2)) << "still the same open question";

  EXPECT_EQ(updatedPromptMenuFirstSeen(seen, {{"a", std::nullopt}}, refs, {"rt-a"}, at(4)),
            (std::map<std::string, Instant>{{"other", at(1)}}))
      << "answered";
  EXPECT_EQ(updatedPromptMenuFirstSeen(seen, {{"a", menu("Q")}}, refs, {}, at(4)),
            (std::map<std::string, Instant>{{"other", at(1)}}))
      << "gone from tmux";
  // A menu alone is not enough to start a time: b is not among the ids present in tmux.
  EXPECT_EQ(updatedPromptMenuFirstSeen({}, {{"b", menu("Q")}}, refs, {}, at(4)), (std::map<std::string, Instant>{}));
}

TEST(EncodeRuntimePrompt, writes_the_menu_with_optional_fields_only_when_set) {
  EXPECT_EQ(encodeRuntimePrompt(std::nullopt), std::nullopt);
  // The creation time is built as a local instant, while the expected text is UTC with
  // milliseconds and a Z, so the encoder has to convert it.
  AgentPromptMenu full{.question = "Allow?",
                       .options = {{.index = 0, .label = "Yes", .selected = true, .description = "once"},
                                   {.index = 1, .label = "No"}},
                       .hookRequestId = "hook-1",
                       .sourceRequestId = "req-2",
                       .sourceCreatedAt = Instant::fromSecondsSinceEpoch(1'767'225'600, false)};
  // The texts are compared whole, so key order counts. Unset top-level fields are left out, but an
  // option without a description still writes null, and an unselected one writes false.
  EXPECT_EQ(encodeRuntimePrompt(full),
            "{\"question\":\"Allow?\",\"hookRequestId\":\"hook-1\",\"sourceRequestId\":\"req-2\","
            "\"sourceCreatedAt\":\"2026-01-01T00:00:00.000Z\",\"options\":[{\"index\":0,\"label\":\"Yes\","
            "\"selected\":true,\"description\":\"once\"},{\"index\":1,\"label\":\"No\",\"selected\":false,"
            "\"description\":null}]}");
  EXPECT_EQ(encodeRuntimePrompt(AgentPromptMenu{}), "{\"question\":\"\",\"options\":[]}");
}

TEST(RuntimeMenuOf, prefers_a_menu_under_the_id_and_falls_back_to_the_runtime_id) {
  const auto ref = test::runtimeRef("s", "rt-s");
  EXPECT_EQ(runtimeMenuOf({{"s", menu("Own")}, {"rt-s", menu("Runtime")}}, ref), menu("Own"));
  // An empty entry under the id does not block the fallback to the runtime id.
  EXPECT_EQ(runtimeMenuOf({{"s", std::nullopt}, {"rt-s", menu("Runtime")}}, ref), menu("Runtime"));
  EXPECT_EQ(runtimeMenuOf({{"s", std::nullopt}}, ref), std::nullopt);
}

}  // namespace
}  // namespace vessa
