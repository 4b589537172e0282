/*
 * Checks the names and ids used around a launch: tmux names for a session whose agent id is not
 * yet known, the uuid inside a Codex rollout file name, and the choice of the Pi file that a
 * launch created. That choice compares keys in the form piFileKey gives with those seen before the
 * launch, then narrows the rest by flavour and by a chosen id or an OMP path.
 */
#include "domain/launcher/launch_names.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace vessa {
namespace {

// The capital C checks that either case is accepted and that the id comes back as written.
constexpr const char* kUuid = "0199a1b2-C3d4-7e5f-8a9b-0c1d2e3f4a5b";

TEST(LaunchNames, tmux_names_before_the_agent_session_is_known) {
  const Instant morning = *Instant::parseIso8601("2026-12-21T09:30:15");
  // A blank name gives the agent and the time of day, 09:30:15 as 093015, while a given name is
  // only trimmed.
  EXPECT_EQ(generatedSessionName("", "codex", morning), "codex-093015");
  EXPECT_EQ(generatedSessionName("  api server ", "codex", morning), "api server");
  EXPECT_EQ(piPendingSessionName(PiFlavor::omp, "l-1"), "omp-l-1");
  // The flavour is part of the key, so the same id under Pi and OMP stays two different files.
  EXPECT_EQ(piFileKey(ListedFile{.agent = AgentKind::pi, .id = "s1"}), "pi:s1");
  EXPECT_EQ(piFileKey(ListedFile{.agent = AgentKind::pi, .piFlavor = PiFlavor::omp, .id = "s1"}), "omp:s1");
}

TEST(LaunchNames, only_a_rollout_name_with_its_uuid_in_place_gives_a_session_id) {
  const std::string good = std::string("rollout-2026-12-21T09-30-15-") + kUuid + ".jsonl";
  struct Case {
    std::string path;
    std::optional<std::string> id;
  };
  // The refused names have a uuid without dashes, no time of day, a suffix after .jsonl, and a
  // last digit g that is not hexadecimal.
  const std::vector<Case> cases = {
      {"/home/u/.codex/sessions/2026/12/21/" + good, kUuid},
      {good, kUuid},
      {"/s/rollout-2026-12-21T09-30-15-0199a1b2c3d47e5f8a9b0c1d2e3f4a5b.jsonl", std::nullopt},
      {"/s/rollout-2026-12-21-" + std::string(kUuid) + ".jsonl", std::nullopt},
      {"/s/" + good + ".tmp", std::nullopt},
      {"/s/rollout-2026-12-21T09-30-15-0199a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5g.jsonl", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(codexRolloutSessionId(c.path), c.id) << c.path;
}

TEST(LaunchNames, the_launched_pi_file_is_the_named_one_or_the_newest_new_one) {
  auto file = [](std::string id, std::string path, std::int64_t mtime, PiFlavor flavor = PiFlavor::pi) {
    return ListedFile{.agent = AgentKind::pi, .piFlavor = flavor, .id = std::move(id), .path = std::move(path),
                      .mtimeMs = mtime};
  };
  // The path of new-b holds 0199a1b2 but its id does not, so the chosen id can only match through
  // the path. omp-new is the newest of all, yet must not win for the Pi flavour.
  const std::vector<ListedFile> files = {
      file("old", "/p/old.jsonl", 900),
      file("new-a", "/p/new-a.jsonl", 1000),
      file("new-b", "/p/2026_0199a1b2_new-b.jsonl", 2000),
      file("omp-new", "/o/omp-new.jsonl", 3000, PiFlavor::omp),
  };
  const std::set<std::string> before = {"pi:old"};
  struct Case {
    const char* name;
    PiFlavor flavor;
    std::optional<std::string> chosen;
    std::optional<std::string> ompPath;
    std::optional<std::string> picked;
  };
  // A chosen id or OMP path that fits no file of the flavour gives nothing, rather than falling
  // back to the newest.
  const std::vector<Case> cases = {
      {"two new files: the newer", PiFlavor::pi, std::nullopt, std::nullopt, "new-b"},
      {"the chosen id in the path", PiFlavor::pi, "0199a1b2", std::nullopt, "new-b"},
      {"a chosen id nobody has", PiFlavor::pi, "ffff", std::nullopt, std::nullopt},
      {"an empty chosen id is none", PiFlavor::pi, "", std::nullopt, "new-b"},
      {"the OMP session path", PiFlavor::omp, std::nullopt, "/o/omp-new.jsonl", "omp-new"},
      {"an OMP path of another flavour's file", PiFlavor::omp, std::nullopt, "/p/new-a.jsonl", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto picked = pickLaunchedPiSession(files, c.flavor, before, c.chosen, c.ompPath);
    EXPECT_EQ(picked ? std::optional(picked->id) : std::nullopt, c.picked) << c.name;
  }
  EXPECT_EQ(pickLaunchedPiSession({files[0]}, PiFlavor::pi, before, std::nullopt, std::nullopt), std::nullopt)
      << "only files seen before the launch";
}

}  // namespace
}  // namespace vessa
