/*
 * Follows claude sessions from a project path to finished references. The path becomes a folder
 * name, a find command picks the folders that belong to the project, a listing parser reads their
 * files, and a fetch command prints one ###FILE section per session for parseClaudeDiscovery to
 * read. The find command is run by real shells over a temporary folder tree, while the other tests
 * work on strings alone. Ages are counted back from a fixed kNow, so activity limits do not depend
 * on the clock.
 */
#include "domain/discovery_claude/claude_session_discovery.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <sstream>

#include "core/io/shell_quote.h"
#include "support/host_script_harness.h"
#include "support/temp_dir.h"

namespace vessa {
namespace {

// This is the same instant as 1772366400, the default file time in section(), so by default a
// session's file looks as if it was written just now.
const Instant kNow = *Instant::parseIso8601("2026-03-01T12:00:00Z");
constexpr const char* kPath = "/h/.claude/projects/-p/0a1b2c3d-0000.jsonl";

std::string minutesAgo(int minutes) { return (kNow - std::chrono::minutes(minutes)).toUtc().toIso8601(); }

// The extra fields go in front of the timestamp and must end with a comma. The text is pasted in
// unescaped, so a backslash and n in it become a JSON line break.
std::string userLine(const std::string& text, const std::string& time, const std::string& extra = "") {
  return R"({"type":"user",)" + extra + R"("timestamp":")" + time + R"(","message":{"role":"user","content":")" +
         text + R"("}})";
}
std::string replyLine(const std::string& text, const std::string& time) {
  return R"({"type":"assistant","timestamp":")" + time +
         R"(","message":{"id":"m1","role":"assistant","model":"claude-opus","stop_reason":"end_turn",)"
         R"("content":[{"type":"text","text":")" + text + R"("}]}})";
}

// One fetch section as the script prints it.
std::string section(const std::string& head, const std::string& tail, const std::optional<std::string>& reply,
                    const std::string& path = kPath, const std::string& mtime = "1772366400") {
  std::string out = "###FILE:" + path + "\n###MTIME:" + mtime + "\n" + head + "\n###TAIL\n" + tail + "\n";
  // No value leaves the marker out, as when the exchange probe did not run. An empty string prints
  // the marker with nothing behind it, as when the probe ran and found nothing.
  if (reply) out += "###REPLY\n" + *reply + "\n";
  return out;
}

AgentSessionRef only(const std::string& output) {
  const auto refs = parseClaudeDiscovery(output + "###FETCH_OK\n", kNow);
  EXPECT_EQ(refs.size(), 1u);
  // EXPECT_EQ does not stop the function, so an empty list has to be handled here before the first
  // element is read.
  return refs.empty() ? AgentSessionRef{} : refs[0];
}

TEST(ClaudeProjectDirectory, encodes_slashes_and_dots) {
  // Slashes and dots both turn into dashes, so a folder name cannot be turned back into one path:
  // /srv/app-two and /srv/app/two give the same name. This is why the finder below also needs the
  // host's other projects.
  EXPECT_EQ(claudeProjectDirName("/home/u/my.app"), "-home-u-my-app");
  EXPECT_EQ(claudeProjectDirName("/"), "-");
}

