// The analytics, diagnostics, telemetry and install hand-off functions
// played on the local backend and on the hosted database side by side: the
// same answers and refusals, and the same rows stored, byte for byte where
// a resend is compared by its text.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>

#include "backend/backend_time.h"
#include "backend/store.h"
#include "backend/support/client_requests.h"
#include "backend/support/side_by_side.h"

namespace vessa::backend_test {
namespace {

// Columns the local file keeps as JSON text or as microseconds, read back
// as the hosted side's jsonb and timestamptz are.
const std::set<std::string> kStoredJsonColumns = {"event", "payload", "record"};
// Membership here is by column name alone. An integer column not named here, such as app_build,
// stays a plain number, so a query that selects another time column needs its name added, or the
// local microseconds are compared with the hosted timestamp text.
const std::set<std::string> kStoredTimeColumns = {"received_at", "remind_at"};

// The null members are sent as explicit nulls, not left out. Two calls with the same installation
// id describe the same device, because nothing else varies here.
Json reportedDeviceParams(const std::string& installationId) {
  return Json{{"device_installation_id", installationId},
              {"device_name", "Desk"},
              {"device_platform", "linux"},
              {"device_public_key", "ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIDesk desk"},
              {"device_can_host", true},
              {"device_ssh_username", nullptr},
              {"device_ssh_port", nullptr},
              {"device_setup_state", nullptr},
              {"device_app_build", 264}};
}

// The index goes into both the name and props.count, so the events of a batch differ from one
// another. The props mix a fraction, an integer and a nested list, which have to read back alike
// from JSON text and from jsonb.
Json loggedEvent(int index) {
  return Json{{"installation_id", "inst-a"},
              {"flow_id", "flow-1"},
              {"name", "step_" + std::to_string(index)},
              {"props", Json{{"ratio", 0.25}, {"count", index}, {"tags", Json::array({"a", "b"})}}},
              {"platform", "linux"},
              {"app_build", 264},
              {"client_ts", "2026-12-17T10:00:00.000Z"}};
}

// Fifty events whose compact JSON is exactly `bytes` long; jsonb's own text
// of them, with its spaces, is longer.
Json eventsOfSize(std::size_t bytes) {
  Json events = Json::array();
  for (int i = 0; i < 50; ++i) events.push_back(loggedEvent(i));
  // The empty padding is added before measuring, so that its key, quotes, colon and comma are
  // already part of the measured size.
  events.back()["padding"] = "";
  // Escapes and two-byte characters count as the bytes they are written in.
  const std::string start = "\xC3\xA9\n\"";
  // The 6 is the length of `start` once written as JSON: two bytes for the accented letter, two
  // for the escaped newline and two for the escaped quote, although the string itself holds four
  // bytes. The subtraction below is unsigned, so `bytes` must not be less than `used`.
  const std::size_t used = events.dump().size() + 6;
  events.back()["padding"] = start + std::string(bytes - used, 'x');
  return events;
}

// The optional country, upload route and forwarder are left out, so a test that needs them adds
// them itself. The time has milliseconds, which lets a test see how the fraction is written back.
Json telemetryChoiceParams(const std::string& installation, const std::string& choice = "allow") {
  return Json{{"p_installation_id", installation}, {"p_app_build", 264},
              {"p_platform", "linux"},             {"p_choice", choice},
              {"p_occurred_at", "2026-12-17T09:00:00.123Z"}, {"p_schema_version", 1}};
}

// The change works on a report that is otherwise acceptable, so a refusal can be put down to the
// one member it touched. It may erase members as well as set them.
Json changedReport(const std::string& attemptId, const std::function<void(Json&)>& change) {
  Json report = connectionReport(attemptId);
  change(report);
  return report;
}

// A health snapshot listing client keys, `bytes` long as the size limit
// measures it: pretty-printed with a one-space indent.
Json healthOfPrettySize(std::size_t bytes) {
  Json health = {{"v", 1}, {"observed_at_ms", 1797500000000}, {"host_app_build", 264}, {"client_keys", Json::array()}};
  // An entry takes about a hundred bytes when pretty-printed, so adding one while more than 200
  // bytes are still free cannot overshoot. The loop has to run at least once, because back() below
  // needs an entry; `bytes` must therefore exceed the size of the bare object by more than 200.
  for (int i = 0; health.dump(1).size() + 200 < bytes; ++i) {
    health["client_keys"].push_back(
        Json{{"installation_id", "installation-" + std::to_string(1000 + i)}, {"key_fp8", "0a1b2c3d"}, {"present", true}});
  }
  Json& last = health["client_keys"].back()["installation_id"];
  // What is left, at most 200 bytes, is made up with one-byte letters in the last installation id.
  // The size is measured before the assignment, so adding that many letters lands exactly on
  // `bytes`.
  last = last.get<std::string>() + std::string(bytes - health.dump(1).size(), 'k');
  return health;
}

// Reports whose batch, as the client writes it, is exactly `bytes` long.
Json reportsOfSize(const std::string& attemptPrefix, int count, std::size_t bytes) {
  Json reports = Json::array();
  for (int i = 0; i < count; ++i) reports.push_back(connectionReport(attemptPrefix + std::to_string(i)));
  // The member is set to an empty string first, so its key and quotes are counted in `used`. The
  // letters added afterwards cost one byte each and need no escaping, which makes the total exact.
  reports.back()["client_as_org"] = "";
  const std::size_t used = reports.dump().size();
  reports.back()["client_as_org"] = std::string(bytes - used, 'o');
  return reports;
}

// The local backend sees the test's own address; the hosted database reads
// the client's from the gateway's headers, which these requests do not carry.
Json withoutObservedAddress(Json value) {
  // The address sits at different depths: under body in a reply, and inside record in a stored
  // row. Hence the walk through both objects and lists. Erasing by key is meant for objects, so
  // lists are passed over here and handled through their members.
  if (value.is_object()) value.erase("server_observed_ip");
  if (value.is_object() || value.is_array()) {
    for (Json& member : value) member = withoutObservedAddress(member);
  }
  return value;
}

// Fixture for the tests below. Calls go out through rpcAsUsers or directly through sides->rpcSame,
// and storedRows then reads back what each side kept. The variants ending in Same also expect the
// two sides to agree and hand back one value to look into. Calls that returned a TwinReply have
// not been compared yet; that form is for answers that are expected to differ in some member.
class ReportFunctions : public TwoUsersSideBySide {
 protected:
  // The installation as a device of the user's account, reported from a
  // session of its own as a second computer does.
  void addDevice(const TwinUser& user, const std::string& installation) {
    // The label joins user and installation, as in "A inst-a", so devices of one user sign in
    // under different labels. The user's own session stays as it was and goes on making the test's
    // calls.
    const TwinUser device = sides->signInAgain(user, user.label + " " + installation);
    sides->rpcSame(device, "report_device", reportedDeviceParams(installation));
  }

