/*
 * Checks the request that carries one project change as JSON text, from writing it to reading it
 * back. Parsing gives either the request or a refusal with a reason, and the tests compare those
 * reasons by name. A valid request from one builder is the base: it must survive the round trip,
 * and the refusal cases each spoil one thing in it. The last test covers which file names count as
 * requests.
 */
#include "domain/projects/project_writeback_request.h"

#include <gtest/gtest.h>

namespace vessa {
namespace {

// The creation time has milliseconds and the update time microseconds, so the round trip shows
// whether the finer digits are kept. No deletion time is set, which makes this an upsert.
ProjectWritebackRequest request() {
  return {.profileId = "user-1",
          .id = "0a1b2c3d-0000-4000-8000-000000000001",
          .name = "App",
          .path = "/w/app",
          .version = 4,
          .createdAt = Instant::fromMillisecondsSinceEpoch(1767225600123, true),
          .updatedAt = Instant::fromMicrosecondsSinceEpoch(1767225601123456, true),
          .pinRank = 2.5};
}

// Puts both outcomes into one text, so the table can expect "accepted" in the same column as a
// reason.
std::string refusalOf(const Json& json) {
  const auto parsed = parseProjectWritebackRequest(toJsonText(json));
  const auto* refusal = std::get_if<ProjectWritebackRefusal>(&parsed);
  return refusal ? refusal->reason : "accepted";
}

TEST(ProjectWritebackRequest, the_request_reads_back_as_it_was_sent) {
  const Json json = projectWritebackRequestJson(request());
  EXPECT_EQ(toJsonText(json),
            R"({"profileId":"user-1","op":"upsert","id":"0a1b2c3d-0000-4000-8000-000000000001","name":"App",)"
            R"("path":"/w/app","version":4,"createdAt":"2026-01-01T00:00:00.123Z",)"
            R"("updatedAt":"2026-01-01T00:00:01.123456Z","deletedAt":null,"pinRank":2.5})");
  // std::get throws if the text was refused, so a refusal fails the test here too.
  EXPECT_EQ(std::get<ProjectWritebackRequest>(parseProjectWritebackRequest(toJsonText(json))), request());

  auto deletion = request();
  // The operation is not a field of its own: setting the deletion time is what turns "upsert" into
  // "delete".
  deletion.deletedAt = deletion.updatedAt;
  deletion.pinRank.reset();
  const Json deleted = projectWritebackRequestJson(deletion);
  EXPECT_EQ(deleted["op"], "delete");
  EXPECT_EQ(std::get<ProjectWritebackRequest>(parseProjectWritebackRequest(toJsonText(deleted))), deletion);
}

TEST(ProjectWritebackRequest, refuses_what_could_reach_outside_its_project) {
  struct Case {
    const char* name;
    std::function<void(Json&)> change;
    std::string reason;
  };
  // The unchanged case shows that the base is accepted, so a refusal must come from the change.
  // Wrong types, missing fields and an unknown operation are "malformed", while a readable but
  // forbidden value is refused by its field. The delete case fails because the base has null as
  // its deletion time. The array holds a valid request, yet only an object will do.
  const Case cases[] = {
      {"as sent", [](Json&) {}, "accepted"},
      {"the root folder", [](Json& j) { j["path"] = "/"; }, "accepted"},
      {"a relative path", [](Json& j) { j["path"] = "w/app"; }, "invalid_path"},
      {"a dot-dot segment", [](Json& j) { j["path"] = "/w/../../etc"; }, "invalid_path"},
      {"a dot segment", [](Json& j) { j["path"] = "/w/./app"; }, "invalid_path"},
      {"an empty segment", [](Json& j) { j["path"] = "/w//app"; }, "invalid_path"},
      {"a newline in the path", [](Json& j) { j["path"] = "/w/app\n/x"; }, "invalid_path"},
      {"an empty path of an upsert", [](Json& j) { j["path"] = ""; }, "invalid_path"},
      {"an id with a slash", [](Json& j) { j["id"] = "a/b"; }, "invalid_id"},
      {"an id of two dots", [](Json& j) { j["id"] = ".."; }, "invalid_id"},
      {"an empty id", [](Json& j) { j["id"] = ""; }, "invalid_id"},
      {"a control character in the name", [](Json& j) { j["name"] = "a\x1b[2J"; }, "invalid_name"},
      {"no account", [](Json& j) { j["profileId"] = ""; }, "account_mismatch"},
      {"a delete without its time", [](Json& j) { j["op"] = "delete"; }, "malformed"},
      {"an unknown operation", [](Json& j) { j["op"] = "move"; }, "malformed"},
      {"a version as text", [](Json& j) { j["version"] = "4"; }, "malformed"},
      {"a time that is no time", [](Json& j) { j["updatedAt"] = "yesterday"; }, "malformed"},
      {"no name", [](Json& j) { j.erase("name"); }, "malformed"},
      {"an array", [](Json& j) { j = Json::array({j}); }, "malformed"},
  };
  for (const auto& c : cases) {
    // Built anew for each case, so no change reaches the next one.
    Json json = projectWritebackRequestJson(request());
    c.change(json);
    EXPECT_EQ(refusalOf(json), c.reason) << c.name;
  }
  Json deletion = projectWritebackRequestJson(request());
  deletion["op"] = "delete";
  deletion["deletedAt"] = "2026-01-01T00:00:02.000Z";
  // The same empty path is refused for an upsert above.
  deletion["path"] = "";
  EXPECT_EQ(refusalOf(deletion), "accepted") << "a deletion names its project by id";
  // 65 * 1024 spaces are no JSON either, so the reason shows that the size is checked before the
  // text is parsed.
  EXPECT_EQ(std::get<ProjectWritebackRefusal>(parseProjectWritebackRequest(std::string(65 * 1024, ' '))).reason,
            "too_large");
}

TEST(ProjectWritebackRequest, only_uuid_named_json_files_are_requests) {
  EXPECT_EQ(projectWritebackRequestId("0a1b2c3d-0000-4000-8000-000000000001.json"),
            "0a1b2c3d-0000-4000-8000-000000000001");
  // Neither a right id with another ending nor a .json file without a UUID as its name will do, so
  // temporary and acknowledgement files are passed over.
  for (const char* name : {".0a1b2c3d-0000-4000-8000-000000000001.tmp", "0a1b2c3d-0000-4000-8000-000000000001.ack",
                           "../x.json", ".json", "catalog.json"}) {
    EXPECT_EQ(projectWritebackRequestId(name), std::nullopt) << name;
  }
}

}  // namespace
}  // namespace vessa
