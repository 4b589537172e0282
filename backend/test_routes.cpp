// Routes only a server started with --test-mode has, answered to loopback
// peers only: tests read the mail outbox, move the clock, script what
// speech sessions answer and set what an operator sets on a device row or
// in a user's app metadata.
#include "backend/backend.h"
#include "backend/device_records.h"
#include "backend/stored_values.h"

namespace vessa::backend {

namespace {

std::vector<std::string> textsOf(const Json& body, const char* key) {
  std::vector<std::string> texts;
  const auto found = body.find(key);
  if (found == body.end()) return texts;
  if (!found->is_array()) throw ApiError(400, "PGRST100", std::string(key) + " must be an array of texts");
  for (const Json& item : *found) {
    if (!item.is_string()) throw ApiError(400, "PGRST100", std::string(key) + " must be an array of texts");
    texts.push_back(item.get<std::string>());
  }
  return texts;
}

bool isLoopback(const std::string& address) {
  return address == "127.0.0.1" || address == "::1" || address == "::ffff:127.0.0.1" || address.starts_with("127.");
}

}  // namespace

void requireLoopback(const ApiRequest& request) {
  if (!isLoopback(request.peerAddress)) throw ApiError(403, "PGRST000", "Test routes answer loopback peers only");
}

void registerTestRoutes(Backend& backend) {
  // The mails to one address, newest last: {to, kind, subject, body, created_at}.
  backend.addRoute("GET", "/_test/outbox", [](Backend& backend, const ApiRequest& request) {
    requireLoopback(request);
    const auto to = request.param("to");
    if (!to) throw ApiError(400, "PGRST100", "to is required");
    Json mails = Json::array();
    for (const auto& row : backend.store().select(
             "SELECT to_address, kind, subject, body, created_at FROM mail_outbox WHERE to_address = ? ORDER BY id",
             {*to})) {
      mails.push_back(Json{{"to", *textOf(row, "to_address")},
                           {"kind", *textOf(row, "kind")},
                           {"subject", *textOf(row, "subject")},
                           {"body", *textOf(row, "body")},
                           {"created_at", formatTimestamp(*integerOf(row, "created_at"))}});
    }
    return ApiResponse::json(200, mails);
  });
  // {"seconds": n}: every later time reads n seconds further on.
  backend.addRoute("POST", "/_test/clock", [](Backend& backend, const ApiRequest& request) {
    requireLoopback(request);
    const Json body = request.jsonBody();
    if (!body.is_object() || !body.contains("seconds") || !body["seconds"].is_number()) {
      throw ApiError(400, "PGRST100", "seconds is required");
    }
    backend.clock().advance(static_cast<std::int64_t>(body["seconds"].get<double>() * 1000000));
    return ApiResponse::json(200, Json{{"now", formatTimestamp(backend.clock().nowMicros())}});
  });
  // {"partials": [texts], "transcript": text}: speech sessions opened from
  // now on answer this instead of recognising their audio.
  backend.addRoute("PUT", "/_test/speech_script", [](Backend& backend, const ApiRequest& request) {
    requireLoopback(request);
    const Json body = request.jsonBody();
    if (!body.is_object() || !body.contains("transcript") || !body["transcript"].is_string()) {
      throw ApiError(400, "PGRST100", "transcript is required");
    }
    backend.setSpeechScript(SpeechScript{textsOf(body, "partials"), body["transcript"].get<std::string>()});
    return ApiResponse::noContent();
  });
  // {"installation_id", "data_route", "data_route_min_build", "revoked"}:
  // the route an operator assigns to every account's row of that device.
  backend.addRoute("PATCH", "/_test/device_data_route", [](Backend& backend, const ApiRequest& request) {
    requireLoopback(request);
    const Json body = request.jsonBody();
    if (!body.is_object() || !body.contains("installation_id") || !body["installation_id"].is_string() ||
        !body.contains("data_route") || !body["data_route"].is_string() || !body.contains("data_route_min_build") ||
        !body["data_route_min_build"].is_number_integer()) {
      throw ApiError(400, "PGRST100", "installation_id, data_route and data_route_min_build are required");
    }
    const bool revoked = body.value("revoked", false);
    const std::string installationId = body["installation_id"].get<std::string>();
    const auto stamp = backend.clock().stamp();
    backend.store().execute(
        "UPDATE devices SET data_route = ?, data_route_min_build = ?, revoked_at = ?, updated_at = ? "
        "WHERE installation_id = ?",
        {body["data_route"].get<std::string>(), body["data_route_min_build"].get<std::int64_t>(),
         revoked ? SqlValue(stamp) : SqlValue(), stamp, installationId});
    for (const auto& row : backend.store().select("SELECT user_id FROM devices WHERE installation_id = ?",
                                                  {installationId})) {
      notifyDevicesChanged(backend, *textOf(row, "user_id"));
    }
    return ApiResponse::noContent();
  });
  // {"email", "app_metadata": {...}}: sets those members of the user's app
  // metadata as an operator does (a null member removes it), such as
  // "beta_tester"; sessions issued from then on carry them.
  backend.addRoute("PATCH", "/_test/user_app_metadata", [](Backend& backend, const ApiRequest& request) {
    requireLoopback(request);
    const Json body = request.jsonBody();
    if (!body.is_object() || !body.contains("email") || !body["email"].is_string() || !body.contains("app_metadata") ||
        !body["app_metadata"].is_object()) {
      throw ApiError(400, "PGRST100", "email and an app_metadata object are required");
    }
    const auto row =
        backend.store().selectOne("SELECT id, app_metadata FROM users WHERE email = ?", {body["email"].get<std::string>()});
    if (!row) throw ApiError(404, "PGRST116", "no user has that email");
    Json metadata = storedJson(textOf(*row, "app_metadata"));
    if (!metadata.is_object()) metadata = Json::object();
    for (const auto& [key, value] : body["app_metadata"].items()) {
      if (value.is_null()) {
        metadata.erase(key);
      } else {
        metadata[key] = value;
      }
    }
    backend.store().execute("UPDATE users SET app_metadata = ? WHERE id = ?", {toJsonText(metadata), *textOf(*row, "id")});
    return ApiResponse::noContent();
  });
  // Speech sessions opened from now on recognise their audio again.
  backend.addRoute("DELETE", "/_test/speech_script", [](Backend& backend, const ApiRequest& request) {
    requireLoopback(request);
    backend.setSpeechScript(std::nullopt);
    return ApiResponse::noContent();
  });
}

}  // namespace vessa::backend
