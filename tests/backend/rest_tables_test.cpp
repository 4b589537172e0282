/*
 * Exercises the table routes under /rest/v1 by sending HTTP requests to a BackendServer and
 * comparing status, error code and JSON rows with fixed expectations. A test starts its own
 * server, signs in one or two users and passes their tokens with the calls, so the rows it counts
 * are those it wrote itself. The Prefer header and the on_conflict and select parameters decide
 * whether a write merges, skips or conflicts and what it sends back. Later tests push query size,
 * row count and running time to their bounds, then check that a refused write left nothing behind
 * and that the server still answers. Small helpers build the request bodies and long query strings
 * and reduce replies to ids or keys for comparison.
 */
#include <glib.h>
#include <gtest/gtest.h>

#include "backend/backend_time.h"
#include "backend/store.h"
#include "backend/support/backend_server.h"
#include "core/memory/gobject_ptr.h"

namespace vessa::backend_test {
namespace {

// With merge-duplicates a row whose key exists is updated, and return=representation sends the
// written rows back as a JSON array. Without the return part a POST that succeeds has an empty
// body, so tests that read rows from the reply need it.
const Headers kMerge = {{"Prefer", "resolution=merge-duplicates,return=representation"}};
// Here a row whose key exists is left as it is and is missing from the returned array, so an empty
// array means nothing was inserted.
const Headers kIgnore = {{"Prefer", "resolution=ignore-duplicates,return=representation"}};
// Used for PATCH, where it turns the bare 204 into a 200 with the changed rows.
const Headers kReturn = {{"Prefer", "return=representation"}};

// Percent-encodes a value for use inside a query string. With no extra characters allowed and
// UTF-8 passing switched off, quotes, commas, parentheses, colons, plus signs and non-ASCII bytes
// are all encoded; "+01:00" becomes "%2B01%3A00". The result is copied into the std::string before
// the temporary that holds GLib's buffer goes away.
std::string escaped(const std::string& text) {
  return GlibString(g_uri_escape_string(text.c_str(), nullptr, false)).get();
}

// The token goes with a call to say who is asking, while the user id is what rows carry as their
// owner. Tests on ownership combine one user's token with the other's id.
struct Account {
  std::string token;
  std::string userId;
};

// Takes both parts from one session reply, so the token and the user id belong to the same
// sign-in.
Account signedIn(const BackendServer& server, const std::string& email) {
  const Json session = server.signIn(email);
  return {accessTokenOf(session), session["user"]["id"]};
}

// Keeps the order of the reply, so comparing the result with an expected list checks sorting as
// well as membership. A row without a string id makes the conversion fail, so queries used with it
// must select id.
std::vector<std::string> idsOf(const Json& rows) {
  std::vector<std::string> ids;
  for (const Json& row : rows) ids.push_back(row["id"]);
  return ids;
}

// Returns the names in the order the JSON object holds them. The tests expect orders such as
// version before id, so this relies on Json keeping insertion order; a type that sorts its keys
// would fail them.
std::vector<std::string> keysOf(const Json& row) {
  std::vector<std::string> keys;
  for (const auto& [key, value] : row.items()) keys.push_back(key);
  return keys;
}

// Builds a complete row whose conflict key is the pair user_id and project_id. Callers change or
// erase single fields afterwards, for example to send a merge that leaves the file browser columns
// out.
Json navigationState(const std::string& userId, const std::string& projectId) {
  return Json{{"user_id", userId},
              {"project_id", projectId},
              {"selected_session_kind", "agent"},
              {"selected_session_id", "s1"},
              {"creating_session_idea_id", nullptr},
              {"file_browser_state", Json{{"path", "/src"}}},
              {"file_browser_state_sealed", Json{{"v", 1}}},
              {"origin_installation_id", "install-1"}};
}

// Covers the shape of a reply: key order, number types, JSON columns, times and nulls, for a named
// select, for a star and for the rows a POST returns.
TEST(RestTables, rows_come_typed_with_the_selected_columns_in_select_order) {
  BackendServer server;
  const Account me = signedIn(server, "typed@example.com");
  // The creation time is given with a +01:00 offset on purpose: 04:04:05.123456 there is
  // 03:04:05.123456 in UTC, and the latter is what must come back, with all six decimals.
  const Json project = {{"id", "p1"},
                        {"user_id", me.userId},
                        {"machine_installation_id", "m1"},
                        {"sealed_meta", Json{{"n", "x"}, {"c", "y"}}},
                        {"sealed_key_version", 2},
                        {"pin_rank", 1.5},
                        {"version", 7},
                        {"created_at", "2026-01-02T04:04:05.123456+01:00"}};
  ASSERT_EQ(server.call("POST", "/rest/v1/projects?on_conflict=id", project, me.token, kMerge).status, 201);

  // deleted_at was not sent, so it shows that an unset column still appears in the row, as null.
  const HttpReply picked = server.call(
      "GET", "/rest/v1/projects?select=version,id,sealed_meta,pin_rank,created_at,deleted_at", std::nullopt, me.token);
  ASSERT_EQ(picked.status, 200) << picked.body;
  const Json row = picked.json().at(0);
  EXPECT_EQ(keysOf(row), (std::vector<std::string>{"version", "id", "sealed_meta", "pin_rank", "created_at", "deleted_at"}));
  // Json compares 7 and 7.0 as equal, so the equality check that follows would not notice a
  // floating-point reply. This one does.
  EXPECT_TRUE(row["version"].is_number_integer());
  EXPECT_EQ(row["version"], 7);
  EXPECT_EQ(row["sealed_meta"], (Json{{"n", "x"}, {"c", "y"}}));
  EXPECT_EQ(row["pin_rank"], 1.5);
  EXPECT_EQ(row["created_at"], "2026-01-02T03:04:05.123456+00:00");
  EXPECT_TRUE(row["deleted_at"].is_null());

  // A star yields the columns in a fixed order of the table, including updated_at, which the
  // upload did not contain.
  const HttpReply all = server.call("GET", "/rest/v1/projects?select=*", std::nullopt, me.token);
  ASSERT_EQ(all.status, 200) << all.body;
  EXPECT_EQ(keysOf(all.json().at(0)),
            (std::vector<std::string>{"id", "user_id", "machine_installation_id", "sealed_meta", "sealed_key_version",
                                      "pin_rank", "version", "created_at", "updated_at", "deleted_at"}));
  EXPECT_EQ(all.json().at(0)["user_id"], me.userId);

  // On a POST the select parameter trims the returned row, not what is stored. The body has no
  // version, and a new navigation state starts at 1.
  const HttpReply state = server.call("POST",
                                      "/rest/v1/navigation_project_states?on_conflict=user_id,project_id"
                                      "&select=file_browser_state_sealed,version",
                                      navigationState(me.userId, "p1"), me.token, kMerge);
  ASSERT_EQ(state.status, 201) << state.body;
  EXPECT_EQ(state.json(), (Json::array({Json{{"file_browser_state_sealed", Json{{"v", 1}}}, {"version", 1}}})));
}

// Rows the database functions write, put straight into the server's file.
TEST(RestTables, function_written_rows_read_back_with_the_types_clients_check) {
  BackendServer server;
  const Account me = signedIn(server, "types@example.com");
  {
    // Opens a second store on the database file the server is using. The enclosing block destroys
    // it before the first read, so the checks go through the server alone.
    backend::SqliteBackendStore store(server.dataDir() / "backend.sqlite3");
    // Times are stored as whole microseconds since 1970 and flags as 0 or 1. 1767225600000000 is
    // midnight UTC on 2026-01-01, so the value ending in 1 must read back as 00:00:00.000001.
    store.execute(
        "INSERT INTO starred_sessions (user_id, project_id, session_kind, session_id, host_id, agent, starred, "
        "list_role, done, hidden, starred_at, updated_at) VALUES (?, 'p', 'agent', 's', 'h', NULL, 1, 'starred', 0, 1, "
        "1767225600000000, 1767225600000001)",
        {me.userId});
    store.execute(
        "INSERT INTO pinned_paths (user_id, id, is_dir, sealed_meta, pin_rank, updated_at) "
        "VALUES (?, 'pin', 1, '{\"n\":\"x\"}', 0.25, 1767225600000002)",
        {me.userId});
    // The sealed content is inserted as JSON text, just like the pinned path's meta, but this
    // column must come back as a parsed object.
    store.execute(
        "INSERT INTO composer_drafts (user_id, machine_id, draft_key, content_sealed, version, updated_at) "
        "VALUES (?, 'm', 'k', '{\"v\":2,\"c\":\"sealed\"}', 4, 1767225600000003)",
        {me.userId});
  }
  // Returns null unless the reply holds exactly one row, so an empty or longer reply fails the
  // comparison instead of being indexed out of range. It uses EXPECT because ASSERT needs a
  // function that returns nothing.
  const auto rowOf = [&](const std::string& path) {
    const HttpReply reply = server.call("GET", path, std::nullopt, me.token);
    EXPECT_EQ(reply.status, 200) << reply.body;
    const Json rows = reply.json();
    return rows.is_array() && rows.size() == 1 ? rows[0] : Json();
  };
  // The flags must be JSON true and false rather than 1 and 0, since an integer would not equal
  // the expected boolean.
  EXPECT_EQ(rowOf("/rest/v1/starred_sessions?select=starred,done,hidden,agent,starred_at,updated_at"),
            (Json{{"starred", true},
                  {"done", false},
                  {"hidden", true},
                  {"agent", nullptr},
                  {"starred_at", "2026-01-01T00:00:00.000000+00:00"},
                  {"updated_at", "2026-01-01T00:00:00.000001+00:00"}}));
  // Both spellings of a boolean condition, is.true and eq.true, have to match flags stored as
  // integers. The three parameters must all hold for the row to be found.
  EXPECT_EQ(rowOf("/rest/v1/starred_sessions?select=session_id&starred=is.true&done=is.false&hidden=eq.true"),
            (Json{{"session_id", "s"}}));
  // Pinned paths keep their sealed meta as text.
  EXPECT_EQ(rowOf("/rest/v1/pinned_paths?select=is_dir,sealed_meta,pin_rank"),
            (Json{{"is_dir", true}, {"sealed_meta", "{\"n\":\"x\"}"}, {"pin_rank", 0.25}}));
  EXPECT_EQ(rowOf("/rest/v1/composer_drafts?select=content_sealed,version"),
            (Json{{"content_sealed", Json{{"v", 2}, {"c", "sealed"}}}, {"version", 4}}));
}

// Runs a table of query strings against four fixed rows. Despite the test's name, nulls come last
// in ascending order only: they rank above every value, so descending order puts them first.
TEST(RestTables, filters_compare_by_column_type_and_order_puts_nulls_last_unless_asked) {
  BackendServer server;
  const Account me = signedIn(server, "filters@example.com");
  // Byte-wise text order: upper case before lower case before non-ASCII.
  const std::vector<std::tuple<std::string, Json, Json, Json>> projects = {
      {"B", 2.0, 1, "2026-03-01T00:00:00Z"},
      {"a", nullptr, 2, nullptr},
      {"é", 1.0, 3, "2026-02-01T00:00:00Z"},
      {"a,b", 3.5, 4, "2026-01-01T00:00:00Z"},
  };
  // The rows go out as one array without user_id, yet the same user reads them back below, so the
  // server fills in the owner.
  Json rows = Json::array();
  for (const auto& [id, rank, version, deleted] : projects) {
    rows.push_back({{"id", id}, {"pin_rank", rank}, {"version", version}, {"deleted_at", deleted}});
  }
  ASSERT_EQ(server.call("POST", "/rest/v1/projects", rows, me.token).status, 201);

  // The ids are B, a, a,b and é in byte order. A comma in eq.a,b is plain text, but inside in.()
  // it separates items, so that value needs quotes. Comparisons skip nulls: pin_rank=lte.2 gives é
  // (1.0) and B (2.0) but not a. In the or case, B matches by version 1, and a,b matches the inner
  // group by rank 3.5 and a January date. Limit 2 with offset 1 drops B and stops before é.
  const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
      {"order=id.asc", {"B", "a", "a,b", "é"}},
      {"order=id.desc", {"é", "a,b", "a", "B"}},
      {"id=gt.a&order=id", {"a,b", "é"}},
      {"id=eq.a,b", {"a,b"}},
      {"id=neq.a&order=id", {"B", "a,b", "é"}},
      {"id=in.(" + escaped("\"a,b\"") + ",B,zz)&order=id", {"B", "a,b"}},
      {"version=gte.2&version=lt.4&order=id", {"a", "é"}},
      {"pin_rank=lte.2&order=pin_rank", {"é", "B"}},
      {"order=pin_rank.asc", {"é", "B", "a,b", "a"}},
      {"order=pin_rank.desc", {"a", "a,b", "B", "é"}},
      {"order=pin_rank.asc.nullsfirst", {"a", "é", "B", "a,b"}},
      {"deleted_at=is.null", {"a"}},
      // Instants, not texts: the same moment written with another offset.
      {"deleted_at=eq." + escaped("2026-02-01T01:00:00+01:00"), {"é"}},
      {"deleted_at=gt." + escaped("2026-01-31T23:59:59.999999Z") + "&order=id", {"B", "é"}},
      {"or=" + escaped("(version.eq.1,and(pin_rank.gt.3,deleted_at.lt.\"2026-06-01T00:00:00Z\"))") + "&order=id",
       {"B", "a,b"}},
      {"and=" + escaped("(version.gt.1,or(id.eq.a,id.eq.\"é\"))") + "&order=id", {"a", "é"}},
      {"order=id&limit=2&offset=1", {"a", "a,b"}},
      {"order=id&offset=4", {}},
  };
  // The trace puts the query into any failure message. The status check is an ASSERT, so a refused
  // query ends the whole test, while a wrong id list lets the next query run.
  for (const auto& [query, expected] : cases) {
    SCOPED_TRACE(query);
    const HttpReply reply = server.call("GET", "/rest/v1/projects?select=id&" + query, std::nullopt, me.token);
    ASSERT_EQ(reply.status, 200) << reply.body;
    EXPECT_EQ(idsOf(reply.json()), expected);
  }
}

// Pins the exact status, code and message of refused requests, so rewording a message on the
// server breaks this test.
TEST(RestTables, refusals_answer_the_database_codes_and_messages) {
  BackendServer server;
  const Account me = signedIn(server, "refusals@example.com");
  // One refused request and its expected answer. An empty body, written {}, sends the request
  // without one.
  struct Case {
    std::string method;
    std::string path;
    std::optional<Json> body;
    int status;
    std::string code;
    std::string message;
  };
  // Column names are checked wherever they can occur: select, filter, order, and groups nested in
  // a logic tree. An explicit null for version is refused, although leaving version out is
  // accepted elsewhere in these tests. 18446744073709551615 is 2^64 - 1, above the signed 64-bit
  // maximum, and must be refused rather than wrapped to -1. Messages quote the decoded text, not
  // the percent-encoded form.
  const std::vector<Case> cases = {
      {"GET", "/rest/v1/nope", {}, 404, "42P01", "relation \"public.nope\" does not exist"},
      {"GET", "/rest/v1/projects?select=id,nope", {}, 400, "42703", "column projects.nope does not exist"},
      {"GET", "/rest/v1/projects?nope=eq.1", {}, 400, "42703", "column projects.nope does not exist"},
      {"GET", "/rest/v1/ideas?or=" + escaped("(id.eq.1,and(nope.gt.2))"), {}, 400, "42703",
       "column ideas.nope does not exist"},
      {"GET", "/rest/v1/projects?order=nope.asc", {}, 400, "42703", "column projects.nope does not exist"},
      {"GET", "/rest/v1/projects?updated_at=gt.soon", {}, 400, "22007",
       "invalid input syntax for type timestamp with time zone: \"soon\""},
      {"GET", "/rest/v1/projects?or=" + escaped("(updated_at.gt.\"2026-13-45\")"), {}, 400, "22007",
       "invalid input syntax for type timestamp with time zone: \"2026-13-45\""},
      {"GET", "/rest/v1/projects?or=" + escaped("(id.eq.\"open"), {}, 400, "PGRST100",
       "failed to parse logic tree ((id.eq.\"open)"},
      {"GET", "/rest/v1/projects?limit=-1", {}, 400, "PGRST100", "\"limit\" must be a non-negative integer, not \"-1\""},
      // Projects are kept as deleted marks, which the devices sync.
      {"DELETE", "/rest/v1/projects?id=eq.p", {}, 403, "42501", "permission denied for table projects"},
      {"DELETE", "/rest/v1/new_session_defaults", {}, 400, "21000", "DELETE requires a WHERE clause"},
      {"PUT", "/rest/v1/projects?id=eq.p", {}, 405, "PGRST117", "Unsupported HTTP method: PUT"},
      {"PATCH", "/rest/v1/projects?id=eq.p", Json{{"version", 2}}, 403, "42501", "permission denied for table projects"},
      {"POST", "/rest/v1/composer_drafts", Json{{"machine_id", "m"}, {"draft_key", "k"}}, 403, "42501",
       "permission denied for table composer_drafts"},
      {"POST", "/rest/v1/app_releases", Json{{"id", "r"}}, 403, "42501", "permission denied for table app_releases"},
      {"PATCH", "/rest/v1/app_releases?id=eq.r", Json{{"version", "9"}}, 403, "42501",
       "permission denied for table app_releases"},
      {"POST", "/rest/v1/projects", Json{{"id", "p"}, {"colour", "red"}}, 400, "PGRST204",
       "Could not find the 'colour' column of 'projects' in the schema cache"},
      {"POST", "/rest/v1/projects", Json{{"machine_installation_id", "m"}}, 400, "23502",
       "null value in column \"id\" of relation \"projects\" violates not-null constraint"},
      {"POST", "/rest/v1/projects", Json{{"id", "p"}, {"version", nullptr}}, 400, "23502",
       "null value in column \"version\" of relation \"projects\" violates not-null constraint"},
      {"POST", "/rest/v1/projects", Json{{"id", "p"}, {"version", "seven"}}, 400, "22P02",
       "invalid input syntax for type bigint: \"seven\""},
      {"POST", "/rest/v1/projects", Json{{"id", "p"}, {"version", 18446744073709551615ULL}}, 400, "22P02",
       "invalid input syntax for type bigint: \"18446744073709551615\""},
      {"POST", "/rest/v1/projects?on_conflict=machine_installation_id", Json{{"id", "p"}}, 400, "42P10",
       "there is no unique or exclusion constraint matching the on_conflict columns"},
  };
  // EXPECT is used throughout so that one wrong answer does not hide the remaining cases.
  for (const Case& test : cases) {
    SCOPED_TRACE(test.method + " " + test.path);
    const HttpReply reply = server.call(test.method, test.path, test.body, me.token);
    EXPECT_EQ(reply.status, test.status) << reply.body;
    const Json body = reply.json();
    EXPECT_EQ(body["code"], test.code);
    EXPECT_EQ(body["message"], test.message);
  }
  // Nothing of the refused writes landed.
  EXPECT_EQ(server.call("GET", "/rest/v1/projects", std::nullopt, me.token).json(), Json::array());
  // The same read without a token is a 401, not an empty list: having no rows and not being signed
  // in are told apart.
  EXPECT_EQ(server.call("GET", "/rest/v1/projects").status, 401);
}

// Alice owns a project and a navigation state; Bob then tries to read, claim and change her rows.
// Her data is captured before his attempts and compared after them.
TEST(RestTables, another_users_rows_are_invisible_and_never_changed) {
  BackendServer server;
  const Account alice = signedIn(server, "alice@example.com");
  const Account bob = signedIn(server, "bob@example.com");
  const Json project = {{"id", "shared-id"}, {"user_id", alice.userId}, {"version", 3}, {"machine_installation_id", "ma"}};
  ASSERT_EQ(server.call("POST", "/rest/v1/projects?on_conflict=id", project, alice.token, kMerge).status, 201);
  ASSERT_EQ(server.call("POST", "/rest/v1/navigation_project_states?on_conflict=user_id,project_id",
                        navigationState(alice.userId, "shared-id"), alice.token, kMerge)
                .status,
            201);
  // updated_at is part of the snapshot, so even a write that put the same values back would show
  // up in the final comparison.
  const std::string aliceProjects = "/rest/v1/projects?select=id,version,machine_installation_id,updated_at";
  const Json aliceBefore = server.call("GET", aliceProjects, std::nullopt, alice.token).json();
  // Guards the comparison at the end: two empty lists would be equal too and prove nothing.
  ASSERT_EQ(aliceBefore.size(), 1u);

  // Reads: Alice's rows do not exist for Bob, whatever he filters by.
  for (const std::string table : {"projects", "navigation_project_states", "profiles"}) {
    SCOPED_TRACE(table);
    // A profile row has the user's id as its own id, while the other two tables name the owner in
    // user_id.
    const std::string owner = table == "profiles" ? "id" : "user_id";
    // The answer is 200 with no rows rather than a refusal, so Bob cannot tell a hidden row from
    // one that does not exist.
    const HttpReply reply =
        server.call("GET", "/rest/v1/" + table + "?" + owner + "=eq." + alice.userId, std::nullopt, bob.token);
    ASSERT_EQ(reply.status, 200) << reply.body;
    EXPECT_EQ(reply.json(), Json::array());
    const HttpReply unfiltered = server.call("GET", "/rest/v1/" + table + "?select=" + owner, std::nullopt, bob.token);
    // Bob has written no projects or states at this point, so the loop has rows to look at only in
    // profiles, where his own must be the one returned.
    for (const Json& row : unfiltered.json()) EXPECT_EQ(row[owner], bob.userId);
  }
  // An or= group is one more condition next to ownership, never an alternative to it.
  const HttpReply widened = server.call(
      "GET", "/rest/v1/projects?or=" + escaped("(user_id.eq." + alice.userId + ",id.eq.shared-id)"), std::nullopt,
      bob.token);
  ASSERT_EQ(widened.status, 200) << widened.body;
  EXPECT_EQ(widened.json(), Json::array());

  // Writes naming Alice are refused; the global project key cannot reach her row.
  const std::string rowSecurity = "new row violates row-level security policy for table \"projects\"";
  // The first body names no owner and collides with Alice's row through the project id alone,
  // which a merge would otherwise update. The second uses a free id but names her as owner. Both
  // must end in the same message.
  const std::vector<std::pair<std::string, Json>> refused = {
      {"takes over her project id", Json{{"id", "shared-id"}, {"machine_installation_id", "mb"}, {"version", 4}}},
      {"claims her user id", Json{{"id", "bobs-own"}, {"user_id", alice.userId}}},
  };
  for (const auto& [name, body] : refused) {
    SCOPED_TRACE(name);
    const HttpReply reply = server.call("POST", "/rest/v1/projects?on_conflict=id", body, bob.token, kMerge);
    EXPECT_EQ(reply.status, 403) << reply.body;
    EXPECT_EQ(reply.json()["code"], "42501");
    EXPECT_EQ(reply.json()["message"], rowSecurity);
  }
  // This key includes the user id, so Bob can only hit Alice's row by naming her, and that is what
  // gets the request refused.
  const HttpReply stateClaim = server.call("POST", "/rest/v1/navigation_project_states?on_conflict=user_id,project_id",
                                           navigationState(alice.userId, "shared-id"), bob.token, kMerge);
  EXPECT_EQ(stateClaim.status, 403) << stateClaim.body;
  // Ignoring duplicates leaves her row alone without saying it exists.
  const HttpReply ignored =
      server.call("POST", "/rest/v1/projects?on_conflict=id", Json{{"id", "shared-id"}}, bob.token, kIgnore);
  EXPECT_EQ(ignored.status, 201) << ignored.body;
  EXPECT_EQ(ignored.json(), Json::array());

  // A PATCH whose filter matches no row the caller owns succeeds with an empty array; it is not an
  // error.
  const HttpReply patched = server.call("PATCH", "/rest/v1/profiles?id=eq." + alice.userId,
                                        Json{{"active_profile_section", "hijacked"}}, bob.token, kReturn);
  EXPECT_EQ(patched.status, 200) << patched.body;
  EXPECT_EQ(patched.json(), Json::array());
  // The filter names both profiles and ownership narrows it to one. The update is applied to what
  // remains instead of being refused because of the foreign id.
  const HttpReply patchedEither =
      server.call("PATCH", "/rest/v1/profiles?or=" + escaped("(id.eq." + alice.userId + ",id.eq." + bob.userId + ")"),
                  Json{{"active_profile_section", "hijacked"}}, bob.token, kReturn);
  EXPECT_EQ(patchedEither.status, 200) << patchedEither.body;
  // Only his own profile matched.
  ASSERT_EQ(patchedEither.json().size(), 1u) << patchedEither.body;
  EXPECT_EQ(patchedEither.json()[0]["id"], bob.userId);

  // Compares version, installation and time stamp with the snapshot after all of Bob's requests.
  EXPECT_EQ(server.call("GET", aliceProjects, std::nullopt, alice.token).json(), aliceBefore);
  const Json aliceProfile =
      server.call("GET", "/rest/v1/profiles?select=active_profile_section,nav_version", std::nullopt, alice.token).json();
  ASSERT_EQ(aliceProfile.size(), 1u);
  EXPECT_NE(aliceProfile[0]["active_profile_section"], "hijacked");
  // The navigation version counts patches to a profile, so 0 shows that neither of Bob's two
  // reached hers.
  EXPECT_EQ(aliceProfile[0]["nav_version"], 0);
  // Bob's own navigation state for the same project id is his own row.
  EXPECT_EQ(server.call("POST", "/rest/v1/navigation_project_states?on_conflict=user_id,project_id",
                        navigationState(bob.userId, "shared-id"), bob.token, kMerge)
                .json()
                .size(),
            1u);
}

// Tables differ in who sets the version: navigation states are counted by the server, whereas
// projects keep the number the client sends.
TEST(RestTables, merge_updates_only_sent_columns_and_the_server_owns_versions_and_stamps) {
  BackendServer server;
  const Account me = signedIn(server, "merge@example.com");
  const std::string path = "/rest/v1/navigation_project_states?on_conflict=user_id,project_id&select=*";
  // The sent version 41 and the stamp in 2099 are decoys. The created row must start at 1 and
  // carry an earlier time.
  Json first = navigationState(me.userId, "p1");
  first["version"] = 41;
  first["updated_at"] = "2099-01-01T00:00:00Z";
  const HttpReply created = server.call("POST", path, first, me.token, kMerge);
  ASSERT_EQ(created.status, 201) << created.body;
  const Json before = created.json().at(0);
  EXPECT_EQ(before["version"], 1);
  // Times are compared as parsed values, not as text, because the two strings write the UTC offset
  // differently.
  EXPECT_LT(*backend::parseTimestamp(before["updated_at"].get<std::string>()),
            *backend::parseTimestamp("2099-01-01T00:00:00Z"));

  // A client without a semantic key sends no file-browser keys.
  Json second = navigationState(me.userId, "p1");
  second.erase("file_browser_state");
  second.erase("file_browser_state_sealed");
  second["selected_session_id"] = "s2";
  // Sends the version the row already has. The stored value still moves to 2, so it is counted up
  // rather than copied.
  second["version"] = 1;
  const HttpReply merged = server.call("POST", path, second, me.token, kMerge);
  ASSERT_EQ(merged.status, 201) << merged.body;
  const Json after = merged.json().at(0);
  EXPECT_EQ(after["version"], 2);
  EXPECT_EQ(after["selected_session_id"], "s2");
  EXPECT_EQ(after["file_browser_state"], before["file_browser_state"]);
  EXPECT_EQ(after["file_browser_state_sealed"], before["file_browser_state_sealed"]);
  // The merge has to stamp strictly later than the insert, even when the two requests follow each
  // other closely.
  EXPECT_GT(*backend::parseTimestamp(after["updated_at"].get<std::string>()),
            *backend::parseTimestamp(before["updated_at"].get<std::string>()));

  // Projects keep the uploader's version and creation time.
  const Json project = {{"id", "p1"}, {"version", 5}, {"created_at", "2026-01-01T00:00:00Z"}, {"pin_rank", 2}};
  ASSERT_EQ(server.call("POST", "/rest/v1/projects?on_conflict=id", project, me.token, kMerge).status, 201);
  // Sends id and version only. Version goes from 5 to 6 as sent, and created_at and pin_rank keep
  // their first values; the rank uploaded as integer 2 comes back as 2.0.
  const HttpReply bumped = server.call("POST", "/rest/v1/projects?on_conflict=id&select=version,created_at,pin_rank",
                                       Json{{"id", "p1"}, {"version", 6}}, me.token, kMerge);
  ASSERT_EQ(bumped.status, 201) << bumped.body;
  EXPECT_EQ(bumped.json(),
            (Json::array({Json{{"version", 6}, {"created_at", "2026-01-01T00:00:00.000000+00:00"}, {"pin_rank", 2.0}}})));

  // Without a resolution a second insert of the key is a conflict, and a
  // batch may not merge into one row twice.
  const HttpReply plain = server.call("POST", "/rest/v1/projects", Json{{"id", "p1"}}, me.token);
  EXPECT_EQ(plain.status, 409);
  EXPECT_EQ(plain.json()["code"], "23505");
  // Both elements carry the key p2, which is not stored yet, so the clash is within the batch
  // itself. It is refused as a whole, and the read that follows finds no p2.
  const HttpReply twice = server.call("POST", "/rest/v1/projects?on_conflict=id",
                                      Json::array({Json{{"id", "p2"}}, Json{{"id", "p2"}}}), me.token, kMerge);
  EXPECT_EQ(twice.status, 400);
  EXPECT_EQ(twice.json()["code"], "21000");
  EXPECT_EQ(server.call("GET", "/rest/v1/projects?id=eq.p2", std::nullopt, me.token).json(), Json::array());
}

// Sends the same key three ways in turn: as a new row, as a duplicate to skip and as a merge.
TEST(RestTables, ignore_duplicates_answers_nothing_for_an_existing_row) {
  BackendServer server;
  const Account me = signedIn(server, "seed@example.com");
  const std::string path = "/rest/v1/new_session_defaults?on_conflict=user_id&select=user_id,payload,version,updated_at";
  const Json seed = {{"user_id", me.userId}, {"payload", Json{{"agent", "claude"}}}, {"version", 0}};
  const HttpReply first = server.call("POST", path, seed, me.token, kIgnore);
  ASSERT_EQ(first.status, 201) << first.body;
  ASSERT_EQ(first.json().size(), 1u);
  EXPECT_EQ(first.json()[0]["payload"], seed["payload"]);

  // Same user and so the same conflict key, but another payload, which makes an unwanted overwrite
  // visible.
  Json again = seed;
  again["payload"] = Json{{"agent", "codex"}};
  const HttpReply second = server.call("POST", path, again, me.token, kIgnore);
  ASSERT_EQ(second.status, 201) << second.body;
  EXPECT_EQ(second.json(), Json::array());
  // Cuts the path at the question mark to drop on_conflict, then selects the same columns again.
  // Equality with the first reply includes updated_at, so the skipped insert did not touch the
  // stamp either.
  EXPECT_EQ(server.call("GET", path.substr(0, path.find('?')) + "?select=user_id,payload,version,updated_at",
                        std::nullopt, me.token)
                .json(),
            first.json());

  // The client's own version is stored as sent.
  Json update = again;
  // The stored version is 0. A result of 3 can come only from the sent value, since counting up
  // would give 1.
  update["version"] = 3;
  const HttpReply merged = server.call("POST", path, update, me.token, kMerge);
  ASSERT_EQ(merged.status, 201) << merged.body;
  EXPECT_EQ(merged.json()[0]["version"], 3);
  EXPECT_EQ(merged.json()[0]["payload"], update["payload"]);
  // Without return=representation the answer is empty.
  const HttpReply minimal = server.call("POST", path, update, me.token, {{"Prefer", "resolution=merge-duplicates"}});
  EXPECT_EQ(minimal.status, 201);
  EXPECT_TRUE(minimal.body.empty()) << minimal.body;
}

// Follows nav_version through three patches of one profile, from 0 to 3, then tries to change the
// row's id.
TEST(RestTables, profile_patch_answers_one_row_and_counts_navigation_versions) {
  BackendServer server;
  const Account me = signedIn(server, "nav@example.com");
  // The filter picks the caller's own row, and select limits the returned row to the counter.
  const std::string path = "/rest/v1/profiles?id=eq." + me.userId + "&select=nav_version";
  const Json before =
      server.call("GET", "/rest/v1/profiles?select=*&id=eq." + me.userId, std::nullopt, me.token).json().at(0);
  ASSERT_EQ(before["nav_version"], 0);

  // Sending the row's own id is accepted because it changes nothing; a different id is refused at
  // the end of the test.
  const Json body = {{"active_nav_item_kind", "project"},
                     {"active_profile_section", "devices"},
                     {"nav_origin_installation_id", "install-1"},
                     {"active_project_id", "p1"},
                     // Server-owned: ignored.
                     {"nav_version", 50},
                     {"id", me.userId}};
  // The same body is sent twice and the counter still moves to 1 and then 2, so patches are
  // counted even when no value differs.
  for (int expected = 1; expected <= 2; ++expected) {
    const HttpReply reply = server.call("PATCH", path, body, me.token, kReturn);
    ASSERT_EQ(reply.status, 200) << reply.body;
    EXPECT_EQ(reply.json(), (Json::array({Json{{"nav_version", expected}}})));
  }
  // "profile" navigation omits the project: the old one stays.
  const HttpReply minimal = server.call("PATCH", path, Json{{"active_nav_item_kind", "profile"}}, me.token);
  EXPECT_EQ(minimal.status, 204);
  const Json after =
      server.call("GET", "/rest/v1/profiles?select=*&id=eq." + me.userId, std::nullopt, me.token).json().at(0);
  EXPECT_EQ(after["nav_version"], 3);
  EXPECT_EQ(after["active_nav_item_kind"], "profile");
  EXPECT_EQ(after["active_project_id"], "p1");
  EXPECT_EQ(after["nav_origin_installation_id"], "install-1");
  ASSERT_TRUE(after["nav_updated_at"].is_string());
  EXPECT_GT(*backend::parseTimestamp(after["updated_at"].get<std::string>()),
            *backend::parseTimestamp(before["updated_at"].get<std::string>()));

  // Moving the row to another id would hand it to another owner, so the answer is 403 even though
  // the filter matches the caller's own profile.
  const HttpReply moved = server.call("PATCH", path, Json{{"id", "someone-else"}}, me.token, kReturn);
  EXPECT_EQ(moved.status, 403) << moved.body;
}

// Guards the round trip of a time: if the reply or the filter lost microseconds, a client could
// not find a row by the stamp it was just given.
TEST(RestTables, a_timestamp_echoed_back_compares_equal_to_itself) {
  BackendServer server;
  const Account me = signedIn(server, "echo@example.com");
  // The two rows are inserted by separate requests because the cases below need distinct stamps,
  // with one earlier than two.
  ASSERT_EQ(server.call("POST", "/rest/v1/projects", Json::array({Json{{"id", "one"}}}), me.token).status, 201);
  ASSERT_EQ(server.call("POST", "/rest/v1/projects", Json::array({Json{{"id", "two"}}}), me.token).status, 201);
  const Json rows = server.call("GET", "/rest/v1/projects?select=id,updated_at&order=updated_at", std::nullopt, me.token).json();
  ASSERT_EQ(rows.size(), 2u);
  // Ordered by updated_at, the first row is the older one, so its stamp is the dividing line for
  // the lte and gt cases.
  const std::string stamp = rows[0]["updated_at"];
  std::string zulu = stamp;
  // Replaces the six characters of the offset with Z, another spelling of the same instant. The
  // reply must contain "+00:00", or replace would throw.
  zulu.replace(zulu.find("+00:00"), 6, "Z");

  const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
      {"updated_at=eq." + escaped(stamp), {"one"}},
      {"updated_at=eq." + escaped(zulu), {"one"}},
      {"updated_at=lte." + escaped(stamp), {"one"}},
      {"updated_at=gt." + escaped(stamp), {"two"}},
      {"or=" + escaped("(updated_at.eq.\"" + stamp + "\")"), {"one"}},
  };
  for (const auto& [query, expected] : cases) {
    SCOPED_TRACE(query);
    const HttpReply reply = server.call("GET", "/rest/v1/projects?select=id&" + query, std::nullopt, me.token);
    ASSERT_EQ(reply.status, 200) << reply.body;
    EXPECT_EQ(idsOf(reply.json()), expected);
  }
}