// The finder run by sh over a folder tree: a project keeps the folders of
// its sub-folders, and gives up those of the host's other projects whose
// names begin like its own, nested in it or beside it.
TEST(ClaudeProjectDirectory, finds_the_folders_no_other_project_owns) {
  struct Case {
    const char* project;
    std::vector<std::string> hostProjects;
    std::vector<std::string> folders;
    std::set<std::string> searched;
  };
  // -srv-apple begins with the same letters as -srv-app but has no dash after them, so it is never
  // part of that project.
  const std::vector<std::string> app = {"-srv-app", "-srv-app-web", "-srv-app-two", "-srv-app-two-x",
                                        "-srv-app-api", "-srv-app-api-v1", "-srv-apple", "-srv"};
  // With /srv/app alone, -srv-app-two could be one of its sub-folders and is searched. Once
  // /srv/app-two is a project of its own, that folder and -srv-app-two-x go to it.
  const std::vector<std::string> appProjects = {"/srv/app", "/srv/app-two", "/srv/app/api"};
  const Case cases[] = {
      {"/srv/app", {"/srv/app"}, app,
       {"-srv-app", "-srv-app-web", "-srv-app-two", "-srv-app-two-x", "-srv-app-api", "-srv-app-api-v1"}},
      {"/srv/app", appProjects, app, {"-srv-app", "-srv-app-web"}},
      {"/srv/app/api", appProjects, app, {"-srv-app-api", "-srv-app-api-v1"}},
      {"/srv/app-two", appProjects, app, {"-srv-app-two", "-srv-app-two-x"}},
      {"/home/u/my.app", {"/home/u/my.app", "/home/u/my.app.old"},
       {"-home-u-my-app", "-home-u-my-app-old", "-home-u-my-app--cache"}, {"-home-u-my-app", "-home-u-my-app--cache"}},
      {"/w", {"/w", "/w/a", "/w/a/b", "/elsewhere"}, {"-w", "-w-a", "-w-a-b", "-w-a-c", "-w-c"}, {"-w", "-w-c"}},
      {"/", {"/", "/srv/app"}, {"-", "-etc", "-srv-app", "-srv-app-x"}, {"-", "-etc"}},
      {"/x/*", {"/x/*"}, {"-x-*", "-x-*-b", "-x-a", "-x-ab"}, {"-x-*", "-x-*-b"}},
      {"/x/a?", {"/x/a?", "/x/a?/[b]"}, {"-x-a?", "-x-ab", "-x-a?-[b]", "-x-a?-[b]-c", "-x-a?-b", "-x-a?-b-c"},
       {"-x-a?", "-x-a?-b", "-x-a?-b-c"}},
  };
  for (const Case& c : cases) {
    // Both shells must find the same folders, so the command cannot lean on features that only one
    // of them has.
    for (const test::HostShell shell : {test::HostShell::dash, test::HostShell::bashPosix}) {
      SCOPED_TRACE(std::string(c.project) + (shell == test::HostShell::dash ? " dash" : " bash"));
      // A new root for each shell and case keeps folders of an earlier run out of the result.
      test::TempDir root;
      test::FakeAgentHost host(root.path());
      const std::filesystem::path base = host.home() / ".claude/projects";
      for (const std::string& folder : c.folders) std::filesystem::create_directories(base / folder);
      // A file is never a project folder.
      host.writeFile(std::filesystem::path(".claude/projects") / (claudeProjectDirName(c.project) + "-notes"), "",
                     0);
      // The command takes its root from the shell variable base, so that is set first. DONE at the
      // end tells a run that found nothing from one that broke off.
      const auto ran =
          host.run(shell, "base=" + shellQuote(base.string()) + "; " +
                              claudeProjectDirectoriesFindCommand(c.project, c.hostProjects) + "; printf '%s\\n' DONE");
      ASSERT_TRUE(ran.output.ends_with("DONE\n")) << ran.output;
      std::set<std::string> searched;
      std::istringstream lines(ran.output);
      for (std::string line; std::getline(lines, line) && line != "DONE";) {
        // The lines have to be full paths below base, because the next step cuts off base and one
        // slash by length.
        ASSERT_TRUE(line.starts_with(base.string() + "/")) << line;
        searched.insert(line.substr(base.string().size() + 1));
      }
      EXPECT_EQ(searched, c.searched);
    }
  }
}

