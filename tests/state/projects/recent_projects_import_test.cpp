/*
 * Follows the import of recently used folders from the sheet's model, through the choice of the
 * host that counts as this computer, to the whole run. In the whole run a fake scanner returns
 * `found`, the scripted sheet answers in place of the user, and the outcome shows in the snack
 * bar, the project list and the `byHand` counter. Tests must set `found` and the sheet's answer
 * before `importNow`, which returns when the run is over. The model tests need no container and
 * pass the time in as `kNow`.
 */
#include "state/projects/recent_projects_import.h"

#include <gtest/gtest.h>

#include <chrono>

#include "domain/hosts/host_config.h"
#include "l10n/gen/app_localizations.h"
#include "state/hosts/hosts_provider.h"
#include "state/kit/overlays/snack_bars.h"
#include "state/projects/recent_project_scanner_provider.h"
#include "state/projects/recent_projects_sheet_model.h"
#include "projects_fixture.h"
#include "support/english_texts.h"

namespace vessa {
namespace {

const Instant kNow = *Instant::parseIso8601("2026-06-01T12:00:00Z");

// Last used three hours before `kNow`, so rows built with that time read "3h ago".
RecentProjectCandidate candidate(std::string path, CandidateTier tier, int sessions = 2,
                                 std::set<std::string> sources = {"claude"}) {
  return RecentProjectCandidate{std::move(path), kNow - std::chrono::hours(3), sessions, std::move(sources), tier};
}

// Known agents get a display name and a fixed place whatever the order of the input. Unknown ones
// keep their raw name and follow sorted, here "alpha" before "zeta".
TEST(RecentProjectsSheetModel, sources_show_the_known_agents_in_order_then_the_rest_alphabetically) {
  EXPECT_EQ(orderedSources({"omp", "zeta", "codex", "claude", "alpha", "pi", "grok"}),
            (std::vector<std::string>{"Claude", "Codex", "Grok", "Pi", "OMP", "alpha", "zeta"}));
  EXPECT_TRUE(orderedSources({}).empty());
}

TEST(RecentProjectsSheetModel, strong_folders_are_preselected_and_further_ones_wait_behind_more_found) {
  // Tier c alone is as good as nothing: there is no model, and so no sheet to show.
  EXPECT_FALSE(RecentProjectsSheetModel::offering({candidate("/c", CandidateTier::c)}));
  EXPECT_FALSE(RecentProjectsSheetModel::offering({}));

  // Tier a is strong and preselected, tier b goes behind "More found", and tier c is dropped. That
  // is why the label counts 1 and not 2.
  auto mixed = *RecentProjectsSheetModel::offering(
      {candidate("/w/b1", CandidateTier::b), candidate("/w/a1", CandidateTier::a), candidate("/w/c1", CandidateTier::c),
       candidate("/w/a2", CandidateTier::a, 1, {"codex", "claude"})});
  EXPECT_EQ(mixed.selection(), (std::set<std::string>{"/w/a1", "/w/a2"}));
  EXPECT_FALSE(mixed.expanded());
  EXPECT_EQ(mixed.importLabel(*test::english), "Import 2 projects");
  EXPECT_EQ(mixed.moreFoundLabel(*test::english), "More found (1)");
  // While collapsed the further rows are empty, although the label already counts them.
  EXPECT_TRUE(mixed.furtherRows(*test::english, kNow).empty());
  const auto rows = mixed.strongRows(*test::english, kNow);
  ASSERT_EQ(rows.size(), 2u);
  // The name is the last part of the path, the sources appear in display order, and a single
  // session takes the singular.
  EXPECT_EQ(rows[1], (RecentProjectRowModel{"/w/a2", "a2", "3h ago", {"Claude", "Codex"}, "1 session", true}));

  // The further rows are given out only when expanded, so this comes before they are read.
  mixed.toggleExpanded();
  mixed.toggle("/w/b1");
  mixed.toggle("/w/a1");
  ASSERT_EQ(mixed.furtherRows(*test::english, kNow).size(), 1u);
  EXPECT_TRUE(mixed.furtherRows(*test::english, kNow)[0].selected);
  EXPECT_FALSE(mixed.strongRows(*test::english, kNow)[0].selected);
  // Taking b1 in and a1 out leaves a2 and b1. They come in this order although the scan listed b1
  // first.
  EXPECT_EQ(mixed.pathsToImport(), (std::vector<std::string>{"/w/a2", "/w/b1"}));

  // With the last two folders taken out there is nothing to import, so the button is disabled and
  // its label drops the count instead of showing 0.
  mixed.toggle("/w/a2");
  mixed.toggle("/w/b1");
  EXPECT_FALSE(mixed.canImport());
  EXPECT_EQ(mixed.importLabel(*test::english), "Import projects");
  mixed.toggle("/w/a1");
  EXPECT_TRUE(mixed.canImport());
  EXPECT_EQ(mixed.importLabel(*test::english), "Import 1 project");
}

// Without strong folders a collapsed sheet would have no rows to show, so it opens expanded.
// Nothing is preselected, and importing stays disabled until the user picks a folder.
TEST(RecentProjectsSheetModel, only_further_folders_open_expanded_with_nothing_selected) {
  auto further = *RecentProjectsSheetModel::offering({candidate("/w/b1", CandidateTier::b), candidate("/w/b2", CandidateTier::b)});
  EXPECT_TRUE(further.expanded());
  EXPECT_TRUE(further.selection().empty());
  EXPECT_FALSE(further.canImport());
  EXPECT_EQ(further.importLabel(*test::english), "Import projects");
  EXPECT_EQ(further.furtherRows(*test::english, kNow).size(), 2u);
}

// The id decides before the position does: "local" wins from second place over both the first host
// and this installation. The first host is taken when neither is there, and an empty list gives no
// host.
TEST(RecentProjectsHost, the_local_host_wins_then_this_installation_then_the_first) {
  const auto host = [](std::string id) {
    HostConfig config;
    config.id = std::move(id);
    return config;
  };
  EXPECT_EQ(localProjectHostId({host("a"), host("local"), host("me")}, "me"), "local");
  EXPECT_EQ(localProjectHostId({host("a"), host("me")}, "me"), "me");
  EXPECT_EQ(localProjectHostId({host("a"), host("b")}, "me"), "a");
  EXPECT_EQ(localProjectHostId({host("a"), host("b")}, std::nullopt), "a");
  EXPECT_EQ(localProjectHostId({}, "me"), std::nullopt);
}

// Answers the sheet as scripted and says whether it is still on screen.
class ScriptedSheet final : public RecentProjectsSheetSurface {
 public:
  // Stays true, so the import finds its surface still on screen after the wait for the answer.
  bool mounted() const override { return true; }
  // Records the model first, then runs `meanwhile`, then answers. A change made in `meanwhile` is
  // therefore finished before the import gets the answer, but comes after the scan.
  Task<RecentProjectsSheetResult> showRecentProjectsSheet(RecentProjectsSheetModel model) override {
    shown.push_back(model);
    if (meanwhile) co_await meanwhile();
    co_return answer(model);
  }
  std::vector<RecentProjectsSheetModel> shown;
  // What happens elsewhere while the sheet is open.
  std::function<Task<void>()> meanwhile;
  // By default the sheet gives a default-constructed result, which stands for "later": nothing is
  // added and adding by hand is not opened.
  std::function<RecentProjectsSheetResult(const RecentProjectsSheetModel&)> answer = [](const auto&) {
    return RecentProjectsSheetResult{};
  };
};

// This computer as the only host.
class OnlyThisComputer final : public HostsNotifier {
 public:
  Task<std::vector<HostConfig>> build() override { co_return std::vector<HostConfig>{localHost()}; }
};

// Replaces the hosts and the scanner but keeps the project database, so imported folders are read
// back from the real project list.
class RecentProjectsImportTest : public test::ProjectsTest<> {
 protected:
  // The scanner reads `found` when it is called, so a test can change it between two imports. It
  // also notes the paths it was told to leave out.
  std::vector<ProviderOverride> extraOverrides() override {
    return {hostsProvider.overrideWith([] { return std::make_shared<OnlyThisComputer>(); }),
            recentProjectScannerProvider.overrideWithValue(std::make_shared<const RecentProjectScanner>(
        [this](std::set<std::string> existing) -> Task<std::vector<RecentProjectCandidate>> {
          scannedWith.push_back(existing);
          co_return found;
        }))};
  }
  // Waits for the hosts first, because `localProjectHostId` has nothing to choose from in an empty
  // list.
  void importNow(bool announceEmpty) {
    watched(hostsProvider);
    ASSERT_TRUE(runUntil([&] {
      const auto* hosts = container_->read(hostsProvider).valueOrNull();
      return hosts != nullptr && !hosts->empty();
    }));
    run(runRecentProjectsImport(*container_, test::english, announceEmpty, [this] { ++byHand; }, sheet));
  }
  // An empty string means that no bar is showing.
  std::string bar() {
    const auto& current = container_->read(snackBarSlotProvider)->current();
    return current ? current->message : std::string();
  }
  // Needs a loaded project list, as the value is dereferenced. The paths are sorted so that a test
  // can compare them with a fixed list.
  std::vector<std::string> localPaths() {
    std::vector<std::string> paths;
    for (const auto& project : *watched(projectsProvider).valueOrNull()) {
      if (project.hostId == "local") paths.push_back(project.path);
    }
    std::sort(paths.begin(), paths.end());
    return paths;
  }

