#include "domain/settings/kb_settings.h"

#include "core/base/errors.h"

namespace vessa {
namespace {

void readFlag(const Json& object, const char* key, bool& flag) {
  auto found = object.find(key);
  if (found == object.end() || found->is_null()) return;
  if (!found->is_boolean()) throw InvalidDataError(std::string(key) + " must be a boolean");
  flag = found->get<bool>();
}

}  // namespace

Json KbSettings::toJson() const {
  Json object = Json::object();
  object["haptics"] = haptics;
  object["keySound"] = keySound;
  object["longPressAccents"] = longPressAccents;
  object["chineseEnabled"] = chineseEnabled;
  object["japaneseEnabled"] = japaneseEnabled;
  return object;
}

KbSettings KbSettings::fromJson(const Json& object) {
  if (!object.is_object()) throw InvalidDataError("keyboard settings must be a JSON object");
  KbSettings settings;
  readFlag(object, "haptics", settings.haptics);
  readFlag(object, "keySound", settings.keySound);
  readFlag(object, "longPressAccents", settings.longPressAccents);
  readFlag(object, "chineseEnabled", settings.chineseEnabled);
  readFlag(object, "japaneseEnabled", settings.japaneseEnabled);
  return settings;
}

}  // namespace vessa