// `count` copies of `item`, joined by `separator`.
std::string repeated(const std::string& item, int count, const std::string& separator = ",") {
  // The first item stands outside the loop so that no separator leads or trails; three copies of
  // id give "id,id,id". A count below one still yields one item.
  std::string text = item;
  for (int i = 1; i < count; ++i) text += separator + item;
  return text;
}

// "(version.neq.0,...)" with `count` conditions.
std::string conditionList(int count) {
  std::string text = "(version.neq.0";
  // The numbers differ so that the conditions do too: a count of 3 gives
  // "(version.neq.0,version.neq.1,version.neq.2)".
  for (int i = 1; i < count; ++i) text += ",version.neq." + std::to_string(i);
  return text + ")";
}

// "(version.eq.1,and(version.eq.1,and(...)))" with `levels` groups.
std::string nestedGroups(int levels) {
  std::string text = "(version.eq.1";
  for (int i = 1; i < levels; ++i) text += ",and(version.eq.1";
  // Each level opened one parenthesis, so the same number closes them. Three levels give
  // "(version.eq.1,and(version.eq.1,and(version.eq.1)))".
  return text + std::string(static_cast<std::size_t>(levels), ')');
}

// Each query is refused before any SQL exists: past the bounds a request
// either outgrows what SQLite accepts or makes the one store thread work
// far beyond what its size suggests.
TEST(RestTables, oversized_queries_are_bad_requests_and_queries_at_the_bounds_still_answer) {
  // Bounds are tested in pairs: a value just past one must get 400, and the value on it must still
  // return the right rows.
  BackendServer server;
  const Account me = signedIn(server, "bounds@example.com");
  ASSERT_EQ(server.call("POST", "/rest/v1/projects", Json{{"id", "p1"}, {"version", 1}}, me.token).status, 201);
  ASSERT_EQ(server.call("POST", "/rest/v1/projects", Json{{"id", "p2"}, {"version", 2}}, me.token).status, 201);

  // The bounds are 100 select items, 100 order terms, 200 conditions, 1000 list values and 8
  // nested groups. A star counts as one item, so a star plus 100 names is 101. Order terms are
  // added up over repeated order parameters, so splitting them does not help. 9223372036854775808
  // is 2^63, one more than a signed 64-bit integer holds.
  const std::vector<std::pair<std::string, std::string>> refused = {
      {"more result columns than SQLite allows", "select=" + repeated("id", 2001)},
      {"a select past the bound", "select=" + repeated("id", 101)},
      {"a star among too many items", "select=*," + repeated("version", 100)},
      {"more order terms than SQLite allows", "order=" + repeated("id", 2001)},
      {"an order past the bound", "order=" + repeated("version.desc", 101)},
      {"order terms counted across parameters", repeated("order=id", 101, "&")},
      {"column filters past the bound", repeated("version=neq.1", 201, "&")},
      {"a logic tree past the bound", "or=" + escaped(conditionList(201))},
      {"an in list past the bound", "id=in.(" + repeated("x", 1001) + ")"},
      {"groups nested past the bound", "or=" + escaped(nestedGroups(9))},
      {"a limit past the largest integer", "limit=9223372036854775808"},
      {"an offset past the largest integer", "offset=99999999999999999999"},
  };
  for (const auto& [name, query] : refused) {
    SCOPED_TRACE(name);
    const HttpReply reply = server.call("GET", "/rest/v1/projects?" + query, std::nullopt, me.token);
    // Failure output is cut to 300 characters because these replies can be very long.
    EXPECT_EQ(reply.status, 400) << reply.body.substr(0, 300);
    const Json body = reply.json();
    // If the reply is not an object, the body itself is compared, so the check fails and prints it
    // instead of failing on the lookup.
    EXPECT_EQ(body.is_object() ? body["code"] : body, "PGRST100");
  }

  // With 200 alternatives of the form version.neq.n, both rows satisfy at least one. The eight
  // nested groups all ask for version 1, which leaves p1. An offset at the integer maximum is
  // valid and simply passes all rows.
  const std::vector<std::tuple<std::string, std::string, std::vector<std::string>>> answered = {
      {"a repeated order column keeps its first direction", "order=id.desc,id.asc", {"p2", "p1"}},
      {"the most order terms", "order=" + repeated("version.desc", 100), {"p2", "p1"}},
      {"the most conditions in one tree", "or=" + escaped(conditionList(200)) + "&order=id", {"p1", "p2"}},
      {"the longest in list", "version=in.(" + repeated("2", 1000) + ")", {"p2"}},
      {"the deepest groups", "or=" + escaped(nestedGroups(8)), {"p1"}},
      {"the largest limit", "limit=9223372036854775807&order=id", {"p1", "p2"}},
      {"the largest offset", "offset=9223372036854775807", {}},
  };
  for (const auto& [name, query, ids] : answered) {
    SCOPED_TRACE(name);
    const HttpReply reply = server.call("GET", "/rest/v1/projects?select=id&" + query, std::nullopt, me.token);
    ASSERT_EQ(reply.status, 200) << reply.body.substr(0, 300);
    EXPECT_EQ(idsOf(reply.json()), ids);
  }

  // A name selected again is read once: the row holds it once, where it
  // was first named.
  const HttpReply repeats = server.call("GET", "/rest/v1/projects?select=" + repeated("id,version", 50) + "&id=eq.p1",
                                        std::nullopt, me.token);
  ASSERT_EQ(repeats.status, 200) << repeats.body;
  EXPECT_EQ(repeats.json(), (Json::array({Json{{"id", "p1"}, {"version", 1}}})));
}

