// The start-up steps that repair the schema and run the once-only data moves,
// and the schema checks they share with the versioned upgrade.
#include <regex>

#include "core/base/log.h"
#include "database/app_database.h"

namespace vessa {
namespace {

// The tables a statement changes, for the watches that read them.
std::vector<std::string> touching(std::string table) { return {std::move(table)}; }

// Names reach SQL text only through table descriptors; this keeps a
// malformed schema entry from becoming SQL.
void requirePlainName(const std::string& name) {
  // Built once, on the first call, and reused after that. The first character class needs one
  // letter or underscore, so an empty name is refused too: "app_releases" and "_x1" pass, while
  // "Devices", "1st" and "a b" do not.
  static const std::regex plain("^[a-z_][a-z0-9_]*$");
  // Throwing here stops the caller before any SQL is built; addColumnIfMissing makes this check
  // ahead of its first query.
  if (!std::regex_match(name, plain)) throw ArgumentError("not a plain SQL name: " + name);
}

// Runs the statements one after another; the first that throws ends the run and the rest are not
// tried. Both parameters are references held across suspensions, so the list must outlive the
// task, as the namespace-level lists passed here do.
Task<void> runAll(SqlStore& store, const std::vector<std::string>& statements) {
  for (const auto& statement : statements) co_await store.customStatement(statement);
}

// What the self-heal step makes sure of, in order: a table name alone
// creates the table; with a column, adds it (creating the table if missing).
struct Repair {
  // Must be a name the schema knows, since repair() resolves it through schemaTable, which throws
  // on any other.
  const char* table;
  const char* column;
};
// These go first so that both telemetry tables exist before the telemetry steps of selfHealSchema
// add columns to them.
const Repair kSelfHealBeforeTelemetry[] = {
    {"devices", "data_route"},
    {"devices", "data_route_min_build"},
    {"connection_telemetry_choices", nullptr},
    {"connection_telemetry_reports", nullptr},
};
// Many entries may name one table at little cost. If device_preferences is missing, its first
// entry creates it from the current descriptor with all its columns, and the later entries then
// find their column present and change nothing.
const Repair kSelfHealAfterTelemetry[] = {
    {"device_preferences", "connection_telemetry_prompt_state_json"},
    {"browser_navigation_states", "local_host_id"},
    {"device_preferences", "last_web_host_id"},
    {"account_starred_sessions", "done"},
    {"account_starred_sessions", "hidden"},
    {"ideas", "pinned_at"},
    {"account_starred_sessions", "list_role"},
    {"device_preferences", "narrow_swipe_hint_dismissals"},
    {"device_preferences", "screen_access_defaults_json"},
    {"device_preferences", "update_dismissed_build"},
    {"device_preferences", "release_line_beta"},
    {"device_preferences", "release_notes_show_all"},
    {"device_preferences", "notification_prompt_shown"},
    {"client_event_queue", nullptr},
    {"devices", "app_build"},
    {"device_preferences", "flow_id"},
    {"device_preferences", "host_ready_reported_at"},
    {"device_preferences", "notification_reprompted"},
    {"device_preferences", "chat_brief_reply_lines"},
    {"device_preferences", "pending_add_projects"},
    {"device_preferences", "chat_brief_view"},
    {"device_preferences", "chat_brief_scroll_hints"},
    {"device_preferences", "chat_brief_reply_height"},
    {"device_preferences", "ideas_collapsed"},
    {"device_preferences", "ui_scale_mode"},
    {"device_preferences", "nav_rail_width"},
    {"device_preferences", "browser_host_route_mode"},
    {"device_preferences", "back_to_session_hints"},
    {"device_preferences", "quote_include_source_path"},
    {"device_preferences", "list_focus"},
    {"device_preferences", "razu_right_width_before_focus"},
    {"device_preferences", "detail_focus"},
    {"device_preferences", "razu_left_width_before_focus"},
    {"device_preferences", "composer_folders_expanded"},
    {"navigation_project_states", "local_pinned_expanded"},
    {"devices", "screen_access_default"},
    {"devices", "reachable_endpoints"},
    {"projects", "sealed_meta"},
    {"projects", "sealed_key_version"},
};

// IF NOT EXISTS lets these run again on a file that has them. SQLite compares only the index name,
// so a changed column list under an old name does not reach files that already have that index; it
// needs a new name or a drop first.
const std::vector<std::string> kDraftsStarsIndexes = {
    "CREATE INDEX IF NOT EXISTS account_composer_drafts_pending ON account_composer_drafts "
    "(profile_id, local_pending_sync, updated_at, machine_id, draft_key)",
    "CREATE INDEX IF NOT EXISTS account_starred_sessions_host_pending ON account_starred_sessions "
    "(profile_id, host_id, project_id, local_pending_sync)",
    "CREATE INDEX IF NOT EXISTS account_starred_sessions_cloud_pending ON account_starred_sessions "
    "(profile_id, local_pending_cloud_sync)",
};
// The equality columns stand before the descending time in the first index, so the sessions of one
// host and project can be read newest first without a sort. The second leads with the time and so
// orders projects across hosts.
const std::vector<std::string> kCatalogIndexes = {
    "CREATE INDEX IF NOT EXISTS host_session_catalogs_project_sort ON host_session_catalogs "
    "(host_id, project_path, activity_sort_ms DESC, agent, session_id)",
    "CREATE INDEX IF NOT EXISTS host_project_activities_sort ON host_project_activities "
    "(last_activity_ms DESC, host_id, project_path)",
};
const std::vector<std::string> kIdeaIndexes = {
    "CREATE INDEX IF NOT EXISTS ideas_project_live ON ideas (user_id, project_id, deleted_at, created_at DESC, id)",
    "CREATE INDEX IF NOT EXISTS ideas_pending ON ideas (user_id, local_pending_sync, updated_at, id)",
};
// Each name is looked up in the account_composer_drafts descriptor, so a column renamed in the
// schema has to be renamed here as well.
const char* const kComposerDraftCasColumns[] = {
    "local_candidate_text", "local_candidate_version", "local_base_text",         "local_base_version",
    "local_conflict",       "local_mutation_id",       "local_mutation_revision",
};

}  // namespace

// Finds a descriptor by exact, case-sensitive name. Callers turn names into descriptors here, so a
// misspelt name fails before any statement is sent.
const TableDescriptor& AppDatabase::schemaTable(std::string_view name) const {
  for (const auto* table : allSchemaEntities()) {
    if (table->entityName() == name) return *table;
  }
  throw ArgumentError("no table " + std::string(name) + " in the schema");
}

// Takes the name by value so that the coroutine owns it across the suspension. Only real tables
// count: an index or view of that name gives false.
Task<bool> AppDatabase::hasTable(std::string table) {
  std::vector<SqlValue> name = {SqlValue(std::move(table))};
  auto rows = co_await store_->customSelect("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?",
                                            std::move(name));
  co_return !rows.empty();
}

Task<bool> AppDatabase::hasColumn(std::string table, std::string column) {
  std::vector<SqlValue> names = {SqlValue(std::move(table)), SqlValue(std::move(column))};
  auto rows = co_await store_->customSelect("SELECT 1 FROM pragma_table_info(?) WHERE name = ?", std::move(names));
  co_return !rows.empty();
}

// Brings one column into being whatever state the file is in: it creates a missing table, leaves
// an existing column alone, and otherwise adds the column or rebuilds the table. Since it looks
// before it acts, it can run at each start and again from a versioned step.
Task<void> AppDatabase::addColumnIfMissing(const TableDescriptor& table, const ColumnDescriptor& column) {
  requirePlainName(table.entityName());
  requirePlainName(column.name);
  const bool tableExists = co_await hasTable(table.entityName());
  if (!tableExists) {
    // The table is created from the full descriptor, which already includes this column, so
    // nothing is left to add.
    co_await store_->createTable(table);
    co_return;
  }
  const bool columnExists = co_await hasColumn(table.entityName(), column.name);
  if (columnExists) co_return;
  // SQLite adds no NOT NULL column without a default, not even to an empty table.
  if (!column.nullable && !column.defaultValue && !column.autoIncrement) {
    // The rebuild copies the old rows into a new table and gives each one its own random text in
    // this column.
    co_await rebuildWithNewKeyColumn(table, column);
    co_return;
  }
  // What reaches this point is nullable, has a default or is auto-incrementing; for the first two,
  // existing rows simply read as NULL or the default.
  co_await store_->addColumn(table, column);
}

// The names are views, so their text must stay alive until the task ends; the callers here pass
// literals and constants. An unknown table or column throws before the database is touched.
Task<void> AppDatabase::addColumnNamed(std::string_view tableName, std::string_view columnName) {
  const auto& table = schemaTable(tableName);
  const auto* column = table.column(columnName);
  if (column == nullptr) throw ArgumentError("no column " + std::string(columnName) + " in " + table.entityName());
  co_await addColumnIfMissing(table, *column);
}

Task<void> AppDatabase::createTableNamed(std::string_view table) { co_await store_->createTable(schemaTable(table)); }

// Applies what the schema marks with one version: new tables first, then new columns of older
// tables. Creation uses the current descriptor, so a table marked 88 with a column marked 90 gets
// that column at step 88 already, and step 90 finds it there.
Task<void> AppDatabase::addSchemaOfVersion(int version) {
  for (const auto* table : allSchemaEntities()) {
    if (table->since() == version) co_await store_->createTable(*table);
  }
  for (const auto* table : allSchemaEntities()) {
    for (const auto& column : table->columns()) {
      // Columns as old as their table are skipped, because the pass above has just created them
      // with it.
      if (column.since == version && table->since() != version) co_await addColumnIfMissing(*table, column);
    }
  }
}

// Adds everything marked 88, in whichever table, so a new mark of 88 in the schema takes effect
// here too. The next two work the same way for 90 and 96.
Task<void> AppDatabase::ensureConnectionTelemetryIpColumns() { co_await addSchemaOfVersion(88); }
Task<void> AppDatabase::ensureConnectionTelemetryForwardColumns() { co_await addSchemaOfVersion(90); }
Task<void> AppDatabase::ensureConnectionTelemetryDetails() { co_await addSchemaOfVersion(96); }

// Prepares what migrateAccountScopedMirrorV1 reads and writes, so it has to run first: the flag
// table for its once-only check, account_projects for the links and projects.user_id for the
// owner.
Task<void> AppDatabase::ensureAccountScopedMirrorSchema() {
  co_await createTableNamed("account_projects");
  co_await createTableNamed("local_schema_flags");
  co_await addColumnNamed("projects", "user_id");
  co_await store_->customStatement(
      "CREATE INDEX IF NOT EXISTS account_projects_project_id ON account_projects (project_id)");
}

// The columns come before the update, which writes two of them. Step 73 calls this directly; step
// 61 and the self-heal reach it through ensureAccountScopedDraftsStarsSchema.
Task<void> AppDatabase::ensureComposerDraftCasColumns() {
  for (const char* column : kComposerDraftCasColumns) co_await addColumnNamed("account_composer_drafts", column);
  // A draft with nothing pending takes its own text and version as the base: text "hi" at version
  // 4 gets base "hi" and 4. A pending draft keeps its NULL base, as its text may hold unsent
  // edits. Rows that have a base are skipped, so a repeat does not overwrite it.
  co_await store_->customStatement(
      "UPDATE account_composer_drafts SET local_base_text = text, local_base_version = version "
      "WHERE local_pending_sync = 0 AND local_base_text IS NULL",
      {}, touching("account_composer_drafts"));
}

// The indexes come last because CREATE INDEX fails if its table or one of its columns is missing.
Task<void> AppDatabase::ensureAccountScopedDraftsStarsSchema() {
  co_await createTableNamed("account_composer_drafts");
  co_await ensureComposerDraftCasColumns();
  co_await createTableNamed("account_starred_sessions");
  co_await runAll(*store_, kDraftsStarsIndexes);
}

// The table is spelled out here instead of being taken from a descriptor. With IF NOT EXISTS, a
// change to this text reaches only files that have no app_releases table yet.
Task<void> AppDatabase::ensureAppReleasesTable() {
  co_await store_->customStatement(
      "CREATE TABLE IF NOT EXISTS \"app_releases\" (\"id\" TEXT NOT NULL, \"platform\" TEXT NOT NULL, "
      "\"channel\" TEXT NOT NULL, \"version\" TEXT NOT NULL, \"build_number\" INTEGER NOT NULL, "
      "\"min_supported_build\" INTEGER NULL, \"release_notes\" TEXT NULL, \"release_url\" TEXT NOT NULL, "
      "\"macos_ed_signature\" TEXT NULL, \"published_at\" TEXT NOT NULL, \"updated_at\" TEXT NOT NULL, "
      "PRIMARY KEY (\"id\"))");
}

Task<void> AppDatabase::repair(const char* table, const char* column) {
  if (column == nullptr) {
    co_await createTableNamed(table);
  } else {
    co_await addColumnNamed(table, column);
  }
}

// Runs the repairs in a fixed order and stops at the first failure. Earlier repairs are not undone
// here; the next run passes over what is already in place and continues with the rest.
Task<void> AppDatabase::selfHealSchema() {
  try {
    for (const auto& action : kSelfHealBeforeTelemetry) co_await repair(action.table, action.column);
    co_await ensureConnectionTelemetryIpColumns();
    co_await ensureConnectionTelemetryForwardColumns();
    co_await ensureConnectionTelemetryDetails();
    for (const auto& action : kSelfHealAfterTelemetry) co_await repair(action.table, action.column);
    co_await ensureAccountScopedMirrorSchema();
    co_await ensureAccountScopedDraftsStarsSchema();
  } catch (...) {
    logLine("AppDatabase self-heal failed: " + describeError(std::current_exception()));
    // Rethrows the same exception after logging it, so the caller learns that the schema could not
    // be repaired.
    throw;
  }
}

Task<void> AppDatabase::ensureCatalogIndexes() { co_await runAll(*store_, kCatalogIndexes); }

Task<void> AppDatabase::ensureIdeaIndexes() { co_await runAll(*store_, kIdeaIndexes); }

// Needs the account-scoped form of pinned_links: before migratePinnedLinksV49 has run, an old
// table has no user_id column and the statement would fail.
Task<void> AppDatabase::ensurePinnedLinkIndexes() {
  co_await store_->customStatement(
      "CREATE INDEX IF NOT EXISTS pinned_links_pending ON pinned_links (user_id, local_pending_sync, updated_at, id)");
}

// The row's presence is the flag; no value is read. The query throws if local_schema_flags does
// not exist yet, so ensureAccountScopedMirrorSchema comes before the first check.
Task<bool> AppDatabase::hasSchemaFlag(std::string key) {
  std::vector<SqlValue> params = {SqlValue(std::move(key))};
  auto rows = co_await store_->customSelect("SELECT 1 FROM local_schema_flags WHERE key = ?", std::move(params));
  co_return !rows.empty();
}

Task<void> AppDatabase::setSchemaFlag(std::string key) {
  // Setting a flag that is already set is ignored instead of failing on the key.
  co_await store_->insert(localSchemaFlags(), LocalSchemaFlagsCompanion::insert(std::move(key)),
                          InsertMode::insertOrIgnore);
}

// Names an owner for old rows only when there is no doubt. Two rows are enough to tell one account
// from several: zero or two found give none, exactly one gives its id. The 'local' profile does
// not count.
Task<std::optional<std::string>> AppDatabase::onlySignedInProfile() {
  auto rows = co_await store_->customSelect("SELECT id FROM profiles WHERE id != 'local' LIMIT 2");
  if (rows.size() != 1) co_return std::nullopt;
  co_return column_codec::readText(rows.front().at("id"));
}

// Removes the dataset's cursors of every profile, not just the current one.
Task<void> AppDatabase::deleteDownlinkCursors(std::string dataset) {
  Query where;
  where.where = "dataset = ?";
  where.params = {SqlValue(std::move(dataset))};
  co_await store_->deleteWhere(downlinkCursors(), std::move(where));
}

// Gives rows from before account scoping an owner, once per file. The moves, the cursor deletion
// and the flag share a transaction, so a failure leaves the flag unset and a later run starts
// again from the beginning.
Task<void> AppDatabase::migrateAccountScopedMirrorV1() {
  const bool done = co_await hasSchemaFlag("account_scoped_mirror_v1");
  if (done) co_return;
  auto body = [this]() -> Task<void> {
    // Without a single clear owner the rows stay as they are, but the cursors are still deleted
    // and the flag still set, so a later sign-in does not bring this move back.
    if (auto profile = co_await onlySignedInProfile()) {
      std::vector<SqlValue> owner = {SqlValue(*profile)};
      co_await store_->customStatement(
          "UPDATE projects SET user_id = ? WHERE user_id IS NULL AND deleted_at IS NULL", owner, touching("projects"));
      // Links already present are kept; the other projects not marked deleted get one. The owner
      // list is used twice, so it is passed without a move.
      co_await store_->customStatement(
          "INSERT OR IGNORE INTO account_projects (profile_id, project_id) SELECT ?, id FROM projects "
          "WHERE deleted_at IS NULL",
          owner, touching("account_projects"));
    }
    co_await deleteDownlinkCursors("projects");
    co_await setSchemaFlag("account_scoped_mirror_v1");
  };
  co_await store_->transaction(std::move(body));
}

// Follows the pattern of migrateAccountScopedMirrorV1. The older tables are only read and keep
// their rows.
Task<void> AppDatabase::migrateAccountScopedDraftsStarsV1() {
  const bool done = co_await hasSchemaFlag("account_scoped_drafts_stars_v1");
  if (done) co_return;
  auto body = [this]() -> Task<void> {
    if (auto profile = co_await onlySignedInProfile()) {
      std::vector<SqlValue> owner = {SqlValue(*profile)};
      // Pending marks and revisions are copied unchanged, so unsent edits remain pending. The
      // local_base columns are not copied; a later ensureComposerDraftCasColumns, as in step 73,
      // fills them for drafts with nothing pending.
      co_await store_->customStatement(
          "INSERT OR IGNORE INTO account_composer_drafts (profile_id, machine_id, draft_key, text, updated_at, "
          "content_sealed, sealed_key_version, version, origin_installation_id, local_pending_sync, local_revision, "
          "local_synced_revision) SELECT ?, machine_id, draft_key, text, updated_at, content_sealed, "
          "sealed_key_version, version, origin_installation_id, local_pending_sync, local_revision, "
          "local_synced_revision FROM composer_drafts",
          owner, touching("account_composer_drafts"));
      // The list_role column is not among those copied, so the new rows take its default;
      // backfillSessionListRoleV1 later derives it from starred.
      co_await store_->customStatement(
          "INSERT OR IGNORE INTO account_starred_sessions (profile_id, project_id, session_kind, session_id, host_id, "
          "agent, project_path, title, starred, starred_at, local_pending_sync, local_pending_cloud_sync) "
          "SELECT ?, project_id, session_kind, session_id, host_id, agent, project_path, title, starred, starred_at, "
          "local_pending_sync, local_pending_cloud_sync FROM starred_sessions",
          owner, touching("account_starred_sessions"));
    }
    co_await deleteDownlinkCursors("drafts");
    co_await deleteDownlinkCursors("starredSessions");
    co_await setSchemaFlag("account_scoped_drafts_stars_v1");
  };
  co_await store_->transaction(std::move(body));
}

// Needs no flag, because the condition makes a repeat harmless: a starred row with role 'none'
// becomes 'starred', while unstarred rows and rows with another role stay as they are.
Task<void> AppDatabase::backfillSessionListRoleV1() {
  const bool hasListRole = co_await hasColumn("account_starred_sessions", "list_role");
  if (!hasListRole) co_return;
  co_await store_->customStatement(
      "UPDATE account_starred_sessions SET list_role = 'starred' WHERE starred AND list_role = 'none'", {}, touching("account_starred_sessions"));
}

// The deletion and the flag must land together: a flag stored without the deletion would keep the
// cursors from ever being cleared by this step.
Task<void> AppDatabase::resyncSessionListRolesV1() {
  const bool done = co_await hasSchemaFlag("resync_session_list_roles_v1");
  if (done) co_return;
  auto body = [this]() -> Task<void> {
    co_await deleteDownlinkCursors("starredSessions");
    co_await setSchemaFlag("resync_session_list_roles_v1");
  };
  co_await store_->transaction(std::move(body));
}

}  // namespace vessa
