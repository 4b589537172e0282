/*
 * Stores a navigation snapshot as JSON text and restores it. The object form sits in the middle:
 * encode goes through toJson, decode through fromJson, and both sides must use the same key names.
 * Errors surface from fromJson, whereas decode answers an AppError with the default snapshot.
 */
#include "domain/navigation/nav_boot_snapshot.h"

#include "core/base/errors.h"

namespace vessa {
namespace {

// Unset texts are written as an explicit null, which keeps their keys present in the object.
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

NavBootSnapshot NavBootSnapshot::fromJson(const Json& object) {
  // Tested before the reader is built, so that a non-object is reported as InvalidDataError and
  // not as a fault of a single field.
  if (!object.is_object()) throw InvalidDataError("a navigation boot snapshot must be a JSON object");
  NavBootSnapshot snapshot;
  JsonObjectReader reader(object, "navigation boot snapshot");
  snapshot.profileId = reader.optionalString("profileId");
  snapshot.activeNavItemKind = reader.optionalString("activeNavItemKind");
  snapshot.activeProjectId = reader.optionalString("activeProjectId");
  // This fallback must match the member's default in the struct, or a snapshot without the key
  // would differ from a default one.
  snapshot.profileSection = reader.optionalString("profileSection").value_or("devices");
  snapshot.selectedSessionKind = reader.optionalString("selectedSessionKind");
  snapshot.selectedSessionId = reader.optionalString("selectedSessionId");
  snapshot.projectName = reader.optionalString("projectName");
  snapshot.projectHostId = reader.optionalString("projectHostId");
  snapshot.projectPath = reader.optionalString("projectPath");
  // A missing flag reads as false, the same as in a default snapshot.
  snapshot.hadHosts = reader.optionalBool("hadHosts").value_or(false);
  return snapshot;
}

std::string NavBootSnapshot::encode() const { return toJsonText(toJson()); }

// Absent and empty text return early, so a first start does not go through the parser and an
// exception. A caught error discards the whole snapshot, including fields that were read before
// the bad one.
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