// The test client gives up after 20 seconds: a status of 0 below means the
// one store thread was still busy with the request.
TEST(RestTables, a_column_selected_again_is_read_once_and_thousands_of_names_are_refused) {
  BackendServer server;
  const Account me = signedIn(server, "large@example.com");
  // 65,536 characters per row. Read again for each of 100 repeats over four rows, that would be
  // 26,214,400 characters, while reading the column once takes 262,144.
  const std::string filler(64 << 10, 'x');
  for (int i = 0; i < 4; ++i) {
    const Json project = {{"id", "large-" + std::to_string(i)}, {"sealed_meta", Json{{"c", filler}}}};
    ASSERT_EQ(server.call("POST", "/rest/v1/projects", project, me.token).status, 201);
  }
  const std::string path = "/rest/v1/projects?select=";
  const HttpReply repeats = server.call("GET", path + repeated("sealed_meta", 100), std::nullopt, me.token);
  ASSERT_EQ(repeats.status, 200) << repeats.body.substr(0, 300);
  ASSERT_EQ(repeats.json().size(), 4u);
  // The last of the four rows is checked in full, so the large value has to arrive uncut.
  EXPECT_EQ(repeats.json()[3]["sealed_meta"]["c"], filler);
  // 1999 names stay below SQLite's default limit of 2000 columns, so the refusal has to come from
  // the server's own bound of 100.
  const HttpReply thousands = server.call("GET", path + repeated("sealed_meta", 1999), std::nullopt, me.token);
  EXPECT_EQ(thousands.status, 400) << thousands.body.substr(0, 300);
  // A small read afterwards shows that the server is still answering.
  EXPECT_EQ(server.call("GET", path + "id&limit=1", std::nullopt, me.token).status, 200);
}

