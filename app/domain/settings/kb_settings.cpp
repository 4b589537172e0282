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

KbSettings KbSettings::copyWith(const Changes& changes) const {
  return {changes.haptics.value_or(haptics), changes.keySound.value_or(keySound),
          changes.longPressAccents.value_or(longPressAccents), changes.chineseEnabled.value_or(chineseEnabled),
          changes.japaneseEnabled.value_or(japaneseEnabled)};
}

std::vector<ImeLanguage> KbSettings::enabledLanguages() const {
  std::vector<ImeLanguage> languages;
  for (const auto language : {ImeLanguage::chinese, ImeLanguage::japanese}) {
    if (isEnabled(language)) languages.push_back(language);
  }
  return languages;
}

bool KbSettings::isEnabled(ImeLanguage language) const {
  return language == ImeLanguage::chinese ? chineseEnabled : japaneseEnabled;
}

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
