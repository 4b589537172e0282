/*
 * Turns a navigation snapshot into JSON text and back. Writing puts unset texts down as null, and
 * reading takes null and a missing key alike as unset, so a snapshot survives the round trip.
 * Strict reading throws on a wrong type, while decode turns such errors into a default snapshot.
 */
#include "domain/nav_boot_snapshot.h"

#include "core/errors.h"

namespace vessa {
namespace {

// Absent and null both mean unset, but a value of another type throws. An empty string is a value
// and is kept as one.
std::optional<std::string> optionalText(const Json& object, const char* key) {
  auto found = object.find(key);
  if (found == object.end() || found->is_null()) return std::nullopt;
  if (!found->is_string()) throw InvalidDataError(std::string(key) + " must be text");
  return found->get<std::string>();
}

// The counterpart of optionalText: what is null here is read back as unset.
Json textOrNull(const std::optional<std::string>& text) { return text ? Json(*text) : Json(nullptr); }

}  // namespace

Json NavBootSnapshot::toJson() const {
  Json object = Json::object();
  object["profileId"] = textOrNull(profileId);
  object["activeNavItemKind"] = textOrNull(activeNavItemKind);
  object["activeProjectId"] = textOrNull(activeProjectId);
  object["profileSection"] = profileSection;
  object["selectedSessionKind"] = textOrNull(selectedSessionKind);
  object["selectedSessionId"] = textOrNull(selectedSessionId);
  object["projectName"] = textOrNull(projectName);
  object["projectHostId"] = textOrNull(projectHostId);
  object["projectPath"] = textOrNull(projectPath);
  object["hadHosts"] = hadHosts;
  return object;
}

// Unknown keys are ignored and missing ones tolerated, so text written with a different set of
// keys can still be read.
NavBootSnapshot NavBootSnapshot::fromJson(const Json& object) {
  if (!object.is_object()) throw InvalidDataError("a navigation boot snapshot must be a JSON object");
  NavBootSnapshot snapshot;
  snapshot.profileId = optionalText(object, "profileId");
  snapshot.activeNavItemKind = optionalText(object, "activeNavItemKind");
  snapshot.activeProjectId = optionalText(object, "activeProjectId");
  // The default stands in for a missing or null section only; an empty string stays empty.
  snapshot.profileSection = optionalText(object, "profileSection").value_or("devices");
  snapshot.selectedSessionKind = optionalText(object, "selectedSessionKind");
  snapshot.selectedSessionId = optionalText(object, "selectedSessionId");
  snapshot.projectName = optionalText(object, "projectName");
  snapshot.projectHostId = optionalText(object, "projectHostId");
  snapshot.projectPath = optionalText(object, "projectPath");
  auto hadHosts = object.find("hadHosts");
  // Without a usable value the field keeps what the snapshot was constructed with.
  if (hadHosts != object.end() && !hadHosts->is_null()) {
    if (!hadHosts->is_boolean()) throw InvalidDataError("hadHosts must be a boolean");
    snapshot.hadHosts = hadHosts->get<bool>();
  }
  return snapshot;
}

std::string NavBootSnapshot::encode() const { return toJsonText(toJson()); }

// All or nothing: one field of the wrong type drops the fields already read as well, because the
// partly filled snapshot is lost with the exception.
NavBootSnapshot NavBootSnapshot::decode(const std::optional<std::string>& text) {
  if (!text || text->empty()) return {};
  try {
    return fromJson(parseJson(*text));
  } catch (const AppError&) {
    // Damaged boot state only costs the restored navigation.
    return {};
  }
}

}  // namespace vessa