TEST(ClaudeListingParse, reads_stat_lines_only_from_a_finished_listing) {
  // Without the OK marker the listing may be incomplete, so there is no result at all, not even
  // the one good line.
  EXPECT_EQ(parseClaudeListing("###LS:1\t2\t/p/a.jsonl\n"), std::nullopt);
  // An unreadable size only becomes -1, but an unreadable time, a missing path or a blank path
  // drops the line. The OK marker is found even behind other text on its line.
  const auto files = parseClaudeListing(
      "###LS:170000\tx\t/p/abc.jsonl\n###LS:5\t7\t/p/a\tb.jsonl\n###LS:bad\t1\t/p/c.jsonl\n###LS:1\t2\n"
      "###LS:9\t3\t \nnoise ###LS_OK done\n");
  ASSERT_TRUE(files);
  ASSERT_EQ(files->size(), 2u);
  EXPECT_EQ((*files)[0], (ListedFile{.agent = AgentKind::claude, .id = "abc", .path = "/p/abc.jsonl",
                                     .mtimeMs = 170000000, .size = -1}));
  // The path is the last field and keeps its tab, and the id is the file name without its
  // extension.
  EXPECT_EQ((*files)[1].path, "/p/a\tb.jsonl");
  EXPECT_EQ((*files)[1].id, "a\tb");
}

TEST(ClaudeFetchCommand, reads_less_of_old_spawned_and_titled_files) {
  EXPECT_EQ(claudeFetchSessionsCommand({}), "");
  const std::string full = claudeFetchSessionsCommand({{.path = "/p/a'b.jsonl", .size = 10}});
  EXPECT_NE(full.find("f='/p/a'\\''b.jsonl'"), std::string::npos);
  EXPECT_NE(full.find("###ENTRY:"), std::string::npos);
  EXPECT_NE(full.find("###REPLY"), std::string::npos);
  EXPECT_NE(full.find("tail -c 32000"), std::string::npos);
  // With all three flags set, the entry point probe, the exchange probe and the title search are
  // left out, and the tail read shrinks from 32000 to 4000 bytes.
  const std::string light = claudeFetchSessionsCommand(
      {{.path = "/p/a.jsonl", .size = 40000000, .isOld = true, .spawnedByAgent = true, .skipTitleScan = true}});
  EXPECT_EQ(light.find("###ENTRY:"), std::string::npos);
  EXPECT_EQ(light.find("###REPLY"), std::string::npos);
  EXPECT_EQ(light.find("custom-title"), std::string::npos);
  // The skip is printed into the output, so that the parser knows not to take a title from the
  // first prompt.
  EXPECT_NE(light.find("###TITLE_SKIP"), std::string::npos);
  // The space after the number keeps a longer one, such as 40000, from matching.
  EXPECT_NE(light.find("tail -c 4000 "), std::string::npos);
  // The second argument turns the exchange probe off even for a file with no flags set.
  EXPECT_EQ(claudeFetchSessionsCommand({{.path = "/p/a.jsonl"}}, false).find("###REPLY"), std::string::npos);
}

TEST(ClaudeDiscoveryParse, custom_title_anywhere_beats_an_ai_title) {
  // The kind of title decides, not its place: the AI titles come both before and after the custom
  // one and still lose. The custom title is trimmed.
  const AgentSessionRef ref = only(section(R"({"type":"ai-title","aiTitle":"AI"})",
                                           R"({"type":"custom-title","customTitle":" Mine "})" "\n"
                                           R"({"type":"ai-title","aiTitle":"Later AI"})",
                                           std::nullopt));
  EXPECT_EQ(ref.title, "Mine");
  EXPECT_EQ(ref.id, "0a1b2c3d-0000");
  EXPECT_EQ(only(section(R"({"type":"ai-title","aiTitle":"AI"})", "", std::nullopt)).title, "AI");
}

