/*
 * Stores imported font faces, loads them, deletes them by family and streams a summary per family.
 * Each operation waits for the database to be ready before it touches the table. The upsert and
 * the summary use hand-written SQL and so name the table they write or read themselves, while
 * loading and deleting go through the table descriptor.
 */
#include "database/terminal/terminal_font_queries.h"

#include <utility>

#include "database/after_ready.h"
#include "database/app_database.h"
#include "database/row_queries.h"

namespace vessa {

AppDatabase& TerminalFontQueries::database() { return static_cast<AppDatabase&>(*this); }

Task<void> TerminalFontQueries::upsertTerminalFontFaces(std::vector<TerminalFontFacesCompanion> faces) {
  co_await database().ready();
  auto& store = database().store();
  // The lambda captures by reference, which holds because faces and store live in this coroutine's
  // frame and the frame stays suspended until the transaction finishes.
  auto write = [&]() -> Task<void> {
    for (const auto& face : faces) {
      // Column names come from the generated table, values are bound.
      std::string names;
      std::string slots;
      std::string updates;
      std::vector<SqlValue> params;
      for (auto& [name, value] : face.toColumns()) {
        // Leaving id out of both the insert and the update list is what lets a replaced face keep
        // its id.
        if (name == "id") continue;
        // The three lists grow together, one entry per column. For family and weight they become
        // "family, weight", "?, ?" and "family = excluded.family, weight = excluded.weight".
        names += (names.empty() ? "" : ", ") + name;
        slots += slots.empty() ? "?" : ", ?";
        updates += (updates.empty() ? "" : ", ") + name + " = excluded." + name;
        params.push_back(std::move(value));
      }
      std::vector<std::string> touched = {"terminal_font_faces"};
      // SQLite accepts this conflict target only while a unique key covers exactly family, weight
      // and italic.
      co_await store.customStatement("INSERT INTO terminal_font_faces (" + names + ") VALUES (" + slots +
                                         ") ON CONFLICT (family, weight, italic) DO UPDATE SET " + updates,
                                     std::move(params), std::move(touched));
    }
  };
  co_await store.transaction(std::move(write));
}

Task<std::vector<TerminalFontFace>> TerminalFontQueries::loadTerminalFontFaces() {
  co_await database().ready();
  co_return co_await database().store().select(database().terminalFontFaces());
}

Task<void> TerminalFontQueries::deleteTerminalFontFamily(std::string family) {
  co_await database().ready();
  auto ofFamily = matching("family = ?", {SqlValue(std::move(family))});
  co_await database().store().deleteWhere(database().terminalFontFaces(), std::move(ofFamily));
}

Stream<std::vector<TerminalFontFamilySummary>> TerminalFontQueries::watchTerminalFontFamilies() {
  std::vector<std::string> read = {"terminal_font_faces"};
  // An empty table has no groups and so gives an empty list. COALESCE turns the NULL sum of a
  // group without any bytes into 0.
  auto families =
      database()
          .store()
          .watchCustomSelect(
              "SELECT family, COUNT(*) AS face_count, COALESCE(SUM(LENGTH(bytes)), 0) AS total_bytes "
              "FROM terminal_font_faces GROUP BY family ORDER BY family COLLATE NOCASE, family",
              {}, std::move(read))
          .map([](const std::vector<ResultRow>& rows) {
            std::vector<TerminalFontFamilySummary> summaries;
            summaries.reserve(rows.size());
            for (const auto& row : rows) {
              summaries.push_back({column_codec::readText(row.at("family")),
                                   column_codec::readInteger(row.at("face_count")),
                                   column_codec::readInteger(row.at("total_bytes"))});
            }
            return summaries;
          });
  return afterReady(database().ready(), std::move(families));
}

}  // namespace vessa
