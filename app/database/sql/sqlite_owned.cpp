/*
 * Passes a handle or string to the SQLite call that frees it when its owning pointer lets go.
 */
#include "database/sql/sqlite_owned.h"

#include <sqlite3.h>

namespace vessa {

void SqliteRelease::operator()(sqlite3* database) const noexcept { sqlite3_close_v2(database); }

void SqliteRelease::operator()(sqlite3_stmt* statement) const noexcept { sqlite3_finalize(statement); }

void SqliteStringRelease::operator()(char* text) const noexcept { sqlite3_free(text); }

}  // namespace vessa