  // Both sides' answers, with "<user A>" and "<user B>" in the parameters
  // standing for that side's id of the user. A body too large for a psql
  // variable goes to the hosted side inside the statement, in a transaction
  // that is rolled back: what the call stores there is not kept.
  TwinReply rpcAsUsers(const TwinUser& as, const std::string& name, const Json& params, bool largeBody = false) {
    // A std::function, because the lambda calls itself for nested members. A placeholder is
    // replaced when it is the whole string value; one inside a longer string, or used as a key, is
    // sent as it stands.
    const std::function<Json(const Json&, bool)> sideParams = [&](const Json& value, bool onLocal) -> Json {
      if (value.is_object() || value.is_array()) {
        Json copy = value;
        for (auto& member : copy) member = sideParams(member, onLocal);
        return copy;
      }
      for (const TwinUser* user : {&a, &b}) {
        if (value == "<user " + user->label + ">") return onLocal ? user->localUserId : user->hosted.id;
      }
      return value;
    };
    // A failure is cut down to code, message and details, with null for one that is missing. Other
    // members of an error body therefore take no part in the comparison, while a successful body
    // is compared whole.
    const auto replyOf = [](bool ok, const Json& body) {
      if (ok) return Json{{"ok", true}, {"body", body}};
      Json failure = Json::object();
      for (const char* key : {"code", "message", "details"}) failure[key] = body.value(key, Json());
      return Json{{"ok", false}, {"body", failure}};
    };
    const HttpReply local = sides->local.rpc(name, sideParams(params, true), as.localToken);
    Json hosted;
    if (largeBody) {
      std::string body = sideParams(params, false).dump();
      // Doubles each single quote for the SQL literal. With it's, the quote at 2 becomes two
      // quotes at 2 and 3, and the search goes on at 4. Resuming at 3 would find the inserted
      // quote again and never end.
      for (auto at = body.find('\''); at != std::string::npos; at = body.find('\'', at + 2)) body.insert(at, 1, '\'');
      const PsqlResult result =
          sides->hosted.attempt(as.hosted, "SELECT vessa_test.rpc('" + name + "', '" + body + "'::jsonb)");
      EXPECT_TRUE(result.ok) << result.err;
      const Json answer = result.ok ? parseJson(result.out) : Json{{"status", 0}, {"body", nullptr}};
      // Inside the statement there is no HTTP reply, so the status comes from the answer's own
      // member and is judged by the same 200 to 299 range as the local reply.
      const int status = answer["status"].get<int>();
      hosted = replyOf(status >= 200 && status < 300, answer["body"]);
    } else {
      const GatewayReply reply = sides->hosted.rpc(as.hosted, name, sideParams(params, false));
      hosted = replyOf(reply.ok(), reply.body);
    }
    // Both replies are normalised before they leave, so ids put in for the placeholders can be
    // compared although each side has its own.
    return TwinReply{sides->normalised(replyOf(local.status >= 200 && local.status < 300, local.json())),
                     sides->normalised(hosted)};
  }

  Json rpcSameAsUsers(const TwinUser& as, const std::string& name, const Json& params, bool largeBody = false) {
    SCOPED_TRACE(name);
    return sides->same(rpcAsUsers(as, name, params, largeBody));
  }

  // For choices sent directly, where server_observed_ip differs between the sides by design. It is
  // dropped from both replies before they are compared, and the rest still has to match.
  Json recordChoice(const TwinUser& as, const Json& params) {
    const TwinReply reply = rpcAsUsers(as, "record_connection_telemetry_choice", params);
    return sides->same(TwinReply{withoutObservedAddress(reply.local), withoutObservedAddress(reply.hosted)});
  }

  // The rows a query selects on each side, normalised; ":user" stands for
  // the user's id on each side.
  TwinReply storedRows(const TwinUser& user, const std::string& sql) {
    const auto withUser = [&](const std::string& id) {
      std::string text = sql;
      // The search starts from the beginning after each replacement, which ends because a user id
      // does not contain ":user". The quotes are added here, so queries write the marker bare. The
      // column name user_id is not touched, as it has no colon.
      for (auto at = text.find(":user"); at != std::string::npos; at = text.find(":user")) {
        text.replace(at, 5, "'" + id + "'");
      }
      return text;
    };
    Json local = Json::array();
    {
      // Opened read-only, so reading back cannot change the file the local backend is serving. The
      // enclosing block closes the store before the hosted side is queried.
      backend::SqliteBackendStore store(sides->local.dataDir() / "backend.sqlite3", backend::StoreAccess::readOnly);
      for (const auto& row : store.select(withUser(user.localUserId))) {
        Json object = Json::object();
        for (const auto& [column, value] : row) {
          if (const auto* text = std::get_if<std::string>(&value)) {
            // Columns listed as JSON are parsed and so compared by content. The report column is
            // not listed, which keeps it a string: there a difference in spacing, key order or
            // number format makes the sides unequal.
            object[column] = kStoredJsonColumns.contains(column) ? parseJson(*text) : Json(*text);
          } else if (const auto* number = std::get_if<std::int64_t>(&value)) {
            object[column] = kStoredTimeColumns.contains(column) ? Json(backend::formatTimestamp(*number)) : Json(*number);
          } else {
            // Null ends up here, and so would a value that is neither text nor a 64-bit integer. A
            // query selecting such a column needs a branch of its own.
            object[column] = nullptr;
          }
        }
        local.push_back(sides->normalised(object));
      }
    }
    // jsonb_agg over no rows gives null, and the coalesce turns that into an empty list, which
    // equals the empty local one. The query is wrapped as a subselect, so it must not end in a
    // semicolon.
    Json hosted = sides->normalised(
        sides->hosted.query("SELECT coalesce(jsonb_agg(to_jsonb(t)), '[]') FROM (" + withUser(user.hosted.id) + ") t;"));
    // The queries carry no ORDER BY, so the rows of both sides are put in order by their text once
    // they are normalised. An index into the result therefore follows that text order and not the
    // order of insertion.
    const auto byText = [](const Json& x, const Json& y) { return x.dump() < y.dump(); };
    std::sort(local.begin(), local.end(), byText);
    std::sort(hosted.begin(), hosted.end(), byText);
    return TwinReply{local, hosted};
  }