// Builds rows that carry a single field, numbered from 0: prefix n and count 3 give n0, n1 and n2.
// Columns left out are filled in or defaulted by the server. A count of 0 gives an empty array.
Json idRows(const std::string& field, const std::string& prefix, int count) {
  Json rows = Json::array();
  for (int i = 0; i < count; ++i) rows.push_back(Json{{field, prefix + std::to_string(i)}});
  return rows;
}

// A request writes at most 10,000 rows, sent or matched: a merge that large
// keeps every row, one row more is refused whole.
TEST(RestTables, a_write_keeps_every_row_up_to_its_cap_and_past_it_writes_none) {
  // Rows, not time, are under test: a build with checks can take seconds.
  BackendServer server({"--request-time-limit", "600000"});
  const Account me = signedIn(server, "batch@example.com");
  // Leaves out return=representation, so ten thousand written rows are not sent back.
  const Headers merge = {{"Prefer", "resolution=merge-duplicates"}};
  const HttpReply merged =
      server.call("POST", "/rest/v1/projects?on_conflict=id", idRows("id", "", 10000), me.token, merge);
  ASSERT_EQ(merged.status, 201) << merged.body.substr(0, 300);
  // Ids run from 0 to 9999, so finding 9999 shows that the batch was stored through to its last
  // row.
  const HttpReply last = server.call("GET", "/rest/v1/projects?select=id&id=eq.9999", std::nullopt, me.token);
  EXPECT_EQ(idsOf(last.json()), std::vector<std::string>{"9999"});

  const std::string states = "/rest/v1/navigation_project_states";
  // Two requests are needed to get past the cap: 10,000 rows here and one more below make 10,001
  // for a single DELETE to match.
  ASSERT_EQ(server.call("POST", states, idRows("project_id", "s", 10000), me.token).status, 201);
  ASSERT_EQ(server.call("POST", states, idRows("project_id", "t", 1), me.token).status, 201);

  // The absent field is a read that must come back empty after the refusal. An empty string skips
  // that check, as for the DELETE, whose rows must still be there.
  struct Case {
    std::string method;
    std::string path;
    std::optional<Json> body;
    std::string absent;
  };
  // The POST carries 10,001 rows and looks for n0 afterwards, the first one, which would be stored
  // if rows were written up to the cap. The DELETE sends no rows; its like.* filter matches all
  // the states, so the cap applies to matches.
  const std::vector<Case> cases = {
      {"POST", "/rest/v1/projects?on_conflict=id", idRows("id", "n", 10001), "/rest/v1/projects?select=id&id=eq.n0"},
      {"DELETE", states + "?project_id=like.*", std::nullopt, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method);
    const HttpReply refused = server.call(c.method, c.path, c.body, me.token, merge);
    EXPECT_EQ(refused.status, 413) << refused.body.substr(0, 300);
    EXPECT_EQ(refused.json()["code"], "54000");
    if (!c.absent.empty()) EXPECT_TRUE(server.call("GET", c.absent, std::nullopt, me.token).json().empty());
  }
  // Picks the first and last row of the large batch and the single extra one. All three must
  // remain, since the refused DELETE may not remove a part of them.
  const HttpReply kept =
      server.call("GET", states + "?select=project_id&project_id=in.(s0,s9999,t0)", std::nullopt, me.token);
  EXPECT_EQ(kept.json().size(), 3u) << kept.body;
}

