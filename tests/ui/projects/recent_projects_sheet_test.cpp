/*
 * Runs the recent projects import inside the whole app shell, with the folder scan replaced by a
 * fixed list of candidates. A test opens the shell through `openWith`, which waits for a host and
 * then raises the import request, and from there works the sheet by its visible buttons. The
 * import button's label carries the number of selected folders, so waiting for a label is how a
 * test learns that a press on a row has taken effect. The result is checked at two places: the
 * snack bar's message and the list of projects.
 */
#include "ui/projects/recent_projects_sheet.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "state/hosts/hosts_provider.h"
#include "state/kit/overlays/snack_bars.h"
#include "state/projects/projects_provider.h"
#include "state/projects/recent_project_scanner_provider.h"
#include "state/projects/recent_projects_import.h"
#include "ui/frame/app_shell_fixture.h"
#include "ui/kit/overlays/overlay_panel_lookup.h"

namespace vessa {
namespace {

// Time, count and the two names are the same for all candidates here, so a test can tell them
// apart by path and tier alone.
RecentProjectCandidate candidate(std::string path, CandidateTier tier) {
  return RecentProjectCandidate{std::move(path), Instant::fromSecondsSinceEpoch(1'767'225'000, true), 2, {"claude", "codex"},
                                tier};
}

// Searches breadth first and does not look inside a row once it is found. A null widget yields an
// empty list. The buttons stay owned by the widget tree, so fetch them again after a press that
// may rebuild the sheet.
std::vector<Gtk::Button*> candidateRows(Gtk::Widget* widget) {
  std::vector<Gtk::Button*> rows;
  std::vector<Gtk::Widget*> pending{widget};
  while (!pending.empty()) {
    auto* next = pending.front();
    pending.erase(pending.begin());
    if (next == nullptr) continue;
    if (auto* button = dynamic_cast<Gtk::Button*>(next); button && button->get_name() == "recent-project-row") {
      rows.push_back(button);
      continue;
    }
    if (auto* container = dynamic_cast<Gtk::Container*>(next)) {
      for (auto* child : container->get_children()) pending.push_back(child);
    }
  }
  return rows;
}

class RecentProjectsSheetTest : public test::AppShellTest {
 protected:
  void openWith(std::vector<RecentProjectCandidate> found) {
    // The scanner's lambda keeps its own copy of the list, because a scan runs after this argument
    // may be gone.
    open(true, 1280,
         {recentProjectScannerProvider.overrideWithValue(std::make_shared<const RecentProjectScanner>(
             [found](std::set<std::string>) -> Task<std::vector<RecentProjectCandidate>> { co_return found; }))});
    // The request is raised once a host is listed. If that times out, the assertion leaves this
    // helper but not the test that called it.
    ASSERT_TRUE(runUntil([&] {
      const auto* hosts = container_->read(hostsProvider).valueOrNull();
      return hosts != nullptr && !hosts->empty();
    }));
    container_->read(recentProjectsImportRequestProvider.notifier())->request();
  }
  ui::AppActionButton* action(const std::string& label) { return test::overlayAction(root_->overlay(), label); }
  std::string bar() {
    const auto& current = container_->read(snackBarSlotProvider)->current();
    return current ? current->message : std::string();
  }
};

TEST_F(RecentProjectsSheetTest, strong_folders_come_preselected_and_importing_two_adds_them) {
  openWith({candidate("/srv/work/alpha", CandidateTier::a), candidate("/srv/work/beta", CandidateTier::a),
            candidate("/srv/work/gamma", CandidateTier::b), candidate("/srv/work/weak", CandidateTier::c)});
  // Four candidates give "2": both of tier a are selected from the start, the one of tier b waits
  // behind "More found (1)", and the one of tier c is not counted in either label.
  ASSERT_TRUE(pumpUntil([&] { return action("Import 2 projects") != nullptr; }, std::chrono::seconds(10)));
  auto* panel = root_->overlay().topPanel();
  EXPECT_TRUE(test::showsLabel(panel, "Add recent projects"));
  EXPECT_NE(action("More found (1)"), nullptr);
  EXPECT_TRUE(test::showsLabel(panel, "/srv/work/alpha"));
  EXPECT_FALSE(test::showsLabel(panel, "/srv/work/gamma")) << "further folders start collapsed";
  EXPECT_FALSE(test::showsLabel(panel, "/srv/work/weak"));
  EXPECT_TRUE(action("Later") != nullptr || test::showsLabel(panel, "Later"));
  EXPECT_NE(action("Choose folder…"), nullptr);

  auto rows = candidateRows(panel);
  ASSERT_EQ(rows.size(), 2u);
  // A press toggles the row: 2 selected folders become 1, and the label turns singular. The second
  // press below brings it back to 2.
  rows[0]->clicked();
  ASSERT_TRUE(pumpUntil([&] { return action("Import 1 project") != nullptr; }));
  rows = candidateRows(root_->overlay().topPanel());
  rows[0]->clicked();
  ASSERT_TRUE(pumpUntil([&] { return action("Import 2 projects") != nullptr; }));
  EXPECT_TRUE(action("Import 2 projects")->get_sensitive());

  action("Import 2 projects")->clicked();
  ASSERT_TRUE(pumpUntil([&] { return bar() == "Added 2 projects."; }, std::chrono::seconds(10)));
  // Reads the provider anew on each call, so it can be polled. The path prefix keeps other
  // projects out of the comparison.
  const auto added = [&] {
    std::set<std::string> found;
    for (const auto& project : *container_->read(projectsProvider).valueOrNull()) {
      if (project.path.starts_with("/srv/work/")) found.insert(project.name + " " + project.path);
    }
    return found;
  };
  // The list follows the stored rows a moment after the bar.
  const std::set<std::string> both{"alpha /srv/work/alpha", "beta /srv/work/beta"};
  EXPECT_TRUE(pumpUntil([&] { return added() == both; })) << added().size() << " listed";
}

TEST_F(RecentProjectsSheetTest, deselecting_every_folder_disables_the_import) {
  openWith({candidate("/srv/work/alpha", CandidateTier::a)});
  ASSERT_TRUE(pumpUntil([&] { return action("Import 1 project") != nullptr; }, std::chrono::seconds(10)));
  candidateRows(root_->overlay().topPanel())[0]->clicked();
  // With nothing selected the label drops its number instead of saying 0, and the button stays in
  // place but insensitive.
  ASSERT_TRUE(pumpUntil([&] { return action("Import projects") != nullptr; }));
  EXPECT_FALSE(action("Import projects")->get_sensitive());
  root_->overlay().closeAll();
}

}  // namespace
}  // namespace vessa
