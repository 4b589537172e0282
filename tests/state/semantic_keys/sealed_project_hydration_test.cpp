/*
 * Stores sealed projects of other machines in a real database, runs the hydration with a key
 * reader that counts its calls, and reads back the path of each row. An empty path marks a row
 * that was left alone. The hydration runs twice over the same rows, first narrowed to one machine
 * and then for all of them, so the counter is cleared in between.
 */
#include "state/semantic_keys/sealed_project_hydration.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/base/errors.h"
#include "core/text/json.h"
#include "database/app_database.h"
#include "domain/devices/semantic_key.h"
#include "support/loop_test.h"
#include "support/temp_dir.h"

namespace vessa {
namespace {

// Projects of other machines in a database file of their own, opened with
// keys the test hands out per machine.
class SealedProjectsTest : public test::LoopTest {
 protected:
  void SetUp() override {
    database_ = std::make_shared<AppDatabase>(directory_ / AppDatabase::fileName);
    await(database_->ready());
  }
  // The database has to be closed here: directory_ is declared after database_ and so is destroyed
  // before it, while the database file lies inside that directory.
  void TearDown() override { run(database_->close()); }

  std::shared_ptr<AppDatabase> database_;
  test::TempDir directory_;
};

TEST_F(SealedProjectsTest, each_machines_key_opens_its_rows_and_a_row_that_does_not_open_is_left_alone) {
  // Both keys carry version 1, so the row "another-key" can fail only by its key and not by its
  // version.
  const SemanticKey m1 = newSemanticKey(1);
  const SemanticKey m3 = newSemanticKey(1);
  const Json names{{"name", "api"}, {"path", "/srv/api"}};
  auto record = [](std::string id, std::string machine, Json sealed, std::int64_t version) {
    return Json{{"id", std::move(id)},
                {"machine_installation_id", std::move(machine)},
                {"version", 1},
                {"sealed_meta", std::move(sealed)},
                {"sealed_key_version", version}};
  };
  // Each failing record departs from "opens" in one respect. For example, "another-version" is
  // sealed with the right key but claims version 2, while the key of m1 has version 1. "opens-too"
  // shares its machine with the failing rows and shows that they cost it nothing.
  std::vector<Json> records = {
      record("opens", "m1", parseJson(sealJson(names, m1.key)), 1),
      record("another-version", "m1", parseJson(sealJson(names, m1.key)), 2),
      record("not-json", "m1", Json("{sealed"), 1),
      record("without-a-path", "m1", parseJson(sealJson(Json{{"name", "api"}}, m1.key)), 1),
      record("another-key", "m1", parseJson(sealJson(names, m3.key)), 1),
      record("no-key", "m2", parseJson(sealJson(names, m1.key)), 1),
      record("key-unreadable", "m3", parseJson(sealJson(names, m3.key)), 1),
      record("opens-too", "m1", parseJson(sealJson(Json{{"name", "web"}, {"path", "/srv/web"}}, m1.key)), 1),
  };
  run(database_->mergeCloudProjects("user-1", std::move(records), std::nullopt, "this-computer"));

  std::map<std::string, int> reads;
  // Counts before it answers, so a read that throws is counted too. The three outcomes are a key,
  // no key and an error. The lambda captures locals by reference and has to outlive the tasks it
  // returns, which holds because run() finishes each hydration first.
  SemanticKeyReader readKey = [&](std::string machine) -> Task<std::optional<std::string>> {
    ++reads[machine];
    if (machine == "m3") throw StateError("keyring locked");
    if (machine == "m1") co_return encodeSemanticKeyJson(m1);
    co_return std::nullopt;
  };
  // m2 has no key, so this call opens nothing and leaves all rows locked for the second one.
  run(hydrateLockedSealedProjects(database_, "user-1", readKey, "m2"));
  EXPECT_EQ(reads, (std::map<std::string, int>{{"m2", 1}})) << "only the machine asked for";
  reads.clear();
  run(hydrateLockedSealedProjects(database_, "user-1", readKey));

  std::map<std::string, std::string> opened;
  for (const char* id : {"opens", "another-version", "not-json", "without-a-path", "another-key", "no-key",
                         "key-unreadable", "opens-too"}) {
    opened[id] = run(database_->projectRow("user-1", id))->path;
  }
  EXPECT_EQ(opened, (std::map<std::string, std::string>{{"opens", "/srv/api"},
                                                        {"another-version", ""},
                                                        {"not-json", ""},
                                                        {"without-a-path", ""},
                                                        {"another-key", ""},
                                                        {"no-key", ""},
                                                        {"key-unreadable", ""},
                                                        {"opens-too", "/srv/web"}}));
  // Six of the eight rows belong to m1, yet its key is read once.
  EXPECT_EQ(reads["m1"], 1) << "one read per machine and call";
  EXPECT_EQ(reads["m2"], 1);
}

}  // namespace
}  // namespace vessa