  // Returns the agreed rows as a list, so a test can check their number or compare with an empty
  // list.
  Json storedSame(const TwinUser& user, const std::string& sql) {
    SCOPED_TRACE(sql);
    return sides->same(storedRows(user, sql));
  }

  // The same statement on the local file and, as its owner, on the hosted
  // database; ":user" as above.
  void writeBoth(const TwinUser& user, const std::string& localSql, const std::string& hostedSql) {
    const auto withUser = [](std::string text, const std::string& id) {
      for (auto at = text.find(":user"); at != std::string::npos; at = text.find(":user")) {
        text.replace(at, 5, "'" + id + "'");
      }
      return text;
    };
    // Opened for writing and closed again at the end of the statement. The two SQL texts are
    // separate because the local file counts time in microseconds where the hosted table has
    // timestamptz.
    backend::SqliteBackendStore(sides->local.dataDir() / "backend.sqlite3").execute(withUser(localSql, user.localUserId));
    // The statement runs as a common table expression that returns one row per written row, and
    // the outer select turns their count into the JSON value the query yields. hostedSql must
    // therefore be a single INSERT, UPDATE or DELETE with no RETURNING clause and no semicolon of
    // its own.
    sides->hosted.query("WITH written AS (" + withUser(hostedSql, user.hosted.id) +
                        " RETURNING 1) SELECT to_jsonb(count(*)) FROM written;");
  }

};

// These queries name their columns instead of using a star, so a column that exists on one side
// alone does not enter the comparison. The ":user" marker is filled in by storedRows.
constexpr const char* kStoredEvents = "SELECT user_id, event, received_at FROM client_events WHERE user_id = :user";
constexpr const char* kStoredDiagnostics =
    "SELECT user_id, payload, received_at FROM keyring_diagnostics WHERE user_id = :user";
constexpr const char* kStoredChoices =
    "SELECT installation_id, app_build, record, choice, received_at FROM telemetry_choices WHERE user_id = :user";
// The report comes back as text, so equality here means the same characters on both sides. The
// route and forwarder are stored beside it and not inside that text.
constexpr const char* kStoredReports =
    "SELECT attempt_id, report, upload_via, forwarder_installation_id, received_at FROM telemetry_reports "
    "WHERE user_id = :user";

// Counts first, bytes last. The oversized calls at the end are kept by the local side but rolled
// back on the hosted one, so the stored rows can no longer be compared after them.
TEST_F(ReportFunctions, client_events_are_kept_in_batches_of_fifty_and_256_kib_of_compact_json) {
  Json fifty = Json::array();
  for (int i = 0; i < 50; ++i) fifty.push_back(loggedEvent(i));
  sides->rpcSame(a, "log_client_events", Json{{"events", fifty}});
  // An event may arrive twice after a lost answer.
  sides->rpcSame(a, "log_client_events", Json{{"events", fifty}});

  Json fiftyOne = fifty;
  // One event more than the batch accepted above, and otherwise the same, so the count is what
  // gets it refused.
  fiftyOne.push_back(loggedEvent(50));
  const struct {
    const char* name;
    Json params;
    const char* message;
  } refusals[] = {
      {"fifty-one events", Json{{"events", fiftyOne}}, "too_many_events"},
      {"not a list", Json{{"events", "step_1"}}, "invalid events"},
      {"no events", Json::object(), "invalid events"},
      {"a list with a number", Json{{"events", Json::array({loggedEvent(0), 7})}}, "invalid events"},
  };
  // The refused batches hold acceptable events too, fifty or more in one case and a single one
  // before the number 7 in another. The row count after the loop shows that none of these was
  // stored.
  for (const auto& refusal : refusals) {
    SCOPED_TRACE(refusal.name);
    EXPECT_EQ(sides->rpcSame(a, "log_client_events", refusal.params)["body"]["message"], refusal.message);
  }
  // Nothing of a refused batch was kept, and B's events are B's alone.
  EXPECT_EQ(storedSame(a, kStoredEvents).size(), 100u);
  sides->rpcSame(b, "log_client_events", Json{{"events", Json::array({loggedEvent(7)})}});
  EXPECT_EQ(storedSame(b, kStoredEvents).size(), 1u);
  // Two accepted batches of fifty, the second an exact resend, make 100 rows: events are not
  // deduplicated. B's one event leaves the number unchanged.
  EXPECT_EQ(storedSame(a, kStoredEvents).size(), 100u);

  const Json exactly = eventsOfSize(256 * 1024);
  // Checks the helper itself: 256 * 1024 is 262144 bytes. Were it off by one, the pair of calls
  // below would no longer sit on the two sides of the limit.
  ASSERT_EQ(exactly.dump().size(), 256u * 1024);
  EXPECT_TRUE(rpcSameAsUsers(a, "log_client_events", Json{{"events", exactly}}, true)["ok"]);
  EXPECT_EQ(rpcSameAsUsers(a, "log_client_events", Json{{"events", eventsOfSize(256 * 1024 + 1)}}, true)["body"]
               ["message"],
            "events_too_large");
}

TEST_F(ReportFunctions, a_keyring_diagnostic_is_the_callers_own_and_bounded_in_code_points) {
  // 1024 letters of two bytes make 2048 bytes, and below 128 faces of four bytes make 512. Both
  // are accepted where 1025 and 129 characters are refused, so the limits count code points and
  // not bytes.
  std::string accented;
  for (int i = 0; i < 1024; ++i) accented += "\xC3\xA9";
  std::string faces;
  for (int i = 0; i < 128; ++i) faces += "\xF0\x9F\x98\x80";
  const struct {
    const char* name;
    Json params;
    const char* message;  // none when it is stored
  } cases[] = {
      {"1024 two-byte characters", keyringPayload("<user A>", "no_secret_service", accented), nullptr},
      {"128 four-byte characters", keyringPayload("<user A>", faces, "d"), nullptr},
      {"a code that is no text", keyringPayload("<user A>", 17, "d"), nullptr},
      {"another user", keyringPayload("<user B>", "c", "d"), "user_mismatch"},
      {"no user", keyringPayload(nullptr, "c", "d"), "user_mismatch"},
      {"a 129-character code", keyringPayload("<user A>", std::string(129, 'c'), "d"), "invalid payload"},
      {"1025 characters of detail", keyringPayload("<user A>", "c", accented + "e"), "invalid payload"},
      {"a payload that is no object", Json{{"payload", "no_secret_service"}}, "invalid payload"},
  };
  // A null message marks a case that must be stored, so one table drives both outcomes. The calls
  // go through rpcSameAsUsers because the payloads carry user placeholders that need each side's
  // own id.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Json reply = rpcSameAsUsers(a, "submit_keyring_diagnostic", c.params);
    EXPECT_EQ(reply["ok"], c.message == nullptr);
    if (c.message != nullptr) {
      EXPECT_EQ(reply["body"]["message"], c.message);
    }
  }
  // Three of the cases have no message, the numeric code among them, and each leaves one row. The
  // refused ones leave none.
  EXPECT_EQ(storedSame(a, kStoredDiagnostics).size(), 3u);
  // B cannot file a diagnostic in A's name.
  EXPECT_EQ(rpcSameAsUsers(b, "submit_keyring_diagnostic", keyringPayload("<user A>", "c", "d"))["body"]["code"], "42501");
  EXPECT_EQ(storedSame(b, kStoredDiagnostics), Json::array());
}

TEST_F(ReportFunctions, a_telemetry_choice_is_refused_alike_for_each_bad_parameter_and_foreign_device) {
  // Both devices belong to A, so a row of the table fails for the reason it names. The ids inst-9
  // and host-9 are never added, which is what makes them foreign.
  addDevice(a, "inst-a");
  addDevice(a, "host-1");
  const auto with = [](const char* key, const Json& value) {
    Json params = telemetryChoiceParams("inst-a");
    // A null value removes the parameter, so the cases built this way send a call without it. An
    // explicit null is sent by forwardedBy below, where route and forwarder are always present.
    if (value.is_null()) {
      params.erase(key);
    } else {
      params[key] = value;
    }
    return params;
  };
  const auto forwardedBy = [](const Json& via, const Json& forwarder) {
    Json params = telemetryChoiceParams("inst-a");
    params["p_upload_via"] = via;
    params["p_forwarder_installation_id"] = forwarder;
    return params;
  };
  const struct {
    const char* name;
    Json params;
    const char* message;
  } refusals[] = {
      {"no installation", with("p_installation_id", nullptr), "invalid p_installation_id"},
      {"an installation that is a number", with("p_installation_id", 5), "invalid p_installation_id"},
      {"an empty installation", with("p_installation_id", ""), "invalid p_installation_id"},
      {"a build as text", with("p_app_build", "264"), "invalid p_app_build"},
      {"a build not whole", with("p_app_build", 264.5), "invalid p_app_build"},
      {"a build past 64 bits", with("p_app_build", 18446744073709551615ull), "invalid p_app_build"},
      {"no platform", with("p_platform", nullptr), "invalid p_platform"},
      {"a choice out of its words", with("p_choice", "maybe"), "invalid p_choice"},
      {"an unreadable time", with("p_occurred_at", "soon"), "invalid p_occurred_at"},
      {"a time that is a number", with("p_occurred_at", 20261217), "invalid p_occurred_at"},
      {"a schema version as text", with("p_schema_version", "1"), "invalid p_schema_version"},
      {"a country that is a number", with("p_client_country", 49), "invalid p_client_country"},
      {"an unknown route", forwardedBy("relay", "host-1"), "invalid_forwarder"},
      {"a host without its id", forwardedBy("host", nullptr), "invalid_forwarder"},
      {"a host with an empty id", forwardedBy("host", ""), "invalid_forwarder"},
      {"an id without a route", forwardedBy(nullptr, "host-1"), "invalid_forwarder"},
      {"a host not of the account", forwardedBy("host", "host-9"), "forwarder_not_authorized"},
      {"an installation not of the account", telemetryChoiceParams("inst-9"), "device_not_authorized"},
  };
  // The whole build number in the table, 18446744073709551615, is the largest unsigned 64-bit
  // value and lies beyond the signed maximum of 9223372036854775807. It is refused like 264.5, not
  // wrapped to a negative number.
  for (const auto& refusal : refusals) {
    SCOPED_TRACE(refusal.name);
    EXPECT_EQ(sides->rpcSame(a, "record_connection_telemetry_choice", refusal.params)["body"]["message"],
              refusal.message);
  }
  // B's session knows none of A's devices, as installation or as host.
  Json viaAsHost = telemetryChoiceParams("inst-b");
  // The installation inst-b is B's own, so the call gets past the device check and is refused for
  // its forwarder, which belongs to A.
  viaAsHost["p_upload_via"] = "host";
  viaAsHost["p_forwarder_installation_id"] = "host-1";
  addDevice(b, "inst-b");
  EXPECT_EQ(sides->rpcSame(b, "record_connection_telemetry_choice", telemetryChoiceParams("inst-a"))["body"]["message"],
            "device_not_authorized");
  EXPECT_EQ(sides->rpcSame(b, "record_connection_telemetry_choice", viaAsHost)["body"]["message"],
            "forwarder_not_authorized");
  // Neither user has a row, so a refusal at any of the checks above leaves nothing behind.
  EXPECT_EQ(storedSame(a, kStoredChoices), Json::array());
  EXPECT_EQ(storedSame(b, kStoredChoices), Json::array());
}

TEST_F(ReportFunctions, a_telemetry_choice_is_recorded_once_per_build_with_who_forwarded_it) {
  addDevice(a, "inst-a");
  addDevice(a, "host-1");
  Json direct = telemetryChoiceParams("inst-a", "decline");
  direct["p_client_country"] = "DE";
  // A build written as 264.0 counts as whole here, and the choice is recorded. Telemetry reports
  // are stricter: there the same 264.0 is refused.
  direct["p_app_build"] = 264.0;
  // Called without the comparison, since the address has to be seen on each side first: the local
  // backend saw the loopback address, the hosted one had no header to read. The address is removed
  // afterwards and the rest compared.
  const TwinReply recorded = rpcAsUsers(a, "record_connection_telemetry_choice", direct);
  EXPECT_EQ(recorded.local["body"]["server_observed_ip"], "127.0.0.1");
  EXPECT_TRUE(recorded.hosted["body"]["server_observed_ip"].is_null());
  EXPECT_EQ(sides->same(TwinReply{withoutObservedAddress(recorded.local), withoutObservedAddress(recorded.hosted)})
                ["body"]["occurred_at"],
            "2026-12-17T09:00:00.123000+00:00");

  // A later choice for the same build replaces it; another build is its own.
  Json forwarded = telemetryChoiceParams("inst-a", "allow");
  forwarded["p_upload_via"] = "host";
  forwarded["p_forwarder_installation_id"] = "host-1";
  // Compared whole, address included: a forwarded choice has a null address on both sides, so
  // nothing needs to be stripped.
  const Json viaHost = sides->rpcSame(a, "record_connection_telemetry_choice", forwarded);
  EXPECT_TRUE(viaHost["body"]["server_observed_ip"].is_null());
  EXPECT_EQ(viaHost["body"]["forwarder_installation_id"], "host-1");
  Json nextBuild = telemetryChoiceParams("inst-a", "dismissed");
  nextBuild["p_app_build"] = 265;
  recordChoice(a, nextBuild);
  const TwinReply rows = storedRows(a, kStoredChoices);
  const Json stored = sides->same(TwinReply{withoutObservedAddress(rows.local), withoutObservedAddress(rows.hosted)});
  // Three choices leave two rows, because the forwarded one took the place of the direct one for
  // build 264. In text order the row with 264 and allow comes before the one with 265 and
  // dismissed, which is what the indexes below rely on.
  ASSERT_EQ(stored.size(), 2u);
  EXPECT_EQ(stored[0]["record"]["upload_via"], "host");
  EXPECT_EQ(stored[1]["choice"], "dismissed");

  // Behind the gateway the client's address is the last one the proxies
  // name; a forwarded choice names none.
  const auto hostedIp = [&](const std::string& forwardedFor, const std::string& via) {
    // SET LOCAL lasts until the transaction ends, so the headers and the call have to go in one
    // attempt. The parameters are JSON texts inside SQL quotes, and `via` is handed over as JSON
    // too: null without quotes, or host within them.
    const PsqlResult result = sides->hosted.attempt(
        a.hosted, "SET LOCAL \"request.headers\" = '{\"x-forwarded-for\": \"" + forwardedFor +
                      "\"}';\nSELECT public.record_connection_telemetry_choice("
                      "p_installation_id => '\"inst-a\"', p_app_build => '264', p_platform => '\"linux\"', "
                      "p_choice => '\"allow\"', p_occurred_at => '\"2026-12-17T09:00:00Z\"', "
                      "p_schema_version => '1', p_upload_via => '" + via + "', "
                      "p_forwarder_installation_id => '" + (via == "null" ? "null" : "\"host-1\"") +
                      "') ->> 'server_observed_ip'");
    EXPECT_TRUE(result.ok) << result.err;
    return result.out;
  };
  EXPECT_EQ(hostedIp("127.0.0.1", "null"), "127.0.0.1\n");
  EXPECT_EQ(hostedIp("203.0.113.7, 127.0.0.1", "null"), "127.0.0.1\n");
  // psql prints a null as an empty line, so the lone newline means that no address was recorded,
  // although the header named one.
  EXPECT_EQ(hostedIp("127.0.0.1", "\"host\""), "\n");
}

TEST_F(ReportFunctions, a_telemetry_report_is_refused_alike_with_its_batch_naming_the_attempt) {
  // Device and consent are in place, so the report alone decides.
  addDevice(a, "inst-a");
  addDevice(a, "host-1");
  // Consent is given for build 264 of inst-a. A report that reached the consent check would pass
  // it, so a refusal below has to come from the report's own content.
  recordChoice(a, telemetryChoiceParams("inst-a", "allow"));
  const Json miss = {{"at_ms", 1}, {"stage", "probe"}, {"result", "miss"}};
  const struct {
    const char* name;
    Json report;
    const char* message;
  } cases[] = {
      {"not an object", "bad-0", "invalid_report"},
      {"an attempt id of 129 bytes", connectionReport(std::string(129, 'a')), "invalid_report"},
      {"a build not whole", changedReport("bad-1", [](Json& r) { r["app_build"] = 264.0; }), "invalid_report"},
      {"a build as text", changedReport("bad-2", [](Json& r) { r["app_build"] = "264"; }), "invalid_report"},
      {"an empty installation", changedReport("bad-3", [](Json& r) { r["installation_id"] = ""; }), "invalid_report"},
      {"an unreadable time", changedReport("bad-4", [](Json& r) { r["occurred_at"] = "soon"; }), "invalid_occurred_at"},
      {"no time", changedReport("bad-5", [](Json& r) { r.erase("occurred_at"); }), "invalid_occurred_at"},
      {"another user", changedReport("bad-6", [](Json& r) { r["user_id"] = "<user B>"; }), "user_mismatch"},
      {"a null user", changedReport("bad-7", [](Json& r) { r["user_id"] = nullptr; }), "user_mismatch"},
      {"the caller's own user id", changedReport("bad-8", [](Json& r) { r["user_id"] = "<user A>"; }), "invalid_report"},
      {"a key no device sends", changedReport("bad-9", [](Json& r) { r["hostname"] = "desk.local"; }), "invalid_report"},
      {"more attempts than tries", changedReport("bad-10", [](Json& r) { r["represented_attempts"] = 2; }),
       "invalid_report"},
      {"a series without its id", changedReport("bad-11", [](Json& r) { r["attempt_series_id"] = nullptr; }),
       "invalid_report"},
      {"a series id that is no UUID",
       changedReport("bad-12", [](Json& r) { r["attempt_series_id"] = "0f6b2c1e-9d3a-4f7b-8e21-5c4d3b2a1f0g"; }),
       "invalid_report"},
      {"a delay over ten minutes", changedReport("bad-13", [](Json& r) { r["retry_delay_ms"] = 600001; }),
       "invalid_report"},
      {"a delay not whole", changedReport("bad-14", [](Json& r) { r["retry_delay_ms"] = 1.5; }), "invalid_report"},
      {"an unknown retry source", changedReport("bad-15", [](Json& r) { r["retry_source"] = "manual"; }),
       "invalid_report"},
      {"a key match out of its words", changedReport("bad-16", [](Json& r) { r["registered_key_match"] = "maybe"; }),
       "invalid_report"},
      {"an upper-case fingerprint", changedReport("bad-17", [](Json& r) { r["client_key_fp8"] = "5E4D3C2B"; }),
       "invalid_report"},
      {"health with a foreign key", changedReport("bad-18", [](Json& r) { r["host_health_snapshot"]["user"] = "me"; }),
       "invalid_report"},
      {"health of version 1.0", changedReport("bad-19", [](Json& r) { r["host_health_snapshot"]["v"] = 1.0; }),
       "invalid_report"},
      {"health without its build",
       changedReport("bad-20", [](Json& r) { r["host_health_snapshot"].erase("host_app_build"); }), "invalid_report"},
      {"health with a key entry of four fields", changedReport("bad-21", [](Json& r) {
         // The entry has the three fields healthOfPrettySize writes, plus one more. An extra key
         // is refused inside a client key entry as it is at the top of the snapshot.
         r["host_health_snapshot"]["client_keys"] = Json::array(
             {Json{{"installation_id", "i"}, {"key_fp8", "0a1b2c3d"}, {"present", true}, {"extra", 1}}});
       }),
       "invalid_report"},
      {"health one byte over pretty-printed",
       changedReport("bad-22", [](Json& r) { r["host_health_snapshot"] = healthOfPrettySize(8193); }), "invalid_report"},
      {"an unknown stage", changedReport("bad-23", [](Json& r) { r["events"][0]["stage"] = "connect"; }),
       "invalid_report"},
      {"a null stage", changedReport("bad-24", [](Json& r) { r["events"][0]["stage"] = nullptr; }), "invalid_report"},
      {"a duration over an hour", changedReport("bad-25", [](Json& r) { r["events"][1]["duration_ms"] = 3600001; }),
       "invalid_report"},
      {"an address in the details", changedReport("bad-26", [](Json& r) { r["events"][1]["ip"] = "192.168.1.20"; }),
       "invalid_report"},
      {"free error text",
       changedReport("bad-27", [](Json& r) { r["events"][1]["error_detail"] = "no route to desk"; }), "invalid_report"},
      {"a negative time", changedReport("bad-28", [](Json& r) { r["events"][1]["at_ms"] = -1; }), "invalid_report"},
      {"a status out of range", changedReport("bad-29", [](Json& r) { r["events"][1]["http_status"] = 600; }),
       "invalid_report"},
      {"an event row that is no object", changedReport("bad-30", [](Json& r) { r["events"].push_back("start"); }),
       "invalid_report"},
      {"129 event rows", changedReport("bad-31", [&](Json& r) {
         // The report starts with the two event rows that the cases above change, and 127 more
         // make 129. The added rows are acceptable on their own, so their number is the reason for
         // the refusal.
         for (int i = 0; i < 127; ++i) r["events"].push_back(miss);
       }),
       "invalid_report"},
  };
  // Each report is sent twice: directly as the second of two, then alone and forwarded by a host.
  // The message must be the same both ways, and the placeholders for the user ids require
  // rpcSameAsUsers.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A good report beside a bad one is not stored either.
    const Json refused = rpcSameAsUsers(
        a, "submit_connection_telemetry_reports", Json{{"p_reports", Json::array({connectionReport("good"), c.report})}});
    EXPECT_EQ(refused["body"]["message"], c.message);
    const Json forwarded = {{"p_reports", Json::array({c.report})},
                            {"p_upload_via", "host"},
                            {"p_forwarder_installation_id", "host-1"}};
    EXPECT_EQ(rpcSameAsUsers(a, "submit_connection_telemetry_reports", forwarded)["body"]["message"], c.message);
  }
  // The hosted gateway answers an empty detail as none: a report without an
  // attempt id is named by "" on the local side only.
  Json noAttempt = connectionReport("x");
  noAttempt.erase("attempt_id");
  TwinReply unnamed = rpcAsUsers(a, "submit_connection_telemetry_reports", Json{{"p_reports", Json::array({noAttempt})}});
  EXPECT_EQ(unnamed.local["body"]["details"], "");
  EXPECT_TRUE(unnamed.hosted["body"]["details"].is_null());
  // The one expected difference has been checked on each side, so it is evened out here. What
  // remains of the two answers must then be equal.
  unnamed.local["body"]["details"] = nullptr;
  EXPECT_EQ(sides->same(unnamed)["body"]["message"], "invalid_report");
  // The refusal is invalid_reports in the plural when the batch itself is wrong, here an object in
  // place of a list. A single bad report gives invalid_report.
  EXPECT_EQ(sides->rpcSame(a, "submit_connection_telemetry_reports", Json{{"p_reports", Json{{"attempt_id", "a"}}}})
                ["body"]["message"],
            "invalid_reports");
  // None of the calls above stored anything, and the report named "good" that went along with the
  // bad ones is missing as well. A batch is kept whole or not at all.
  EXPECT_EQ(storedSame(a, kStoredReports), Json::array());
}

