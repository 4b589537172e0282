#include "domain/agent_cli/agent_cli_profile.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace vessa {
namespace {

using Profiles = std::vector<AgentCliProfile>;

AgentCliProfile profile(std::string id, AgentCliKind kind, std::string label, std::string home, bool isDefault = false) {
  return {std::move(id), kind, std::move(label), std::move(home), isDefault};
}

TEST(AgentCliProfilesManifest, parses_only_version_one_and_well_formed_entries) {
  const std::string good = R"({"id":"a","agent":"claude","label":"Work","configHome":"/h/w","isDefault":true})";
  struct Case {
    std::string text;
    Profiles expected;
  };
  const Case cases[] = {
      {"", {}},
      {"  \n", {}},
      {"not json", {}},
      {"[]", {}},
      {R"({"version":2,"profiles":[)" + good + "]}", {}},
      {R"({"version":"1","profiles":[)" + good + "]}", {}},
      {R"({"version":1,"profiles":{}})", {}},
      {R"({"version":1,"profiles":[)" + good + "]}", {profile("a", AgentCliKind::claude, "Work", "/h/w", true)}},
      {R"({"version":1,"profiles":[1,"x",)"
       R"({"id":"b","agent":"Claude","label":"L","configHome":"/h/b","isDefault":false},)"
       R"({"id":"c","agent":"omp","label":"L","configHome":"/h/c","isDefault":"no"},)"
       R"({"id":"d","agent":"omp","label":"L","configHome":"/h/d"},)"
       R"({"id":"e","agent":"pi","label":7,"configHome":"/h/e","isDefault":false},)"
       R"({"id":" f ","agent":"pi","label":" P ","configHome":" /h/f ","isDefault":false}]})",
       {profile("f", AgentCliKind::pi, "P", "/h/f")}},
  };
  for (const auto& c : cases) EXPECT_EQ(parseAgentCliProfilesManifest(c.text), c.expected) << c.text;
}

TEST(AgentCliProfilesManifest, normalises_homes_labels_and_defaults) {
  const Profiles input = {
      profile("1", AgentCliKind::claude, "Work", "/h/work", true),
      profile("2", AgentCliKind::claude, "work", "/h/work2"),
      profile("3", AgentCliKind::codex, "Work", "/h/cw", true),
      profile("4", AgentCliKind::codex, "Other", "/h/co", true),
      profile("5", AgentCliKind::claude, "Tilde", "~/x"),
      profile("6", AgentCliKind::claude, "Inner tilde", "/h/~x"),
      profile("7", AgentCliKind::claude, "Relative", "h/x"),
      profile(" ", AgentCliKind::claude, "No id", "/h/n"),
      profile("9", AgentCliKind::claude, "  ", "/h/n"),
      profile("10", AgentCliKind::pi, " Spaced ", "  /h/p  "),
  };
  const Profiles expected = {
      profile("1", AgentCliKind::claude, "Work", "/h/work", true),
      profile("3", AgentCliKind::codex, "Work", "/h/cw", true),
      profile("4", AgentCliKind::codex, "Other", "/h/co", false),
      profile("10", AgentCliKind::pi, "Spaced", "/h/p"),
  };
  EXPECT_EQ(normalizeAgentCliProfiles(input), expected);
}

TEST(AgentCliProfilesManifest, encodes_sorted_and_compact_and_reads_back) {
  const Profiles input = {
      profile("x", AgentCliKind::codex, "b", "/c/b"),
      profile("y", AgentCliKind::claude, "z", "/c/z", true),
      profile("w", AgentCliKind::claude, "a", "/c/it's"),
  };
  const auto text = encodeAgentCliProfilesManifest(input);
  EXPECT_EQ(text,
            R"({"version":1,"profiles":[)"
            R"({"id":"w","agent":"claude","label":"a","configHome":"/c/it's","isDefault":false},)"
            R"({"id":"y","agent":"claude","label":"z","configHome":"/c/z","isDefault":true},)"
            R"({"id":"x","agent":"codex","label":"b","configHome":"/c/b","isDefault":false}]})");
  EXPECT_EQ(parseAgentCliProfilesManifest(text), (Profiles{input[2], input[1], input[0]}));
  EXPECT_EQ(encodeAgentCliProfilesManifest({profile("B", AgentCliKind::pi, "Z", "/z"),
                                            profile("A", AgentCliKind::pi, "a", "/a")}),
            R"({"version":1,"profiles":[)"
            R"({"id":"B","agent":"pi","label":"Z","configHome":"/z","isDefault":false},)"
            R"({"id":"A","agent":"pi","label":"a","configHome":"/a","isDefault":false}]})")
      << "labels sort by character code, capitals first";
}

TEST(ProfileExportStatement, exports_an_acceptable_home_under_the_kind_variable) {
  struct Case {
    AgentCliKind kind;
    std::string home;
    std::optional<std::string> statement;
  };
  const Case cases[] = {
      {AgentCliKind::claude, " /home/u/.claude-work ", "export CLAUDE_CONFIG_DIR='/home/u/.claude-work'"},
      {AgentCliKind::codex, "/home/user/.vessalink/profiles/codex-work",
       "export CODEX_HOME='/home/user/.vessalink/profiles/codex-work'"},
      {AgentCliKind::codex, "/srv/it's", "export CODEX_HOME='/srv/it'\\''s'"},
      {AgentCliKind::pi, "/p", "export PI_CODING_AGENT_DIR='/p'"},
      {AgentCliKind::omp, "/o", "export PI_CODING_AGENT_DIR='/o'"},
      {AgentCliKind::claude, "~/.claude", std::nullopt},
      {AgentCliKind::claude, "/home/~u", std::nullopt},
      {AgentCliKind::claude, "  ", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(profileExportStatement(profile("id", c.kind, "label", c.home)), c.statement) << c.home;
  }
}

TEST(ProfileNaming, slugs_labels_and_finds_a_free_home) {
  const std::pair<std::string, std::string> slugs[] = {
      {"Work (Client A)", "work-client-a"}, {" - -  ", "profile"}, {"--Ab__9--", "ab-9"}, {"Ünï", "n"}, {"", "profile"}};
  for (const auto& [label, slug] : slugs) EXPECT_EQ(profileLabelSlug(label), slug) << label;

  EXPECT_EQ(suggestedProfileConfigHome("/home/user/", AgentCliKind::claude, "Work"),
            "/home/user/.vessalink/profiles/claude-work");
  const Profiles taken = {profile("1", AgentCliKind::codex, "A", "/home/user/.vessalink/profiles/claude-work"),
                          profile("2", AgentCliKind::claude, "B", "/home/user/.vessalink/profiles/claude-work-2")};
  EXPECT_EQ(uniqueProfileConfigHome(taken, "/home/user", AgentCliKind::claude, "Work"),
            "/home/user/.vessalink/profiles/claude-work-3");
  EXPECT_EQ(uniqueProfileConfigHome(taken, "/home/user", AgentCliKind::pi, "Work"),
            "/home/user/.vessalink/profiles/pi-work");

  EXPECT_TRUE(agentProfileLabelTaken(taken, AgentCliKind::codex, " a "));
  EXPECT_FALSE(agentProfileLabelTaken(taken, AgentCliKind::claude, "a"));
}

TEST(ProfileOfSession, maps_a_transcript_path_to_its_profile) {
  const Profiles profiles = {
      profile("c", AgentCliKind::claude, "Work", "/h/cw"),
      profile("d", AgentCliKind::claude, "Main", "/h/.claude", true),
      profile("x", AgentCliKind::codex, "Team", "/h/cx"),
      profile("p", AgentCliKind::pi, "Pi", "/h/pi"),
      profile("o", AgentCliKind::omp, "Omp", "/h/omp"),
  };
  struct Case {
    AgentKind agent;
    std::string path;
    std::optional<std::string> id;
  };
  const Case cases[] = {
      {AgentKind::claude, "/h/cw/projects/-h-app/abc.jsonl", "c"},
      {AgentKind::claude, "/h/cw/projects/-h-app/abc/subagents/agent-1.jsonl", std::nullopt},
      {AgentKind::claude, "/h/cw/projects/abc.jsonl", std::nullopt},
      {AgentKind::claude, "/h/cw/projects/-h-app/abc.json", std::nullopt},
      {AgentKind::claude, "/h/cw/", std::nullopt},
      {AgentKind::codex, "/h/cx/sessions/2026/01/02/rollout-1.jsonl", "x"},
      {AgentKind::codex, "/h/cx/archived_sessions/rollout-1.jsonl", "x"},
      {AgentKind::codex, "/h/cw/sessions/rollout-1.jsonl", std::nullopt},
      {AgentKind::pi, "/h/pi/sessions/--h--/s.jsonl", "p"},
      {AgentKind::pi, "/h/omp/sessions/--h--/s.jsonl", std::nullopt},
      {AgentKind::grok, "/h/cw/projects/a/b.jsonl", std::nullopt},
  };
  for (const auto& c : cases) {
    auto found = agentProfileForSessionPath(profiles, c.agent, c.path);
    EXPECT_EQ(found ? std::optional(found->id) : std::nullopt, c.id) << c.path;
  }
  EXPECT_EQ(nonDefaultProfileLabel(profiles, AgentKind::claude, "/h/cw/projects/p/s.jsonl"), "Work");
  EXPECT_EQ(nonDefaultProfileLabel(profiles, AgentKind::claude, "/h/.claude/projects/p/s.jsonl"), std::nullopt);
}

}  // namespace
}  // namespace vessa
