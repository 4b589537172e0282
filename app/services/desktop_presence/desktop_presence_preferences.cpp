#include "services/desktop_presence/desktop_presence_preferences.h"

#include <utility>

#include "core/base/errors.h"
#include "core/text/json.h"
#include "core/base/log.h"
#include "data/preferences/preference_store.h"

namespace vessa {
namespace {

// Absent or null keeps the default; a member of another type clears `valid`,
// which spoils the whole record.
bool readBoolean(const Json& object, const char* key, bool fallback, bool& valid) {
  auto found = object.find(key);
  if (found == object.end() || found->is_null()) return fallback;
  if (!found->is_boolean()) {
    valid = false;
    return fallback;
  }
  return found->get<bool>();
}

}  // namespace

DesktopPresencePreferences DesktopPresencePreferences::decode(const std::optional<std::string>& text) {
  if (!text) return {};
  Json object;
  try {
    object = parseJson(*text);
  } catch (const FormatError&) {
    return {};
  }
  if (!object.is_object()) return {};
  DesktopPresencePreferences defaults;
  DesktopPresencePreferences read;
  bool valid = true;
  if (auto found = object.find("quitBehavior"); found != object.end() && found->is_string()) {
    read.quitBehavior = valueByName<QuitBehavior>(found->get<std::string>());
  }
  read.autoRegistered = readBoolean(object, "autoRegistered", defaults.autoRegistered, valid);
  read.loginItemManuallyDisabled =
      readBoolean(object, "loginItemManuallyDisabled", defaults.loginItemManuallyDisabled, valid);
  read.keepInMenuBar = readBoolean(object, "keepInMenuBar", defaults.keepInMenuBar, valid);
  read.closeExplained = readBoolean(object, "closeExplained", defaults.closeExplained, valid);
  return valid ? read : defaults;
}

std::string DesktopPresencePreferences::encode() const {
  Json object = Json::object();
  object["quitBehavior"] = quitBehavior ? Json(std::string(valueName(*quitBehavior))) : Json(nullptr);
  object["autoRegistered"] = autoRegistered;
  object["loginItemManuallyDisabled"] = loginItemManuallyDisabled;
  object["keepInMenuBar"] = keepInMenuBar;
  object["closeExplained"] = closeExplained;
  return toJsonText(object);
}

DesktopPresencePreferences DesktopPresencePreferences::copyWith(const DesktopPresenceChanges& changes) const {
  auto copy = *this;
  if (changes.quitBehavior) copy.quitBehavior = *changes.quitBehavior;
  copy.autoRegistered = changes.autoRegistered.value_or(autoRegistered);
  copy.loginItemManuallyDisabled = changes.loginItemManuallyDisabled.value_or(loginItemManuallyDisabled);
  copy.keepInMenuBar = changes.keepInMenuBar.value_or(keepInMenuBar);
  copy.closeExplained = changes.closeExplained.value_or(closeExplained);
  return copy;
}

Task<DesktopPresencePreferences> loadDesktopPresencePreferences(std::shared_ptr<PreferenceStore> store) {
  std::optional<std::string> text;
  try {
    text = co_await store->getString(std::string(desktopPresencePreferenceKey));
  } catch (...) {
    logFailure("desktopPresence", "reading the preferences failed", std::current_exception());
  }
  co_return DesktopPresencePreferences::decode(text);
}

Task<void> saveDesktopPresencePreferences(std::shared_ptr<PreferenceStore> store,
                                          DesktopPresencePreferences preferences) {
  co_await store->setString(std::string(desktopPresencePreferenceKey), preferences.encode());
}

}  // namespace vessa
