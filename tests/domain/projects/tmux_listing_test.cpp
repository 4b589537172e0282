/*
 * Tested here is how one command's output from a host becomes a list of projects with their tmux
 * sessions. The output holds two base64 sections, sessions and panes, with a marker line between
 * them; each is decoded, split into lines and parsed by fields separated with bars. Panes then
 * decide which project a session belongs to. A line saying that tmux is absent ends the reading
 * with an exception.
 */
#include "domain/projects/tmux_listing.h"

#include <gtest/gtest.h>

#include "core/text/base64.h"

namespace vessa {
namespace {

const std::string kProfile(kProfileFieldMarker);
const std::string kPi(kPiFlavorFieldMarker);

// The listing as the host prints it: each section encoded.
std::string listingOutput(const std::string& sessions, const std::string& panes) {
  return base64Encode(sessions) + "\n" + std::string(kTmuxPanesMarker) + "\n" + base64Encode(panes) + "\n";
}

// The fixed values mirror the shared "counts" text of the format test: created, attached, two
// windows and last activity.
TmuxSession expectedSession(std::string id, std::string name, std::optional<std::string> paneCommand,
                            std::optional<TmuxAgentBinding> binding = std::nullopt) {
  TmuxSession s;
  s.id = std::move(id);
  s.name = std::move(name);
  s.created = Instant::fromSecondsSinceEpoch(1700000000);
  s.attached = true;
  s.windows = 2;
  s.activity = Instant::fromSecondsSinceEpoch(1700000500);
  s.paneCommand = std::move(paneCommand);
  s.binding = std::move(binding);
  return s;
}

TEST(TmuxListingTest, session_lines_of_every_format_generation) {
  // Fields 1 to 4, which all formats share. What follows them tells the formats apart.
  const std::string counts = "|1700000000|1|2|1700000500|";
  TmuxAgentBinding full{"claude", "sess-1", "run-1", "launch-1", std::nullopt, "work", "omp", std::nullopt};
  TmuxAgentBinding ids{"codex", "s", "r", "l", std::nullopt, std::nullopt, std::nullopt, std::nullopt};
  struct Case {
    std::string line;
    std::optional<TmuxSession> session;
  };
  // Markers and the number of fields reveal the format, as a name may itself contain bars. With
  // nothing but the profile marker the pane command follows the profile. Binding fields are
  // trimmed, so " s " becomes "s", and empty ones become absent, as with the profile of $2. Lines
  // with a time that is no number or with too few fields give no session.
  const Case cases[] = {
      // Current format; the name keeps its bars.
      {"$1" + counts + "claude|sess-1|run-1|launch-1|" + kProfile + "|work|" + kPi + "|omp|node|a|b|c",
       expectedSession("$1", "a|b|c", "node", full)},
      // Profile without Pi flavour.
      {"$2" + counts + "codex| s | r |l|" + kProfile + "||zsh|dev", expectedSession("$2", "dev", "zsh", ids)},
      // Without both markers but with a pane command: pane command 9, name 10 on.
      {"$3" + counts + "codex|s|r|l|bash|x|y|z", expectedSession("$3", "x|y|z", "bash", ids)},
      // Ten fields: binding fields, no pane command, name at 9.
      {"$4" + counts + "codex|s|r|l|old", expectedSession("$4", "old", std::nullopt, ids)},
      // Oldest: no binding fields, the name from field 5.
      {"$5" + counts + "plain|name", expectedSession("$5", "plain|name", std::nullopt)},
      // An empty agent means no binding, whatever else is set.
      {"$6" + counts + " |sess|run|launch|" + kProfile + "|p|" + kPi + "|pi| |n",
       expectedSession("$6", "n", std::nullopt)},
      {"$7|x|1|2|3|name", std::nullopt},
      {"$8|1|1|2", std::nullopt},
      // Seconds past any time an instant can hold.
      {"$9|1|1|2|166666760000000000|n", std::nullopt},
      {"   ", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    auto parsed = parseSessions(c.line);
    if (!c.session) {
      EXPECT_TRUE(parsed.empty());
      continue;
    }
    ASSERT_EQ(parsed.size(), 1u);
    EXPECT_EQ(parsed[0], *c.session);
  }
}

TEST(TmuxListingTest, sessions_keep_line_order_and_skip_bad_lines) {
  // The broken and the empty line vanish without disturbing their neighbours. Both sessions use
  // the oldest format, with the name in field 5.
  auto sessions = parseSessions("$1|1|0|1|1|a\nbroken\n\n$2|2|0|1|2|b\n");
  ASSERT_EQ(sessions.size(), 2u);
  EXPECT_EQ(sessions[0].name, "a");
  EXPECT_FALSE(sessions[0].attached);
  EXPECT_EQ(sessions[1].name, "b");
  EXPECT_FALSE(sessions[1].created.isUtc());
}

TEST(TmuxListingTest, a_pane_is_active_only_when_its_window_and_it_are) {
  // The second field is the window flag and the third the pane flag. A path keeps its bars, as it
  // is the last field. $3 is dropped for a flag that is not a number and $4 for its missing path.
  auto panes = parsePanes("$1|1|1|/home/u/a|b\n$1|1|0|/home/u\n$2|0|1|/x\n$3|x|1|/y\n$4|1|1\n");
  EXPECT_EQ(panes, (std::vector<TmuxPane>{{"$1", true, "/home/u/a|b"}, {"$1", false, "/home/u"}, {"$2", false, "/x"}}));
}

TEST(TmuxListingTest, output_is_grouped_by_project_with_unsorted_last_and_only_when_used) {
  const ProjectConfig app{"p1", "App", "h", "/home/u/app", std::nullopt};
  const ProjectConfig empty{"p2", "Empty", "h", "/home/u/empty", std::nullopt};
  // $1 and $2 both lie within app, whose last activity is the later of 300 and 200. $3 sits in
  // "/etc", which no project holds. The project "empty" is still listed, without sessions or a
  // time.
  auto result = readDiscoveryOutput(listingOutput("$1|100|0|1|300|one\n$2|100|0|1|200|two\n$3|100|0|1|900|three\n",
                                                  "$1|1|1|/home/u/app\n$2|1|1|/home/u/app/x\n$3|1|1|/etc\n"),
                                    {app, empty});
  ASSERT_EQ(result.projects.size(), 3u);
  EXPECT_EQ(result.projects[0].project, app);
  ASSERT_EQ(result.projects[0].sessions.size(), 2u);
  EXPECT_EQ(result.projects[0].lastActivity, Instant::fromSecondsSinceEpoch(300));
  EXPECT_EQ(result.projects[1].project, empty);
  EXPECT_TRUE(result.projects[1].sessions.empty());
  EXPECT_EQ(result.projects[1].lastActivity, std::nullopt);
  EXPECT_EQ(result.projects[2].project, unsortedProject());
  EXPECT_EQ(result.projects[2].sessions.at(0).name, "three");

  // Without the pane marker there are no panes: every session is Unsorted.
  result = readDiscoveryOutput(base64Encode("$1|100|0|1|300|one\n"), {app});
  ASSERT_EQ(result.projects.size(), 2u);
  EXPECT_TRUE(result.projects[0].sessions.empty());
  EXPECT_EQ(result.projects[1].sessions.size(), 1u);

  // No server: empty listings, every project empty, no Unsorted.
  result = readDiscoveryOutput(listingOutput("", ""), {app, empty});
  ASSERT_EQ(result.projects.size(), 2u);
  EXPECT_TRUE(result.projects[0].sessions.empty());
}

TEST(TmuxListingTest, a_host_without_tmux_is_an_error_even_with_lines_after_it) {
  // The marker counts on any line of its own, whatever is printed before or after it.
  EXPECT_THROW(readDiscoveryOutput("__NO_TMUX__\n", {}), TmuxMissing);
  EXPECT_THROW(readDiscoveryOutput("motd line\n__NO_TMUX__\nmore\n", {}), TmuxMissing);
  try {
    readDiscoveryOutput("__NO_TMUX__", {});
  } catch (const TmuxMissing& error) {
    EXPECT_EQ(error.message(), "tmux not found on host");
  }
}

TEST(TmuxListingTest, names_and_paths_cannot_print_a_marker_line) {
  // Encoded sections hold no marker however the text inside reads.
  auto sessions = "$1|100|0|1|300|__NO_TMUX__\n$2|100|0|1|300|###VC_TMUX_PANES###\n";
  auto panes = "$1|1|1|/x\n###VC_TMUX_PANES###\n$2|1|1|/y\n";
  // Both session names and one pane path imitate marker lines. Were the sections sent as plain
  // text, the first would raise TmuxMissing and the others would split the output in the wrong
  // place.
  auto result = readDiscoveryOutput(listingOutput(sessions, panes), {});
  ASSERT_EQ(result.projects.size(), 1u);
  EXPECT_EQ(result.projects[0].sessions.size(), 2u);
  EXPECT_EQ(listingOutput(sessions, panes).find("__NO_TMUX__"), std::string::npos);
}

TEST(TmuxListingTest, the_command_checks_for_tmux_and_lists_both_in_one_exec) {
  const auto command = tmuxListingCommand();
  // When tmux is absent the command prints the marker and exits with 0, so the condition is read
  // from the output and not from the exit status. Errors of tmux itself are discarded, which
  // leaves an empty section when no server runs.
  EXPECT_NE(command.find("command -v tmux >/dev/null 2>&1 || { printf '%s\\n' '__NO_TMUX__'; exit 0; }; "
                         "tmux list-sessions -F '" +
                         tmuxSessionFormat() + "' 2>/dev/null | base64; "),
            std::string::npos);
  EXPECT_NE(command.find("tmux list-panes -a -F '#{session_id}|#{window_active}|#{pane_active}|#{pane_current_path}'"),
            std::string::npos);
  EXPECT_EQ(command.find("echo"), std::string::npos);
}

}  // namespace
}  // namespace vessa