TEST(ClaudeDiscoveryParse, first_prompt_gives_the_title_unless_skipped) {
  // The slash command and the meta line are passed over, so the third line gives the title, with
  // its run of spaces and its line break each reduced to one space.
  const std::string head = userLine("<command-name>/clear</command-name>", minutesAgo(60)) + "\n" +
                           userLine("meta", minutesAgo(60), R"("isMeta":true,)") + "\n" +
                           userLine("Fix   the\\nbuild", minutesAgo(59));
  EXPECT_EQ(only(section(head, "", std::nullopt)).title, "Fix the build");
  // No title is returned although the prompt is there. applyFetchedSessions then keeps the one the
  // entry already has.
  EXPECT_EQ(only(section("###TITLE_SKIP\n" + head, "", std::nullopt)).title, std::nullopt);
  // A first line cut by the head read still names the session.
  const std::string cut = R"({"type":"user","message":{"role":"user","content":[{"type":"text","text":"Port the \u00e9 parser to C++ and keep)";
  // The line is not valid JSON any more, so its text is picked out of the raw line and the escaped
  // letter is still decoded.
  EXPECT_EQ(only(section(cut, "", std::nullopt)).title, "Port the é parser to C++ and keep");
  // A cut line marked as meta must not give a title, even with a space after the colon.
  EXPECT_EQ(only(section(R"({"type":"user","isMeta": true,"message":{"content":"cut)", "", std::nullopt)).title,
            std::nullopt);
}

TEST(ClaudeDiscoveryParse, entry_point_marks_spawned_sessions) {
  EXPECT_TRUE(only(section(R"({"type":"x","entrypoint":"sdk-ts"})", "", std::nullopt)).spawnedByAgent);
  EXPECT_FALSE(only(section(R"({"type":"x","entrypoint":"cli"})", "", std::nullopt)).spawnedByAgent);
  // The probe's line holds just the raw field, and it counts when no JSON line names an entry
  // point.
  EXPECT_TRUE(only(section("###ENTRY:\"entrypoint\":\"sdk-py\"\n{\"type\":\"x\"}", "", std::nullopt)).spawnedByAgent);
  // A JSON line's entry point wins over the probe's.
  EXPECT_FALSE(only(section("###ENTRY:\"entrypoint\":\"sdk-py\"\n{\"entrypoint\":\"cli\"}", "", std::nullopt))
                   .spawnedByAgent);
}

TEST(ClaudeDiscoveryParse, activity_from_tail_and_exchange_lines) {
  const std::string reply = replyLine("All **done**", minutesAgo(3));
  // The reply is given twice because the parts serve different fields: the tail sets the activity
  // and the preview, and the exchange lines set the time of the last reply.
  const AgentSessionRef done = only(section("", userLine("go", minutesAgo(4)) + "\n" + reply,
                                            userLine("go", minutesAgo(4)) + "\n" + reply));
  EXPECT_EQ(done.activityState, SessionActivityState::completed);
  EXPECT_EQ(done.replyPreview, "All done");
  EXPECT_EQ(done.lastReplyAt, Instant::parseIso8601(minutesAgo(3))->toLocal());
  EXPECT_TRUE(done.activityAnchorIsReply);
  EXPECT_EQ(done.model, "claude-opus");
  // The line's own time is used although the file time is three minutes newer.
  EXPECT_EQ(done.updatedAt, Instant::parseIso8601(minutesAgo(3))->toLocal());

  // Working but quiet for 16 minutes: completed at its last line.
  const AgentSessionRef stale = only(section("", userLine("go", minutesAgo(16)), std::nullopt));
  EXPECT_EQ(stale.activityState, SessionActivityState::completed);
  EXPECT_EQ(stale.activityAt, Instant::parseIso8601(minutesAgo(16))->toLocal());

  // Lines the chat does not classify, 5 minutes old and after the reply: working.
  const std::string unclassified = R"({"type":"progress","timestamp":")" + minutesAgo(5) + R"("})";
  // The exchange part is empty but present, so the probe ran and found no reply that could be
  // later than the unclassified line.
  const AgentSessionRef busy = only(section("", unclassified, ""));
  EXPECT_EQ(busy.activityState, SessionActivityState::working);
  EXPECT_EQ(busy.activityReason, "Working");

  // Without the exchange probe nothing of it is known.
  const AgentSessionRef noProbe = only(section("", reply, std::nullopt));
  EXPECT_EQ(noProbe.lastReplyAt, std::nullopt);
  EXPECT_EQ(noProbe.lastPromptAt, std::nullopt);
  // The preview is read from the tail, so it does not need the probe.
  EXPECT_EQ(noProbe.replyPreview, "All done");
}