// A request still running at the time limit is stopped and what it wrote so
// far undone; the next one is served.
TEST(RestTables, a_request_past_the_time_limit_writes_nothing_and_the_next_is_served) {
  // This limit is low enough to interrupt the large insert but must leave room for the sign-in and
  // the single-row write at the end.
  BackendServer server({"--request-time-limit", "100"});
  const Account me = signedIn(server, "slow@example.com");
  // Ten thousand rows, each with its notice to the devices: several times
  // the limit even in a fast build.
  const std::string states = "/rest/v1/navigation_project_states";
  // The batch is exactly at the row cap, so the refusal comes from the time limit and not from the
  // 413 check.
  const HttpReply stopped = server.call("POST", states, idRows("project_id", "slow", 10000), me.token);
  EXPECT_EQ(stopped.status, 500) << stopped.body.substr(0, 300);
  EXPECT_EQ(stopped.json()["code"], "57014");
  // One leftover row would be enough to show a partial write, so limit=1 suffices.
  EXPECT_TRUE(server.call("GET", states + "?select=project_id&limit=1", std::nullopt, me.token).json().empty());
  // The same server and table accept a single row right after the stopped request, so the
  // interruption does not carry over to later ones.
  EXPECT_EQ(server.call("POST", states, Json{{"project_id", "quick"}}, me.token).status, 201);
}

}  // namespace
}  // namespace vessa::backend_test
