/*
 * Runs the catalog keeper, the hydration and the sealed backfill against a real database and a
 * home directory of the test's own, then checks the files left under .vessalink and the flags and
 * fields left in the project rows. Keeper tests store their rows before the keeper starts and then
 * wait for the file to reach an exact text. The other two tests run a function to its end and read
 * the rows directly.
 */
#include "services/projects/host_project_catalog.h"

#include <gtest/gtest.h>

#include "core/text/json.h"
#include "database/row_queries.h"
#include "projects_database_fixture.h"

namespace vessa {
namespace {

namespace fs = std::filesystem;

class HostProjectCatalogTest : public test::ProjectsDatabaseTest {
 protected:
  void TearDown() override {
    // The keeper shares database_, so it has to stop before the base class closes it. Tests that
    // never start a keeper leave the pointer null.
    if (keeper_) keeper_->stop();
    test::ProjectsDatabaseTest::TearDown();
  }
  void startKeeper() {
    keeper_ = std::make_shared<HostProjectCatalogKeeper>(database_, home_, SemanticKeyFile(home_.string()));
    run(keeper_->start());
  }
  std::string catalogOf(const std::vector<Project>& live) {
    Json expected = Json::array();
    // The comparison is on serialized text, so the projects must be passed in the order in which
    // the keeper writes them.
    for (const auto& project : live) expected.push_back({{"id", project.id}, {"name", project.name}, {"path", project.path}});
    return toJsonText(expected);
  }
  bool catalogBecomes(const std::string& expected) {
    // While the file is missing, fileText gives nullopt, which equals no string, so the wait
    // simply goes on.
    return runUntil([&] { return fileText(vessalink() / "catalog.json") == expected; }, minutes(1));
  }
  void writeCatalog(const std::string& text) {
    fs::create_directories(vessalink());
    std::ofstream(vessalink() / "catalog.json") << text;
  }

  std::shared_ptr<HostProjectCatalogKeeper> keeper_;
};

TEST_F(HostProjectCatalogTest, the_file_follows_the_live_local_projects_privately) {
  const auto app = storeLocal("App", "/w/app");
  const auto lib = storeLocal("Lib", "/w/lib");
  startKeeper();
  ASSERT_TRUE(catalogBecomes(catalogOf({app, lib})));
  EXPECT_EQ(modeOf(vessalink() / "catalog.json"), 0600u);
  EXPECT_EQ(modeOf(vessalink()), 0700u);

  run(database_->softDeleteProject(app.id));
  EXPECT_TRUE(catalogBecomes(catalogOf({lib}))) << "a deleted project leaves the file";
}

TEST_F(HostProjectCatalogTest, a_symbolic_link_in_its_place_is_replaced_and_its_target_left_alone) {
  // The target is itself a valid catalog, so following the link would show: x would turn up in the
  // result or this text would change.
  const fs::path elsewhere = directory_ / "elsewhere.json";
  std::ofstream(elsewhere) << R"([{"id":"x","name":"X","path":"/x"}])";
  fs::create_directories(vessalink());
  fs::create_symlink(elsewhere, vessalink() / "catalog.json");
  const auto app = storeLocal("App", "/w/app");

  startKeeper();
  ASSERT_TRUE(catalogBecomes(catalogOf({app}))) << "a linked catalog reads as empty";
  // Reading a file follows links, so the matching text above does not yet show that the link
  // itself is gone.
  EXPECT_FALSE(fs::is_symlink(vessalink() / "catalog.json"));
  EXPECT_EQ(fileText(elsewhere), R"([{"id":"x","name":"X","path":"/x"}])");
}

TEST_F(HostProjectCatalogTest, hydration_fills_only_rows_without_name_and_path_and_makes_them_local_again) {
  // As the account download stores projects whose sealed meta it could not open.
  for (const char* id : {"locked", "named"}) {
    ProjectsCompanion extra;
    extra.userId = std::optional<std::string>("user-1");
    extra.localPendingSync = false;
    run(database_->store().insert(database_->projects(),
                                  ProjectsCompanion::insert(id, "installation-1", id == std::string("named") ? "Kept" : "",
                                                            "", utcNow(), utcNow(), extra)));
  }
  // The three entries meet three states: "locked" has neither name nor path and is filled, "named"
  // has a name and is left alone although its path is empty, and "unknown" has no row and must not
  // get one.
  writeCatalog(R"([{"id":"locked","name":"App","path":"/w/app"},{"id":"named","name":"Other","path":"/w/other"},)"
               R"({"id":"unknown","name":"U","path":"/u"}])");

  run(hydrateProjectsFromCatalog(database_, home_));

  const auto locked = row("locked");
  EXPECT_EQ(locked.machineId, "local");
  EXPECT_EQ(locked.name, "App");
  EXPECT_EQ(locked.path, "/w/app");
  EXPECT_TRUE(locked.localPendingSync);
  const auto named = row("named");
  EXPECT_EQ(named.machineId, "installation-1");
  EXPECT_EQ(named.name, "Kept");
  EXPECT_FALSE(named.localPendingSync);
  EXPECT_FALSE(run(database_->projectRowUnscoped("unknown")).has_value());
}

TEST_F(HostProjectCatalogTest, the_backfill_marks_local_projects_once_and_waits_for_a_live_one) {
  const fs::path marker = vessalink() / ".sealed-backfill-v1";
  run(backfillSealedProjects(database_, home_));
  EXPECT_FALSE(fs::exists(marker)) << "no live local project: checked again at the next start";

  const auto app = storeLocal("App", "/w/app");
  // With the flag cleared first, a set flag after the next call can only come from the backfill.
  clearPending(app.id);
  run(backfillSealedProjects(database_, home_));
  EXPECT_TRUE(row(app.id).localPendingSync);
  EXPECT_EQ(row(app.id).version, app.version) << "no version bump";
  EXPECT_EQ(fileText(marker), "1");
  EXPECT_EQ(modeOf(marker), 0600u);

  // The marker now exists, so the flag must stay cleared although the same live project is there.
  clearPending(app.id);
  run(backfillSealedProjects(database_, home_));
  EXPECT_FALSE(row(app.id).localPendingSync) << "once per computer";
}

}  // namespace
}  // namespace vessa