TEST(ClaudeDiscoveryParse, update_time_falls_back_to_mtime_then_first_timestamp) {
  EXPECT_EQ(only(section("", "", std::nullopt)).updatedAt, Instant::fromSecondsSinceEpoch(1772366400));
  const std::string head = R"({"type":"x","timestamp":"2026-02-01T00:00:00Z"})";
  // A file time of 0 counts as none, which leaves the first timestamp in the head.
  EXPECT_EQ(only(section(head, "", std::nullopt, kPath, "0")).updatedAt,
            Instant::parseIso8601("2026-02-01T00:00:00Z")->toLocal());
}

TEST(ClaudeDiscoveryParse, runtime_id_only_when_other_and_id_shaped) {
  const auto runtimeOf = [](const std::string& value) {
    return only(section(R"({"session_id":")" + value + R"("})", "", std::nullopt)).runtimeId;
  };
  EXPECT_EQ(runtimeOf("0a1b2c3d-ffff"), "0a1b2c3d-ffff");
  // The same id as in the file name adds nothing, so it is not reported as a separate runtime id.
  EXPECT_EQ(runtimeOf("0a1b2c3d-0000"), std::nullopt);
  // A value that is not shaped like an id is dropped, so shell text cannot travel on as one.
  EXPECT_EQ(runtimeOf("x'; rm -rf ~; '"), std::nullopt);
}

TEST(ClaudeDiscoveryParse, drops_sections_with_bad_identity_and_keeps_cut_ones) {
  // Of the four sections, one has a file name that is not an id and one has no path. The last
  // breaks off before its tail and is still used, and no OK marker is needed for the sections to
  // count.
  const std::string output = section("", "", std::nullopt, "/h/p/not-hex.jsonl") + "###FILE:\n" +
                             section("", "", std::nullopt, "/h/p/0a1b2c3d-1111.jsonl") +
                             "###FILE:/h/p/0a1b2c3d-2222.jsonl\n###MTIME:5\n{\"type\":\"x\"}";
  const auto refs = parseClaudeDiscovery(output, kNow);
  ASSERT_EQ(refs.size(), 2u);
  EXPECT_EQ(refs[0].id, "0a1b2c3d-1111");
  EXPECT_EQ(refs[1].id, "0a1b2c3d-2222");
  EXPECT_EQ(refs[1].updatedAt, Instant::fromSecondsSinceEpoch(5));
}

TEST(ClaudeActivityCorrections, staleness_is_strictly_over_15_minutes) {
  const SessionActivity working{.state = SessionActivityState::working, .at = kNow, .reason = "Thinking",
                                .anchorAt = kNow, .replyPreview = "p"};
  const Instant fifteen = kNow - std::chrono::minutes(15);
  EXPECT_EQ(demoteStaleWorking(working, fifteen, kNow), working);
  const Instant older = fifteen - std::chrono::seconds(1);
  // Demotion moves the time back to the last line and clears the reason, while the anchor and the
  // preview stay.
  EXPECT_EQ(demoteStaleWorking(working, older, kNow),
            (SessionActivity{.at = older, .anchorAt = kNow, .replyPreview = "p"}));
  // With no time for the last line there is no age to judge by, so the activity stays as it is.
  EXPECT_EQ(demoteStaleWorking(working, std::nullopt, kNow), working);
  // An unclassified tail exactly 15 minutes old leaves the activity alone, where the one 5 minutes
  // old above turned it into working.
  EXPECT_EQ(reclassifyUnclassifiedTail(SessionActivity{}, fifteen, std::nullopt, fifteen, kNow), SessionActivity{});
}

}  // namespace
}  // namespace vessa
