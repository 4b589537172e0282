// The versioned upgrade of older files. Plain table and column additions
// follow the `since` marks of the schema; the steps below add the data moves
// by hand, in the order the versions shipped.
#include <algorithm>
#include <cmath>
#include <set>

#include "core/text/json.h"
#include "core/text/uuid.h"
#include "database/app_database.h"

namespace vessa {
namespace {

// The tables a statement changes, for the watches that read them.
std::vector<std::string> touching(std::string table) { return {std::move(table)}; }

// Each version's step, in the order they run: a few shipped out of numeric
// order, and 42, 53, 71 and 89 have none.
constexpr int kUpgradeSteps[] = {
    16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 43, 44,
    45, 46, 47, 48, 49, 50, 51, 52, 54, 55, 56, 57, 58, 59, 60, 61, 62, 63, 64, 65, 66, 67, 68, 69, 70, 72, 73, 74,
    75, 76, 77, 78, 79, 80, 81, 82, 83, 84, 85, 87, 90, 91, 92, 93, 94, 96, 95, 97, 100, 99, 98, 88, 86,
};

// A stored number as a whole number; none for NULL and for text that is not
// a number, which old rows may hold.
std::optional<std::int64_t> wholeNumber(const SqlValue& value) {
  if (const auto* integer = std::get_if<std::int64_t>(&value)) return *integer;
  if (const auto* real = std::get_if<double>(&value)) {
    // The cast is undefined for NaN and infinities, so they give none. The fraction is cut toward
    // zero: 12.9 becomes 12 and -12.9 becomes -12.
    if (std::isfinite(*real)) return static_cast<std::int64_t>(std::trunc(*real));
    return std::nullopt;
  }
  if (std::holds_alternative<std::string>(value)) {
    try {
      // Only the error for unreadable text becomes none; any other exception passes through to the
      // caller.
      return column_codec::readInteger(value);
    } catch (const InvalidDataError&) {
      return std::nullopt;
    }
  }
  // NULL and blobs end here.
  return std::nullopt;
}

// Keeps an absent or unreadable number as NULL, where callers using value_or(0) turn it into zero.
SqlValue optionalNumber(const SqlValue& value) {
  auto number = wholeNumber(value);
  return number ? SqlValue(*number) : SqlValue();
}

}  // namespace

// Checks the schema's marks first, then runs each step above the file's version in list order, not
// numeric order. A file at 95 gets 96, 97, 100, 99 and 98; 88 and 86 come last in the list but are
// not above 95.
Task<void> AppDatabase::runUpgrade(int fromVersion, int) {
  std::set<int> stepped(std::begin(kUpgradeSteps), std::end(kUpgradeSteps));
  for (const auto* table : allSchemaEntities()) {
    // Marks up to 15 are exempt because the first step is 16. A table marked 89 would be refused,
    // since no step would create it. The check covers all marks, whatever version the file has,
    // and so fails before any step changes data.
    if (table->since() > 15 && !stepped.contains(table->since())) {
      throw StateError("the schema marks " + table->entityName() + " as arriving with " +
                       std::to_string(table->since()) + ", which has no upgrade step");
    }
    for (const auto& column : table->columns()) {
      // A mark without a step would leave older files without the column.
      if (column.since > 15 && !stepped.contains(column.since)) {
        throw StateError("the schema marks " + table->entityName() + "." + column.name + " as arriving with " +
                         std::to_string(column.since) + ", which has no upgrade step");
      }
    }
  }
  for (int version : kUpgradeSteps) {
    if (fromVersion < version) co_await runUpgradeStep(version);
  }
}

// One step has three parts: moves that must see the old shape, the additions marked with this
// version, then moves that write to the new shape. A new data move belongs in the first or second
// switch according to which shape it needs.
Task<void> AppDatabase::runUpgradeStep(int version) {
  switch (version) {
    // The rename has to come before the additions, because SQLite refuses to rename a column to a
    // name the table already has.
    case 17: co_await renameLegacyPinRank(); break;
    case 35:
      co_await migrateEarliestPinnedLinks();
      break;
    case 49: co_await migratePinnedLinksV49(); break;
    case 60:
      // The schema call creates the flag table that the migration queries first; the same order
      // holds for step 61.
      co_await ensureAccountScopedMirrorSchema();
      co_await migrateAccountScopedMirrorV1();
      break;
    case 61:
      co_await ensureAccountScopedDraftsStarsSchema();
      co_await migrateAccountScopedDraftsStarsV1();
      break;
    case 73: co_await ensureComposerDraftCasColumns(); break;
    case 90:
      co_await ensureConnectionTelemetryForwardColumns();
      // Brings in the additions marked 96 early; step 96 then finds those columns present.
      co_await ensureConnectionTelemetryDetails();
      break;
    case 91: co_await collapseDevicePreferencesRows(); break;
    default: break;
  }
  co_await addSchemaOfVersion(version);
  switch (version) {
    case 18:
      // Marks every stored star as pending, so it waits until this version's additions are in.
      co_await store_->customStatement("UPDATE starred_sessions SET local_pending_sync = 1", {}, touching("starred_sessions"));
      break;
    case 29: co_await copyIdeaSyncCursors(); break;
    case 33:
      co_await store_->customStatement("UPDATE starred_sessions SET local_pending_cloud_sync = 1", {}, touching("starred_sessions"));
      break;
    case 70: co_await deleteDownlinkCursors("projects"); break;
    default: break;
  }
}

// Only a table with url but without pinned_at_ms is converted this early. A missing table fails
// the first test and is left to later steps; a converted one has user_id, so step 49 returns
// without touching it.
Task<void> AppDatabase::migrateEarliestPinnedLinks() {
  const bool hasUrl = co_await hasColumn("pinned_links", "url");
  const bool hasPinnedAtMs = co_await hasColumn("pinned_links", "pinned_at_ms");
  if (hasUrl && !hasPinnedAtMs) co_await migratePinnedLinksV49();
}

Task<void> AppDatabase::renameLegacyPinRank() {
  const bool hasLegacyPinRank = co_await hasColumn("projects", "local_pin_rank");
  if (!hasLegacyPinRank) co_return;
  co_await store_->customStatement("ALTER TABLE projects RENAME COLUMN local_pin_rank TO pin_rank");
  // Only ranked projects are marked as changed: one at version 3 goes to 4 and becomes pending,
  // while projects without a rank keep both values. The early return above keeps a second run from
  // raising versions again.
  co_await store_->customStatement(
      "UPDATE projects SET local_pending_sync = 1, version = version + 1 WHERE pin_rank IS NOT NULL", {}, touching("projects"));
}

// Carries the idea cursors into the shared table in its format: seconds become ISO 8601 text, and
// the row id becomes a one-element JSON array, so abc is stored as ["abc"]. An unreadable time
// becomes 0, the epoch.
Task<void> AppDatabase::copyIdeaSyncCursors() {
  auto cursors = co_await store_->customSelect("SELECT user_id, updated_at, row_id FROM idea_sync_cursors");
  for (const auto& cursor : cursors) {
    const auto seconds = wholeNumber(cursor.at("updated_at")).value_or(0);
    Json key = Json::array();
    key.push_back(column_codec::readText(cursor.at("row_id")));
    std::vector<SqlValue> values = {cursor.at("user_id"),
                                    SqlValue(Instant::fromSecondsSinceEpoch(seconds, true).toIso8601()),
                                    SqlValue(toJsonText(key))};
    // A cursor the profile already has for ideas wins over the old one.
    co_await store_->customStatement(
        "INSERT OR IGNORE INTO downlink_cursors (profile_id, dataset, updated_at, row_id) VALUES (?, 'ideas', ?, ?)",
        std::move(values), touching("downlink_cursors"));
  }
}

// Brings any older form of pinned_links to the current one by reading all rows, setting the table
// aside, creating the new one and inserting the rows again. A missing table is just created.
Task<void> AppDatabase::migratePinnedLinksV49() {
  const auto& links = schemaTable("pinned_links");
  const bool tableExists = co_await hasTable("pinned_links");
  if (!tableExists) {
    co_await store_->createTable(links);
    co_return;
  }
  // The user_id column is what tells the new form from the old ones, so a table that has it is not
  // converted twice.
  const bool alreadyAccountScoped = co_await hasColumn("pinned_links", "user_id");
  if (alreadyAccountScoped) co_return;
  std::set<std::string> present;
  std::vector<SqlValue> tableName = {SqlValue(std::string("pinned_links"))};
  for (const auto& row : co_await store_->customSelect("SELECT name FROM pragma_table_info(?)", tableName)) {
    present.insert(column_codec::readText(row.at("name")));
  }
  // The first of the old names the table has, else the fallback.
  auto source = [&present](std::initializer_list<const char*> names, const char* fallback) {
    // Order sets the preference: for pinned_at_ms and pinned_at, a table with both gives the
    // first, one with only pinned_at gives that, and one with neither gives the fallback 0.
    for (const char* name : names) {
      if (present.contains(name)) return "\"" + std::string(name) + "\"";
    }
    return std::string(fallback);
  };
  // Every source is aliased to its new name, so the loop below reads the same keys whichever form
  // the file had. Only url and title are taken for granted.
  const std::string select =
      "SELECT url, title, " + source({"pinned_at_ms", "pinned_at"}, "0") + " AS pinned_at_ms, " +
      source({"dial_pinned_at_ms"}, "NULL") + " AS dial_pinned_at_ms, " +
      source({"local_last_opened_at_ms", "last_opened_at_ms"}, "NULL") + " AS local_last_opened_at_ms, " +
      source({"local_icon_bytes", "icon_bytes"}, "NULL") + " AS local_icon_bytes, " +
      source({"local_icon_fetched_at_ms", "icon_fetched_at_ms"}, "NULL") +
      " AS local_icon_fetched_at_ms FROM pinned_links";
  // The rows are held in memory before the rename, which frees the name for the new table.
  auto rows = co_await store_->customSelect(select);
  co_await store_->customStatement("ALTER TABLE pinned_links RENAME TO pinned_links_v48");
  co_await store_->createTable(links);
  for (const auto& row : rows) {
    const auto pinnedAtMs = wholeNumber(row.at("pinned_at_ms")).value_or(0);
    const auto pinnedAt = column_codec::write(Instant::fromMillisecondsSinceEpoch(pinnedAtMs, true));
    // The order must match the column list of the insert below, which supplies user_id itself.
    // Each link gets a fresh id, and its pin time serves as both creation and update time.
    std::vector<SqlValue> values = {SqlValue(uuidV4()),
                                    row.at("url"),
                                    row.at("title"),
                                    SqlValue(pinnedAtMs),
                                    optionalNumber(row.at("dial_pinned_at_ms")),
                                    optionalNumber(row.at("local_last_opened_at_ms")),
                                    row.at("local_icon_bytes"),
                                    optionalNumber(row.at("local_icon_fetched_at_ms")),
                                    pinnedAt,
                                    pinnedAt};
    // The old rows name no account, so they go to the 'local' user.
    co_await store_->customStatement(
        "INSERT INTO pinned_links (user_id, id, url, title, pinned_at_ms, dial_pinned_at_ms, "
        "local_last_opened_at_ms, local_icon_bytes, local_icon_fetched_at_ms, created_at, updated_at) "
        "VALUES ('local', ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
        std::move(values), touching("pinned_links"));
  }
  co_await store_->customStatement("DROP TABLE pinned_links_v48");
}

// Adds a required column by building the table anew and copying the rows across. The names go into
// the SQL text, so they must have passed requirePlainName, as they have when addColumnIfMissing
// calls this.
Task<void> AppDatabase::rebuildWithNewKeyColumn(const TableDescriptor& table, const ColumnDescriptor& added) {
  const std::string name = table.entityName();
  const std::string kept = name + "_before_" + added.name;
  std::vector<SqlValue> tableName = {SqlValue(name)};
  // Asks the file, not the descriptor, which columns exist, since an old table may lack others
  // besides the added one. This has to happen before the rename.
  auto old = co_await store_->customSelect("SELECT name FROM pragma_table_info(?)", std::move(tableName));
  std::set<std::string> oldColumns;
  for (const auto& row : old) oldColumns.insert(column_codec::readText(row.at("name")));
  std::string columns;
  std::string values;
  for (const auto& column : table.columns()) {
    std::string value;
    if (column.name == added.name) {
      // Unique per row, so the old rows cannot collide on the new key.
      value = "lower(hex(randomblob(16)))";
    } else if (oldColumns.contains(column.name)) {
      value = "\"" + column.name + "\"";
    } else if (column.nullable || column.defaultValue) {
      // Leaving the column out of the insert lets its default or NULL apply.
      continue;
    } else {
      // Another required column the old table lacks gets an empty text or zero, so that NOT NULL
      // holds for the copied rows.
      value = column.type == ColumnType::text ? "''" : "0";
    }
    // Both lists grow together so that positions match: for a new id and an old title, the columns
    // are "id", "title" and the values are lower(hex(randomblob(16))), "title".
    columns += (columns.empty() ? "\"" : ", \"") + column.name + "\"";
    values += (values.empty() ? "" : ", ") + value;
  }
  co_await store_->customStatement("ALTER TABLE \"" + name + "\" RENAME TO \"" + kept + "\"");
  co_await store_->createTable(table);
  co_await store_->customStatement(
      "INSERT INTO \"" + name + "\" (" + columns + ") SELECT " + values + " FROM \"" + kept + "\"", {}, touching(name));
  // Dropped only after the copy. Old columns the schema no longer has go with it, as do the old
  // table's indexes, which followed it through the rename.
  co_await store_->customStatement("DROP TABLE \"" + kept + "\"");
}

}  // namespace vessa
