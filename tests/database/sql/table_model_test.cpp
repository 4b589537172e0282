#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/base/errors.h"
#include "database/app_database_base.h"
#include "database/expected_schema.h"

namespace vessa {
namespace {

TEST(TableModelTest, every_table_creates_exactly_the_expected_statement_in_schema_order) {
  AppDatabaseBase database;
  auto expected = test::expectedCreateStatements();
  auto tables = database.allSchemaEntities();
  ASSERT_EQ(tables.size(), 33u);
  ASSERT_EQ(expected.size(), 33u) << "the expected schema files must name every table once";
  const std::vector<std::string> order = {
      "local_identity", "connection_telemetry_choices", "connection_telemetry_reports", "devices", "projects",
      "account_projects", "local_schema_flags", "profiles", "browser_navigation_states",
      "navigation_project_states", "composer_drafts", "account_composer_drafts", "ideas", "idea_sync_cursors",
      "downlink_cursors", "new_session_defaults", "starred_sessions", "account_starred_sessions", "pinned_paths",
      "host_project_activities", "host_session_catalogs", "host_session_runtimes", "host_catalog_sync_states",
      "host_catalog_project_pages", "host_tmux_sessions", "terminal_font_faces", "ssh_hosts", "pinned_links",
      "device_preferences", "client_event_queue", "virtual_display_preferences", "app_releases",
      "local_send_outbox"};
  for (std::size_t i = 0; i < tables.size(); ++i) {
    EXPECT_EQ(tables[i]->entityName(), order[i]) << "position " << i;
    EXPECT_EQ(tables[i]->createStatement(), expected[tables[i]->entityName()]);
  }
}

TEST(TableModelTest, insert_of_an_empty_companion_names_every_required_field) {
  AppDatabaseBase database;
  try {
    database.clientEventQueue().verify(ClientEventQueueCompanion{}.toColumns(), true,
                                       ClientEventQueueCompanion{}.toString());
    FAIL() << "an insert without required values must be refused";
  } catch (const InvalidDataError& error) {
    EXPECT_EQ(error.message(),
              "Sorry, ClientEventQueueCompanion(id: Value.absent(), name: Value.absent(), propsJson: "
              "Value.absent(), clientTs: Value.absent(), flowId: Value.absent()) cannot be used for that "
              "because: \n"
              "\u2022 name: This value was required, but isn't present\n"
              "\u2022 propsJson: This value was required, but isn't present\n"
              "\u2022 clientTs: This value was required, but isn't present\n"
              "\u2022 flowId: This value was required, but isn't present\n");
  }
}

TEST(TableModelTest, update_checks_only_present_slots_and_refuses_a_null_in_a_not_null_column) {
  AppDatabaseBase database;
  DevicesCompanion rename;
  rename.name = "laptop";
  EXPECT_TRUE(database.devices().validateIntegrity(rename, false).isValid());
  EXPECT_FALSE(database.devices().validateIntegrity(rename, true).isValid());

  IdeasCompanion clearTitle;
  clearTitle.title = std::nullopt;  // nullable: a present null writes NULL
  EXPECT_TRUE(database.ideas().validateIntegrity(clearTitle, false).isValid());

  auto result = database.devices().validateColumns({{"name", SqlValue{}}}, false);
  ASSERT_EQ(result.failures.size(), 1u);
  EXPECT_EQ(result.failures[0].first, "name");
  EXPECT_EQ(result.failures[0].second,
            "This column is not nullable and doesn't have a default value. Null fields thus can't be inserted.");
}

TEST(TableModelTest, required_insert_columns_follow_nullability_defaults_and_row_id_keys) {
  AppDatabaseBase database;
  auto required = [](const TableDescriptor& table) {
    std::vector<std::string> names;
    for (const auto& column : table.columns()) {
      if (table.isRequiredOnInsert(column)) names.push_back(column.field);
    }
    return names;
  };
  EXPECT_EQ(required(database.devices()),
            (std::vector<std::string>{"userId", "installationId", "name", "platform", "createdAt", "updatedAt"}));
  EXPECT_EQ(required(database.localIdentity()), (std::vector<std::string>{"installationId"}))
      << "a single integer key is the row id and never required";
  EXPECT_EQ(required(database.clientEventQueue()),
            (std::vector<std::string>{"name", "propsJson", "clientTs", "flowId"}));
}

TEST(TableModelTest, date_times_are_stored_as_whole_seconds_truncated_toward_zero) {
  struct Case {
    std::int64_t micros;
    std::int64_t stored;
  };
  const Case cases[] = {
      {1'999'000, 1},    // 1.999 s after the epoch
      {-1'999'000, -1},  // 1.999 s before
      {-1'000, 0},       // 1 ms before
      {-1, 0},           // 1 us before: rounds down to -1 ms, then truncates to 0 s
      {0, 0},
  };
  for (const auto& c : cases) {
    auto stored = column_codec::write(Instant::fromMicrosecondsSinceEpoch(c.micros, true));
    EXPECT_EQ(std::get<std::int64_t>(stored), c.stored) << c.micros;
  }
  auto noon = Instant::fromMillisecondsSinceEpoch(1'765'972'800'750, true);  // 10:00:00.750 UTC
  auto back = column_codec::readDateTime(column_codec::write(noon));
  EXPECT_EQ(back.millisecondsSinceEpoch(), 1'765'972'800'000);
  EXPECT_FALSE(back.isUtc()) << "read back as a local-time value";
}

TEST(TableModelTest, map_reads_stored_forms_and_prefixed_columns_only) {
  AppDatabaseBase database;
  ResultRow row{{"p.user_id", std::string("u1")},
                {"p.installation_id", std::string("i1")},
                {"p.name", std::string("laptop")},
                {"p.platform", std::string("linux")},
                {"p.can_host", std::int64_t(2)},
                {"p.data_route", std::string("legacy")},
                {"p.data_route_min_build", std::int64_t(261)},
                {"p.device_semantics_revision", std::int64_t(0)},
                {"p.reachable_endpoints", std::string("[]")},
                {"p.created_at", std::int64_t(100)},
                {"p.updated_at", std::int64_t(200)},
                {"screen_access_default", std::int64_t(1)}};
  auto device = database.devices().map(row, std::string("p"));
  EXPECT_EQ(device.userId, "u1");
  EXPECT_TRUE(device.canHost) << "any value but 0 reads as true";
  EXPECT_EQ(device.screenAccessDefault, std::nullopt) << "an unprefixed key is ignored";
  EXPECT_EQ(device.createdAt.secondsSinceEpoch(), 100);

  row.erase("p.name");
  EXPECT_THROW(database.devices().map(row, std::string("p")), InvalidDataError);
}

TEST(TableModelTest, row_records_compare_hash_and_print_by_every_field) {
  auto font = [](Blob bytes) {
    return TerminalFontFace{1, "Mono", 400, false, "mono.ttf", std::move(bytes),
                            Instant::fromSecondsSinceEpoch(10, false)};
  };
  EXPECT_EQ(font({1, 2, 3}), font({1, 2, 3})) << "blobs compare by content";
  EXPECT_EQ(font({1, 2, 3}).hash(), font({1, 2, 3}).hash());
  EXPECT_NE(font({1, 2, 3}), font({1, 2, 4}));
  EXPECT_EQ(font({7}).toJson()["bytes"].dump(), "[7]");
  EXPECT_EQ(font({7}).toJson()["createdAt"].get<std::int64_t>(), 10000) << "date-times as milliseconds";

  AppDatabaseBase database;
  ResultRow stored{{"id", std::int64_t(1)}, {"installation_id", std::string("abc")}};
  auto identity = database.localIdentity().map(stored);
  EXPECT_EQ(identity.toString(), "LocalIdentityData(id: 1, installationId: abc)");
  EXPECT_EQ(identity.toJson().dump(), R"({"id":1,"installationId":"abc"})");
  auto same = database.localIdentity().map(stored);
  EXPECT_EQ(identity, same);
  EXPECT_EQ(identity.hash(), same.hash());
  same.installationId = "abd";
  EXPECT_NE(identity, same);
}

TEST(TableModelTest, companion_prints_absent_and_present_slots_and_its_rowid) {
  auto companion = AccountProjectsCompanion::insert("local", "p1");
  EXPECT_EQ(companion.toString(),
            "AccountProjectsCompanion(profileId: Value(local), projectId: Value(p1), rowid: Value.absent())");
  EXPECT_EQ(companion.toColumns().size(), 2u);
}

TEST(TableModelTest, aliased_descriptor_is_a_different_table_reference) {
  AppDatabaseBase database;
  auto excluded = database.devices().createAlias("excluded");
  EXPECT_FALSE(excluded == database.devices());
  EXPECT_EQ(excluded.aliasedName(), "excluded");
  EXPECT_EQ(excluded.entityName(), "devices");
  EXPECT_EQ(excluded.userId().qualifiedName(), "\"excluded\".\"user_id\"");
}

}  // namespace
}  // namespace vessa