  std::vector<RecentProjectCandidate> found;
  std::vector<std::set<std::string>> scannedWith;
  std::shared_ptr<ScriptedSheet> sheet = std::make_shared<ScriptedSheet>();
  int byHand = 0;
};

TEST_F(RecentProjectsImportTest, nothing_to_offer_goes_on_to_adding_by_hand_and_only_an_empty_scan_is_announced) {
  importNow(true);
  EXPECT_EQ(bar(), "No recent project folders found.");
  EXPECT_EQ(byHand, 1);

  // Takes the first message away; otherwise `bar()` could still return it after the second import.
  container_->read(snackBarSlotProvider)->dismiss();
  // The scan does find a folder, but one too weak to offer. So there is no message and no sheet,
  // and the run goes straight to adding by hand, which brings the counter to 2.
  found = {candidate("/w/weak", CandidateTier::c)};
  importNow(true);
  EXPECT_EQ(bar(), "");
  EXPECT_TRUE(sheet->shown.empty());
  EXPECT_EQ(byHand, 2);
}

// The stored "/w/app/" reaches the scanner as "/w/app", so that it can match a folder found
// without the slash. The project on "box" is left out, since the same path there is another
// folder.
TEST_F(RecentProjectsImportTest, the_existing_projects_of_this_computer_are_passed_canonical_to_the_scan) {
  store("app", "local", "/w/app/");
  store("other", "box", "/w/other");
  importNow(false);
  ASSERT_EQ(scannedWith.size(), 1u);
  EXPECT_EQ(scannedWith[0], (std::set<std::string>{"/w/app"}));
}

// The sheet preselects one and two, and three stays out as tier b. Two becomes a project while the
// sheet is open, so of the two chosen paths only one is added and the message says 1.
TEST_F(RecentProjectsImportTest, importing_adds_what_is_not_a_project_yet_and_says_how_many) {
  found = {candidate("/w/one", CandidateTier::a), candidate("/w/two", CandidateTier::a),
           candidate("/w/three", CandidateTier::b)};
  // Added meanwhile on this host, written another way.
  sheet->meanwhile = [this]() -> Task<void> {
    ProjectConfig two;
    two.name = "two";
    two.hostId = "local";
    two.path = "/w/two//";
    // This happens after the scan got its list of existing projects. The import has to compare
    // with the projects again once the sheet is answered, and in canonical form, or "/w/two" would
    // be added beside "/w/two//".
    co_await database().upsertProject(std::move(two), "local", false);
  };
  sheet->answer = [](const RecentProjectsSheetModel& model) {
    return RecentProjectsSheetResult{RecentProjectsSheetOutcome::import, model.pathsToImport()};
  };
  importNow(false);
  ASSERT_EQ(sheet->shown.size(), 1u);
  EXPECT_EQ(bar(), "Added 1 project.");
  // The row added meanwhile keeps its own spelling; the import neither rewrites nor doubles it.
  const std::vector<std::string> expected{"/w/one", "/w/two//"};
  EXPECT_TRUE(runUntil([&] { return localPaths() == expected; }));
  EXPECT_EQ(byHand, 0);
}

TEST_F(RecentProjectsImportTest, choose_folder_goes_on_to_adding_by_hand_and_later_does_nothing) {
  found = {candidate("/w/one", CandidateTier::a)};
  sheet->answer = [](const auto&) { return RecentProjectsSheetResult{RecentProjectsSheetOutcome::chooseFolder, {}}; };
  importNow(false);
  EXPECT_EQ(byHand, 1);
  // The counter staying at 1 shows that the second import did not open adding by hand.
  sheet->answer = [](const auto&) { return RecentProjectsSheetResult{}; };
  importNow(false);
  EXPECT_EQ(byHand, 1);
  EXPECT_TRUE(localPaths().empty());
  EXPECT_EQ(bar(), "");
}

}  // namespace
}  // namespace vessa