TEST_F(ReportFunctions, telemetry_batches_are_held_to_their_limits_in_bytes_of_the_clients_json) {
  addDevice(a, "inst-a");
  addDevice(a, "host-1");
  recordChoice(a, telemetryChoiceParams("inst-a", "allow"));
  const Json viaHost = {{"p_upload_via", "host"}, {"p_forwarder_installation_id", "host-1"}};
  // The same reports can go directly or through the host, which matters because the two routes
  // have different limits. The forwarded form starts from a copy of viaHost, so the cases do not
  // affect one another.
  const auto batch = [&](const Json& reports, bool forwarded) {
    Json params = forwarded ? viaHost : Json::object();
    params["p_reports"] = reports;
    return params;
  };
  Json edgeHealth = connectionReport("health-at-limit");
  edgeHealth["host_health_snapshot"] = healthOfPrettySize(8192);
  // Confirms that the snapshot is exactly 8192 bytes with a one-space indent. The refused case in
  // the previous test has 8193, so together they fix the limit.
  ASSERT_EQ(edgeHealth["host_health_snapshot"].dump(1).size(), 8192u);
  Json eleven = Json::array();
  for (int i = 0; i < 11; ++i) eleven.push_back(connectionReport("many-" + std::to_string(i)));
  Json ten = eleven;
  // Leaves many-0 to many-9, ten of the same eleven reports. When the eleven are sent directly
  // later, ten of them are resends of attempts already stored.
  ten.erase(ten.size() - 1);
  // Unlike the direct limit, the host's counts reports whoever they are for.
  Json strangers = Json::array();
  // The installation inst-9 is not a device of A, yet the refusal expected is invalid_reports and
  // not device_not_authorized. The count is therefore judged before the device.
  for (int i = 0; i < 11; ++i) strangers.push_back(connectionReport("s-" + std::to_string(i), "inst-9"));
  const struct {
    const char* name;
    Json params;
    bool stored;
  } cases[] = {
      {"a forwarded batch of 48000 bytes", batch(reportsOfSize("forwarded-", 2, 48000), true), true},
      {"a forwarded batch of 48001 bytes", batch(reportsOfSize("over-", 2, 48001), true), false},
      {"ten forwarded reports", batch(ten, true), true},
      {"eleven forwarded reports", batch(eleven, true), false},
      {"eleven direct reports", batch(eleven, false), true},
      {"eleven forwarded for an unknown device", batch(strangers, true), false},
      {"health of 8192 bytes pretty-printed", batch(Json::array({edgeHealth}), false), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Json reply = sides->rpcSame(a, "submit_connection_telemetry_reports", c.params);
    EXPECT_EQ(reply["ok"], c.stored);
    if (!c.stored) {
      EXPECT_EQ(reply["body"]["message"], "invalid_reports");
    }
  }
  // Two from the batch of 48000 bytes, ten forwarded, one new attempt (many-10) among the eleven
  // direct ones, and the report with the health snapshot: 2 + 10 + 1 + 1 = 14.
  EXPECT_EQ(storedSame(a, kStoredReports).size(), 14u);
  // The direct limit is 240000 bytes, against 48000 when forwarded. These bodies go in the
  // rolled-back way, so the hosted side does not keep the accepted batch; that is why the rows are
  // counted before this call.
  EXPECT_TRUE(rpcSameAsUsers(a, "submit_connection_telemetry_reports", batch(reportsOfSize("direct-", 3, 240000), false),
                             true)["ok"]);
  EXPECT_EQ(rpcSameAsUsers(a, "submit_connection_telemetry_reports", batch(reportsOfSize("large-", 3, 240001), false),
                           true)["body"]["message"],
            "invalid_reports");
}

TEST_F(ReportFunctions, a_report_is_stored_as_the_same_canonical_text_and_a_resend_is_compared_by_it) {
  addDevice(a, "inst-a");
  addDevice(a, "host-1");
  recordChoice(a, telemetryChoiceParams("inst-a", "allow"));
  // Keys no rule looks into carry any JSON: numbers, escapes and keys that
  // sort differently by bytes than by jsonb's shorter-first order.
  Json varied = connectionReport("attempt-1");
  // By bytes "aa" comes before "z", but jsonb puts the shorter "z" first, so text taken straight
  // from jsonb would differ from byte-ordered text. The numbers cover fractions, exponents and
  // both ends of the integer range; the lowest one is written as a subtraction because its
  // positive half does not fit the signed type.
  varied["client_asn"] = Json{{"z", 1},
                              {"aa", Json::object()},
                              {"B", nullptr},
                              {"\xC3\xA9", "\xC3\xBC\n\t\x01\x7f\"\\/"},
                              {"", Json::array()},
                              {"numbers", Json::array({0.1, 1e-7, 123456789012345.6, -2.5e-10, 100000.0, 1.5e300,
                                                       18446744073709551615ull, -9223372036854775807ll - 1, 0})}};
  // A fraction is accepted for elapsed_ms, unlike retry_delay_ms, where 1.5 is refused. The event
  // row added below has no at_ms and a null route_class, and is accepted too.
  varied["elapsed_ms"] = 420.5;
  varied["events"].push_back(Json{{"stage", "probe"}, {"result", "miss"}, {"route_class", nullptr}});
  const Json first = sides->rpcSame(
      a, "submit_connection_telemetry_reports", Json{{"p_reports", Json::array({varied, connectionReport("attempt-2")})}});
  // The answer names the attempts in the order of the batch. The stored text of both is then
  // compared between the sides.
  EXPECT_EQ(first["body"]["attempt_ids"], Json::array({"attempt-1", "attempt-2"}));
  storedSame(a, kStoredReports);

  // Key order is not content; a changed report under the same attempt is.
  Json reordered = Json::object();
  for (auto item = varied.rbegin(); item != varied.rend(); ++item) reordered[item.key()] = item.value();
  // The resend is answered with its attempt id, like a first delivery, so a client that lost the
  // answer can send again. It adds no row, as the count of three further down shows.
  EXPECT_EQ(sides->rpcSame(a, "submit_connection_telemetry_reports", Json{{"p_reports", Json::array({reordered})}})
                ["body"]["attempt_ids"],
            Json::array({"attempt-1"}));
  Json changed = connectionReport("attempt-2");
  // The attempt id is already stored with another outcome, so the canonical texts differ. The
  // stored report is not overwritten; the call fails and names the attempt in its details.
  changed["outcome"] = "refused";
  const Json conflict =
      sides->rpcSame(a, "submit_connection_telemetry_reports", Json{{"p_reports", Json::array({changed})}});
  EXPECT_EQ(conflict["body"]["message"], "attempt_conflict");
  EXPECT_EQ(conflict["body"]["details"], "attempt-2");
  // The same attempt twice in one batch is stored once.
  const Json forwarded = sides->rpcSame(
      a, "submit_connection_telemetry_reports",
      Json{{"p_reports", Json::array({connectionReport("attempt-3"), connectionReport("attempt-3")})},
           {"p_upload_via", "host"},
           {"p_forwarder_installation_id", "host-1"}});
  EXPECT_EQ(forwarded["body"]["reports"][0]["forwarder_installation_id"], "host-1");
  // attempt-1, attempt-2 and attempt-3, one row each. The reordered resend, the refused change and
  // the duplicate within the batch added none.
  EXPECT_EQ(storedSame(a, kStoredReports).size(), 3u);

  // B's attempts are B's own, and B cannot report for A's installation.
  addDevice(b, "inst-b");
  recordChoice(b, telemetryChoiceParams("inst-b", "allow"));
  sides->rpcSame(b, "submit_connection_telemetry_reports",
                 Json{{"p_reports", Json::array({changedReport("attempt-2", [](Json& r) {
                                      // The attempt id is one that A has already stored with
                                      // different content. For B it is no conflict, so attempt ids
                                      // are matched per user.
                                      r["installation_id"] = "inst-b";
                                      r["outcome"] = "refused";
                                    })})}});
  EXPECT_EQ(sides->rpcSame(b, "submit_connection_telemetry_reports",
                           Json{{"p_reports", Json::array({connectionReport("attempt-9")})}})["body"]["message"],
            "device_not_authorized");
  // B's one row is attempt-2. The refused report left none, and A's three rows are untouched.
  EXPECT_EQ(storedSame(b, kStoredReports).size(), 1u);
  EXPECT_EQ(storedSame(a, kStoredReports).size(), 3u);
}

TEST_F(ReportFunctions, reports_need_a_live_device_whose_latest_choice_for_the_build_allows_them) {
  // The device comes first and alone, so the first refusal is about consent and not about the
  // device. The steps that follow build on one another and cannot be reordered.
  addDevice(a, "inst-a");
  const Json batch = {{"p_reports", Json::array({connectionReport("attempt-1")})}};
  const auto refusal = [&](const Json& params) {
    return sides->rpcSame(a, "submit_connection_telemetry_reports", params)["body"]["message"];
  };
  EXPECT_EQ(refusal(batch), "consent_required");
  recordChoice(a, telemetryChoiceParams("inst-a", "decline"));
  EXPECT_EQ(refusal(batch), "consent_required");
  recordChoice(a, telemetryChoiceParams("inst-a", "allow"));
  EXPECT_TRUE(sides->rpcSame(a, "submit_connection_telemetry_reports", batch)["ok"]);
  // The consent given is for build 264. The same device reporting from 265 has made no choice for
  // that build and is refused as if it had never been asked.
  Json nextBuild = connectionReport("attempt-2");
  nextBuild["app_build"] = 265;
  EXPECT_EQ(refusal(Json{{"p_reports", Json::array({nextBuild})}}), "consent_required");

  // A consent of 89 days still holds; one of 91 has lapsed.
  const Json later = {{"p_reports", Json::array({connectionReport("attempt-3")})}};
  // A day is 86400 seconds, or 86400000000 microseconds in the local file. The time moved is
  // received_at, so the age of a consent counts from when the backend received it and not from the
  // occurred_at the client sent.
  writeBoth(a, "UPDATE telemetry_choices SET received_at = received_at - 89 * 86400000000 WHERE user_id = :user",
            "UPDATE public.telemetry_choices SET received_at = received_at - interval '89 days' WHERE user_id = :user");
  EXPECT_TRUE(sides->rpcSame(a, "submit_connection_telemetry_reports", later)["ok"]);
  // Adds to the shift already made: 89 + 2 = 91 days. The choice is still allow; its age alone
  // changes the answer.
  writeBoth(a, "UPDATE telemetry_choices SET received_at = received_at - 2 * 86400000000 WHERE user_id = :user",
            "UPDATE public.telemetry_choices SET received_at = received_at - interval '2 days' WHERE user_id = :user");
  EXPECT_EQ(refusal(Json{{"p_reports", Json::array({connectionReport("attempt-4")})}}), "consent_required");

  // A retired device neither chooses nor reports.
  writeBoth(a, "UPDATE devices SET retired_at = 1767225600000000 WHERE user_id = :user",
            "UPDATE public.devices SET retired_at = clock_timestamp() WHERE user_id = :user");
  // The consent has lapsed by now as well, yet the refusal is about the device. The device is
  // therefore checked before the consent.
  EXPECT_EQ(refusal(Json{{"p_reports", Json::array({connectionReport("attempt-5")})}}), "device_not_authorized");
  EXPECT_EQ(sides->rpcSame(a, "record_connection_telemetry_choice", telemetryChoiceParams("inst-a"))["body"]["message"],
            "device_not_authorized");
  // attempt-1 and attempt-3, the two accepted reports. They stay stored after the consent has
  // lapsed and the device is retired.
  EXPECT_EQ(storedSame(a, kStoredReports).size(), 2u);
}

TEST_F(ReportFunctions, install_hand_off_stores_blockers_and_reminders_within_their_limits) {
  std::string accented;
  // 32 letters of two bytes are exactly 64 bytes, and one more letter makes the 65 that are
  // refused: the blocker is limited in bytes. The note is limited in characters, since 4000 faces
  // of four bytes, 16000 bytes in all, are accepted and 4001 characters are not.
  for (int i = 0; i < 32; ++i) accented += "\xC3\xA9";
  std::string faces;
  for (int i = 0; i < 4000; ++i) faces += "\xF0\x9F\x98\x80";
  const struct {
    const char* name;
    const char* function;
    Json params;
    const char* message;  // none when it is stored
  } cases[] = {
      {"a blocker without a note", "report_install_blocker", Json{{"blocker", "noMacNearby"}, {"note", nullptr}},
       nullptr},
      {"a blocker of 64 bytes", "report_install_blocker", Json{{"blocker", accented}}, nullptr},
      {"a note of 4000 characters", "report_install_blocker", Json{{"blocker", "other"}, {"note", faces}}, nullptr},
      {"a blocker of 65 bytes", "report_install_blocker", Json{{"blocker", accented + "x"}}, "invalid blocker"},
      {"no blocker", "report_install_blocker", Json{{"note", "no blocker"}}, "invalid blocker"},
      {"an empty blocker", "report_install_blocker", Json{{"blocker", ""}}, "invalid blocker"},
      {"a note that is a number", "report_install_blocker", Json{{"blocker", "other"}, {"note", 5}}, "invalid note"},
      {"a note of 4001 characters", "report_install_blocker", Json{{"blocker", "other"}, {"note", faces + "x"}},
       "invalid note"},
      {"a reminder", "schedule_install_reminder", Json{{"remind_at", "2026-12-18T09:00:00.000Z"}}, nullptr},
      {"a reminder in basic form with an offset", "schedule_install_reminder",
       Json{{"remind_at", "20261218T100000+0100"}}, nullptr},
      {"a reminder for tomorrow", "schedule_install_reminder", Json{{"remind_at", "tomorrow"}}, "invalid remind_at"},
      {"a reminder on February 30", "schedule_install_reminder", Json{{"remind_at", "2026-02-30T09:00:00Z"}},
       "invalid remind_at"},
      {"no reminder", "schedule_install_reminder", Json::object(), "invalid remind_at"},
  };
  // PostgreSQL itself would read "tomorrow" as a timestamp, so the refusal expected here needs a
  // stricter check than a plain cast. A missing remind_at and a day that does not exist get the
  // same message.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Json reply = sides->rpcSame(a, c.function, c.params);
    EXPECT_EQ(reply["ok"], c.message == nullptr);
    if (c.message != nullptr) {
      EXPECT_EQ(reply["body"]["message"], c.message);
    }
  }
  // The three blocker cases without a message. A null note and one left out are both accepted.
  EXPECT_EQ(storedSame(a, "SELECT user_id, blocker, note, received_at FROM install_blockers WHERE user_id = :user").size(),
            3u);
  const Json reminders = storedSame(a, "SELECT user_id, remind_at, received_at FROM install_reminders WHERE user_id = :user");
  ASSERT_EQ(reminders.size(), 2u);
  // The two reminders name the same instant, as 10:00 at an offset of +01:00 is 09:00 UTC. The
  // index therefore does not depend on which of them sorts first.
  EXPECT_EQ(reminders[0]["remind_at"], "2026-12-18T09:00:00.000000+00:00");
  EXPECT_EQ(storedSame(b, "SELECT user_id FROM install_blockers WHERE user_id = :user"), Json::array());
}

}  // namespace
}  // namespace vessa::backend_test
