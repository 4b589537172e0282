// The downlink paging contract: pages of 200 ordered by (updated_at, key),
// continued with the clients' keyset filter, reach every row exactly once,
// whatever characters the keys hold and however many rows share a time.
#include <glib.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <set>

#include "backend/backend_time.h"
#include "backend/rest_query.h"
#include "backend/store.h"
#include "backend/support/backend_server.h"
#include "core/memory/gobject_ptr.h"

namespace vessa::backend_test {
namespace {

// Key texts a client may hold: every character the dialect treats
// specially, and multi-byte UTF-8.
const std::vector<std::string> kHostileKeys = {
    "plain", "quote\"d", "comma,ed", "(paren)", "close)", "back\\slash", "\\", "\"", ",", "dot.ted",
    "and(x.eq.1)", "or(", "sp ace", "é", "日本", "🙂", "Z", "a", "", "trail\\\""};

// Inside the double quotes commas, dots and parentheses lose their meaning in the dialect, so just
// the backslash and the quote itself take a backslash in front: a"b becomes "a\"b", and an empty
// value becomes "".
std::string quotedLiteral(const std::string& value) {
  std::string text = "\"";
  for (const char c : value) {
    if (c == '\\' || c == '"') text.push_back('\\');
    text.push_back(c);
  }
  return text + "\"";
}

// As the clients build it: rows after (time, k1, ..., kn) in the order
// (updated_at, k1, ..., kn).
std::string keysetFilter(const std::string& time, const std::vector<std::pair<std::string, std::string>>& keys) {
  std::string filter = "(updated_at.gt." + quotedLiteral(time);
  // Each pass adds one alternative: the keys before i are equal and key i is greater. For time T
  // and keys k1=a, k2=b the whole text is
  // (updated_at.gt."T",and(updated_at.eq."T",k1.gt."a"),and(updated_at.eq."T",k1.eq."a",k2.gt."b")).
  // Without the equalities a row with a smaller k1 but a greater k2 would come back a second time.
  for (std::size_t i = 0; i < keys.size(); ++i) {
    filter += ",and(updated_at.eq." + quotedLiteral(time);
    for (std::size_t j = 0; j < i; ++j) filter += "," + keys[j].first + ".eq." + quotedLiteral(keys[j].second);
    filter += "," + keys[i].first + ".gt." + quotedLiteral(keys[i].second) + ")";
  }
  return filter + ")";
}

// With no extra characters allowed and UTF-8 output off, GLib percent-encodes everything except
// unreserved ASCII, so é becomes %C3%A9. The caller owns the returned buffer; the GlibString
// temporary holds it until the std::string result has been copied out.
std::string escaped(const std::string& text) {
  return GlibString(g_uri_escape_string(text.c_str(), nullptr, false)).get();
}

std::string queryOf(const std::vector<std::pair<std::string, std::string>>& parameters) {
  std::string query;
  // Name and value are escaped apart from the separators, so an & or = inside a key cannot split a
  // parameter. An empty list gives an empty string, without a question mark.
  for (const auto& [name, value] : parameters) query += (query.empty() ? "?" : "&") + escaped(name) + "=" + escaped(value);
  return query;
}

Json projectRow(const std::string& userId, const std::string& id) {
  return Json{{"id", id},
              {"user_id", userId},
              {"machine_installation_id", "machine-1"},
              {"created_at", "2026-01-01T00:00:00Z"},
              // Far ahead of the server: must not push the row past anyone's cursor.
              {"updated_at", "2099-01-01T00:00:00Z"},
              {"version", 1},
              {"deleted_at", nullptr},
              {"pin_rank", nullptr},
              {"sealed_meta", Json{{"n", "nonce"}, {"c", "cipher"}}},
              {"sealed_key_version", 1}};
}

// Control runs in a fixed order: write 9 batches of 50, read the round's upper time bound, add a
// row after it, then page until a short page arrives. The 450 rows make pages of 200, 200 and 50.
TEST(RestPaging, pages_through_450_projects_with_hostile_ids_exactly_once) {
  BackendServer server;
  const Json session = server.signIn("pager@example.com");
  const std::string token = accessTokenOf(session);
  const std::string userId = session["user"]["id"];

  // Batches of 50 share their write time, so most page boundaries fall
  // between rows of one time and the key decides.
  std::set<std::string> written;
  for (int batch = 0; batch < 9; ++batch) {
    Json rows = Json::array();
    for (int i = batch * 50; i < batch * 50 + 50; ++i) {
      // The running number keeps ids unique although the 20 key texts repeat: i = 0 gives plain0
      // and i = 20 gives plain20. The empty text becomes a bare number, such as 18.
      const std::string id = kHostileKeys[static_cast<std::size_t>(i) % kHostileKeys.size()] + std::to_string(i);
      rows.push_back(projectRow(userId, id));
      written.insert(id);
    }
    const HttpReply reply = server.call("POST", "/rest/v1/projects?on_conflict=id", rows, token,
                                        {{"Prefer", "resolution=merge-duplicates"}});
    ASSERT_EQ(reply.status, 201) << reply.body;
  }
  // The bound comes from the newest stored row rather than from the test's own clock, so both
  // sides of the later comparison are server times. It must be read before the late row is
  // written.
  const HttpReply newest =
      server.call("GET", "/rest/v1/projects?select=updated_at&order=updated_at.desc&limit=1", std::nullopt, token);
  ASSERT_EQ(newest.status, 200) << newest.body;
  const std::string serverTime = newest.json()[0]["updated_at"];
  // Written after the round's server time: belongs to the next round.
  ASSERT_EQ(server.call("POST", "/rest/v1/projects", projectRow(userId, "late"), token).status, 201);

  std::vector<std::pair<std::string, std::string>> seen;
  std::optional<std::pair<std::string, std::string>> cursor;
  // Three requests are enough here; the cap of 10 ends the loop if the cursor ever stops
  // advancing.
  for (int page = 0; page < 10; ++page) {
    std::vector<std::pair<std::string, std::string>> parameters = {
        {"select", "*"},
        {"user_id", "eq." + userId},
        {"updated_at", "lte." + serverTime},
        {"order", "updated_at.asc,id.asc"},
        {"limit", "200"}};
    // The first page has no cursor and starts at the oldest row. Later pages keep the same upper
    // bound and add the keyset, so rows written during the round stay out of it.
    if (cursor) parameters.emplace_back("or", keysetFilter(cursor->first, {{"id", cursor->second}}));
    const HttpReply reply = server.call("GET", "/rest/v1/projects" + queryOf(parameters), std::nullopt, token);
    ASSERT_EQ(reply.status, 200) << reply.body;
    const Json rows = reply.json();
    for (const Json& row : rows) seen.emplace_back(row["updated_at"], row["id"]);
    // A page below the limit is the last one. A full page proves nothing about what follows, so it
    // needs another request.
    if (rows.size() < 200) break;
    // Set after the check above, when the page held 200 rows, so seen cannot be empty. The time
    // goes back to the server as the text it sent.
    cursor = seen.back();
  }

  // The size check catches a row delivered twice, which the set of ids below would hide; the set
  // comparison at the end catches missing and foreign rows.
  ASSERT_EQ(seen.size(), written.size());
  std::set<std::string> ids;
  for (std::size_t i = 0; i < seen.size(); ++i) {
    ids.insert(seen[i].second);
    if (i == 0) continue;
    // Times are compared as parsed instants, so the check does not depend on how the server writes
    // them.
    const auto before = *backend::parseTimestamp(seen[i - 1].first);
    const auto at = *backend::parseTimestamp(seen[i].first);
    // Strictly increasing: at equal times the id must grow in byte order, so a repeated row fails
    // here too.
    EXPECT_TRUE(before < at || (before == at && seen[i - 1].second < seen[i].second))
        << seen[i - 1].second << " then " << seen[i].second;
  }
  EXPECT_EQ(ids, written);
}

TEST(RestPaging, a_select_answers_at_most_1000_rows_and_the_largest_filter_still_runs) {
  BackendServer server;
  const Json session = server.signIn("many@example.com");
  const std::string token = accessTokenOf(session);
  Json rows = Json::array();
  // One row more than a single answer may hold, with ids p0 to p1000.
  for (int i = 0; i < 1001; ++i) rows.push_back(Json{{"id", "p" + std::to_string(i)}});
  ASSERT_EQ(server.call("POST", "/rest/v1/projects", rows, token).status, 201);

  const std::vector<std::pair<std::string, std::size_t>> cases = {
      {"", 1000}, {"&limit=5000", 1000}, {"&limit=1000&offset=1000", 1}, {"&limit=3", 3}};
  for (const auto& [query, expected] : cases) {
    SCOPED_TRACE(query);
    const HttpReply reply = server.call("GET", "/rest/v1/projects?select=id" + query, std::nullopt, token);
    ASSERT_EQ(reply.status, 200) << reply.body;
    EXPECT_EQ(reply.json().size(), expected);
  }

  // As many conditions as a query may hold, one of them a nested keyset.
  std::vector<std::pair<std::string, std::string>> parameters = {
      {"select", "id"}, {"or", keysetFilter("2000-01-01T00:00:00Z", {{"id", "p"}})}};
  // The keyset above holds three conditions (gt, eq, gt), so 197 more make 200. The select
  // parameter is not a condition.
  for (int i = 0; i < 197; ++i) parameters.emplace_back("id", "neq.p" + std::to_string(i));
  const HttpReply filtered = server.call("GET", "/rest/v1/projects" + queryOf(parameters), std::nullopt, token);
  ASSERT_EQ(filtered.status, 200) << filtered.body;
  // The rows were stamped long after the keyset's time in 2000, so it admits all of them, and the
  // neq conditions remove p0 to p196. That leaves 804.
  EXPECT_EQ(filtered.json().size(), 1001u - 197u);
}

// Hand-picked equal times on a table with a three-column key, paged through
// the same parser and SQL the routes use, in pages small enough that every
// boundary lands inside a run of equal times.
TEST(RestPaging, keysets_over_several_key_columns_continue_inside_equal_times) {
  // mkdtemp writes the chosen name over the X characters, so this has to be a writable array and
  // not a pointer to a literal.
  char pattern[] = "/tmp/rest-paging-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const std::filesystem::path dir = pattern;
  // Removed however the test ends.
  const std::unique_ptr<const std::filesystem::path, void (*)(const std::filesystem::path*)> removal(
      &dir, [](const std::filesystem::path* path) {
        // The error_code overload reports failure without throwing, which matters because this
        // runs inside a destructor.
        std::error_code ignored;
        std::filesystem::remove_all(*path, ignored);
      });
  {
    // The enclosing block closes the store before the directory under it is removed.
    backend::SqliteBackendStore store(dir / "store.sqlite3");
    // The second user gets the same drafts at the same times, so losing the user_id condition
    // would show up as duplicates.
    for (const char* user : {"me", "other"}) {
      store.execute("INSERT INTO users (id, email, created_at, updated_at) VALUES (?, ?, 0, 0)",
                    {std::string(user), std::string(user) + "@example.com"});
    }
    store.begin();
    // Microseconds since the epoch. The first two are one microsecond apart, so a cursor that lost
    // precision on its way through text would skip or repeat rows.
    const std::vector<std::int64_t> times = {1767225600000001, 1767225600000002, 1767225700000000};
    const std::vector<std::string> machines = {"m", "m\"", "m,1", "(m)", "日本"};
    std::set<std::tuple<std::int64_t, std::string, std::string>> expected;
    std::size_t n = 0;
    for (std::size_t t = 0; t < times.size(); ++t) {
      const std::int64_t time = times[t];
      for (const std::string& machineName : machines) {
        // Keys are unique per user, so each time gets its own machines.
        const std::string machine = std::to_string(t) + machineName;
        for (std::size_t k = 0; k < 4; ++k) {
          // Five machines with four drafts each use up all 20 key texts once per time, so keys
          // stay distinct and the empty text is among them.
          const std::string draft = kHostileKeys[n++ % kHostileKeys.size()];
          store.execute("INSERT INTO composer_drafts (user_id, machine_id, draft_key, updated_at) VALUES ('me', ?, ?, ?)",
                        {machine, draft, time});
          store.execute(
              "INSERT INTO composer_drafts (user_id, machine_id, draft_key, updated_at) VALUES ('other', ?, ?, ?)",
              {machine, draft, time});
          // Just the first user's rows are expected. The set sorts them by time, machine and
          // draft, the same order the query asks for.
          expected.emplace(time, machine, draft);
        }
      }
    }
    // Later than the round's bound.
    store.execute("INSERT INTO composer_drafts (user_id, machine_id, draft_key, updated_at) VALUES ('me', 'm', 'x', ?)",
                  {times.back() + 1});
    store.commit();

    const backend::RestTable& table = *backend::findRestTable("composer_drafts");
    const std::string bound = backend::formatTimestamp(times.back());
    std::vector<std::tuple<std::int64_t, std::string, std::string>> seen;
    std::optional<std::tuple<std::string, std::string, std::string>> cursor;
    // There are 60 matching rows, 20 per time, so pages of 7 end after rows 7, 14, 21 and so on to
    // 56, never at 20 or 40. The ninth page holds 4 rows and ends the loop.
    for (int page = 0; page < 100; ++page) {
      std::vector<std::pair<std::string, std::string>> parameters = {
          {"select", "machine_id,draft_key,updated_at"},
          {"user_id", "eq.me"},
          {"updated_at", "lte." + bound},
          {"order", "updated_at.asc,machine_id.asc,draft_key.asc"},
          {"limit", "7"}};
      if (cursor) {
        const auto& [time, machine, draft] = *cursor;
        parameters.emplace_back("or", keysetFilter(time, {{"machine_id", machine}, {"draft_key", draft}}));
      }
      // The parser takes names and values already decoded, so nothing is percent-encoded here.
      const backend::RestQuery query = backend::parseRestQuery(table, parameters);
      const backend::SqlText sql = backend::selectSql(table, query);
      const auto rows = store.select(sql.sql, sql.params);
      for (const auto& row : rows) {
        seen.emplace_back(*backend::integerOf(row, "updated_at"), *backend::textOf(row, "machine_id"),
                          *backend::textOf(row, "draft_key"));
      }
      if (rows.size() < 7) break;
      const auto& [time, machine, draft] = seen.back();
      // Back to text, as a client would hold it; the next page's filter has to parse to exactly
      // the same microsecond.
      cursor.emplace(backend::formatTimestamp(time), machine, draft);
    }
    // std::string compares bytes, as SQLite's BINARY collation does.
    EXPECT_EQ(seen, std::vector(expected.begin(), expected.end()));
  }
}

}  // namespace
}  // namespace vessa::backend_test
