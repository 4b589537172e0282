// The relay's routes on this server: devices report agent sessions waiting
// for input (POST /notify); the latest report of each session is kept for
// the push side.
#include <memory>
#include <optional>
#include <set>

#include "backend/backend.h"
#include "core/base/errors.h"

namespace vessa::backend {

namespace {

// A body of 4096 bytes is read; one of 4097 is refused before parsing.
constexpr std::size_t kNotifyBodyLimit = 4 * 1024;
// Rows kept per user, one for each machine and session pair.
constexpr std::int64_t kEventsPerUser = 1000;
constexpr std::size_t kMenuSignatureLength = 24;

class RelayError : public ApiError {
 public:
  RelayError(int status, std::string message) : ApiError(status, "relay", std::move(message)) {}
};

// The ASCII ranges are spelled out, so the locale plays no part, and a padding = is refused. Empty
// text passes, so the caller has to check the length itself.
bool isBase64UrlText(std::string_view text) {
  for (const char c : text) {
    const bool alphabet = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                          c == '_';
    if (!alphabet) return false;
  }
  return true;
}

// Field order matters: readReport fills this by position.
struct NeedsInputReport {
  std::string machineId;
  std::string sessionId;
  std::string event;
  std::string projectId;
  std::string menuSig;
};

// Turns the body into a report or throws: 413 for its size, 400 for a fault in its content.
// Nothing is stored until the whole report has passed.
NeedsInputReport readReport(const ApiRequest& request) {
  if (request.body.size() > kNotifyBodyLimit) throw RelayError(413, "A report is at most 4 KiB.");
  Json body;
  try {
    body = parseJson(request.body);
  } catch (const FormatError&) {
    throw RelayError(400, "The report is not JSON.");
  }
  static const std::set<std::string, std::less<>> kKeys = {"machineId", "sessionId", "event", "projectId", "menuSig"};
  // Names in the parsed object are distinct, so five members that are all in kKeys are exactly
  // those five.
  if (!body.is_object() || body.size() != kKeys.size()) {
    throw RelayError(400, "A report has exactly machineId, sessionId, event, projectId and menuSig.");
  }
  for (const auto& [key, value] : body.items()) {
    // is_string has to come before get_ref, which throws on a value of another type.
    if (!kKeys.contains(key) || !value.is_string() || value.get_ref<const std::string&>().empty()) {
      throw RelayError(400, "A report has exactly machineId, sessionId, event, projectId and menuSig, as text.");
    }
  }
  // The checks above leave each key present as text, so operator[] adds no null and the
  // conversions to string hold.
  NeedsInputReport report{body["machineId"], body["sessionId"], body["event"], body["projectId"], body["menuSig"]};
  if (report.event != "pending" && report.event != "resolved") {
    throw RelayError(400, "event is pending or resolved.");
  }
  if (report.menuSig.size() != kMenuSignatureLength || !isBase64UrlText(report.menuSig)) {
    throw RelayError(400, "menuSig is 24 base64url characters.");
  }
  return report;
}

// Keeps one row per user, machine and session. A resolved report overwrites its pending row rather
// than removing it, and still counts towards the bound.
void storeReport(Backend& backend, const std::string& userId, const NeedsInputReport& report) {
  auto& store = backend.store();
  // An update adds no row, so a session already stored must not push another out.
  const bool known = store
                         .selectOne("SELECT 1 AS known FROM needs_input_events WHERE user_id = ? AND machine_id = ? "
                                    "AND session_id = ?",
                                    {userId, report.machineId, report.sessionId})
                         .has_value();
  if (!known) {
    // A new session past the bound pushes out the one reported longest ago.
    const auto count = store.selectOne("SELECT COUNT(*) AS n FROM needs_input_events WHERE user_id = ?", {userId});
    // Leaves 999 rows before the insert: 1000 rows lose 1, and 1003 would lose 4. rowid settles
    // equal times.
    if (integerOf(*count, "n").value_or(0) >= kEventsPerUser) {
      store.execute(
          "DELETE FROM needs_input_events WHERE rowid IN (SELECT rowid FROM needs_input_events WHERE user_id = ? "
          "ORDER BY received_at, rowid LIMIT ?)",
          {userId, integerOf(*count, "n").value_or(0) - kEventsPerUser + 1});
    }
  }
  // The conflict branch renews received_at too, so a session reported again moves to the end of
  // the line for being pushed out.
  store.execute(
      "INSERT INTO needs_input_events (user_id, machine_id, session_id, project_id, event, menu_sig, received_at) "
      "VALUES (?, ?, ?, ?, ?, ?, ?) ON CONFLICT (user_id, machine_id, session_id) DO UPDATE SET "
      "project_id = excluded.project_id, event = excluded.event, menu_sig = excluded.menu_sig, "
      "received_at = excluded.received_at",
      {userId, report.machineId, report.sessionId, report.projectId, report.event, report.menuSig,
       backend.clock().nowMicros()});
}

}  // namespace

// The handlers share one forcedStatus through the pointer, which lives as long as they do. Without
// test mode nothing sets it, and /notify takes its normal way.
void registerRelayRoutes(Backend& backend) {
  // The status a test asked /notify to answer instead; store thread only.
  auto forcedStatus = std::make_shared<std::optional<int>>();
  // The relay is sent the bearer token alone, no API key.
  backend.addRoute("POST", "/notify", [forcedStatus](Backend& backend, const ApiRequest& request) {
    const Caller caller = backend.requireBearer(request);
    // After the token check, so a bad token still fails as usual, and before the body is read, so
    // a malformed report gets the forced status too.
    if (*forcedStatus) throw RelayError(**forcedStatus, "Status forced by a test.");
    storeReport(backend, caller.userId, readReport(request));
    return ApiResponse::noContent();
  });
  if (!backend.config().testMode) return;
  // The reports kept for a user, oldest first.
  backend.addRoute("GET", "/_test/notify", [](Backend& backend, const ApiRequest& request) {
    // This route asks for no token and takes the user from the query, so the loopback check comes
    // before anything is read.
    requireLoopback(request);
    const auto userId = request.param("user_id");
    if (!userId) throw ApiError(400, "PGRST100", "user_id is required");
    Json events = Json::array();
    for (const auto& row : backend.store().select(
             "SELECT machine_id, session_id, project_id, event, menu_sig FROM needs_input_events WHERE user_id = ? "
             "ORDER BY received_at, rowid",
             {*userId})) {
      // storeReport writes these five columns as text, which the dereferences count on.
      events.push_back(Json{{"machineId", *textOf(row, "machine_id")},
                            {"sessionId", *textOf(row, "session_id")},
                            {"event", *textOf(row, "event")},
                            {"projectId", *textOf(row, "project_id")},
                            {"menuSig", *textOf(row, "menu_sig")}});
    }
    return ApiResponse::json(200, events);
  });
  // {"status": n} makes /notify answer n after its token check; null ends it.
  backend.addRoute("POST", "/_test/notify-status", [forcedStatus](Backend&, const ApiRequest& request) {
    requireLoopback(request);
    const Json body = request.jsonBody();
    // A body that is no object, or has no status, reads as null and so clears the forced status.
    const Json status = body.is_object() ? body.value("status", Json(nullptr)) : Json(nullptr);
    if (status.is_number_integer() && status.get<int>() >= 100 && status.get<int>() <= 599) {
      *forcedStatus = status.get<int>();
    } else {
      // Reached for null, and also for 99, 600 or a status sent as text.
      forcedStatus->reset();
    }
    return ApiResponse::json(200, Json{{"status", status}});
  });
}

}  // namespace vessa::backend
