/*
 * Maps typed settings to entries of a PreferenceStore, one key for each. Saves convert the value
 * and return the store's own task, while loads run as coroutines that await the entry, then decode
 * it or supply a default. Each load is given its own copy of the shared store pointer, the only
 * state a ConfigStore has. mergeLegacySeed stands apart: it combines two values in memory and
 * touches no store.
 */
#include "data/preferences/config_store.h"
#include "core/text/ascii_text.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace vessa {
namespace {

using Preferences = std::shared_ptr<PreferenceStore>;

std::string key(std::string_view name) { return std::string(name); }

std::string_view trimmed(std::string_view text) { return trimAsciiSpace(text); }

// The coroutines take the store by value so a task outlives the ConfigStore
// that started it.
Task<NavBootSnapshot> loadNavBootFrom(Preferences preferences) {
  auto text = co_await preferences->getString(key(ConfigStore::navBootKey));
  // The optional is passed on as it is, so decode also handles an absent entry; the JSON loads
  // below answer that case themselves.
  co_return NavBootSnapshot::decode(text);
}

Task<AppearanceBootSnapshot> loadAppearanceBootFrom(Preferences preferences) {
  auto text = co_await preferences->getString(key(ConfigStore::appearanceBootKey));
  co_return AppearanceBootSnapshot::decode(text);
}

Task<NewSessionDefaults> loadNewSessionDefaultsFrom(Preferences preferences) {
  auto text = co_await preferences->getString(key(ConfigStore::newSessionDefaultsKey));
  if (!text) co_return NewSessionDefaults{};
  // Exceptions from parsing or from fromJson leave through the task; only an absent entry gives
  // the defaults.
  co_return NewSessionDefaults::fromJson(parseJson(*text));
}

// Looks only at the names, so an entry whose text would fail to load still counts as present.
Task<bool> hasNewSessionDefaultsIn(Preferences preferences) {
  auto names = co_await preferences->keys();
  co_return std::find(names.begin(), names.end(), ConfigStore::newSessionDefaultsKey) != names.end();
}

Task<KbSettings> loadKbSettingsFrom(Preferences preferences) {
  auto text = co_await preferences->getString(key(ConfigStore::kbSettingsKey));
  if (!text) co_return KbSettings{};
  co_return KbSettings::fromJson(parseJson(*text));
}

Task<std::optional<std::string>> loadDevicePublicKeyFrom(Preferences preferences) {
  auto line = co_await preferences->getString(key(ConfigStore::devicePublicKeyKey));
  if (!line) co_return std::nullopt;
  // Trimmed on reading as well as on saving, so an entry of nothing but white space counts as
  // none. The result is a view into line and must be copied before line goes away.
  auto kept = trimmed(*line);
  if (kept.empty()) co_return std::nullopt;
  co_return std::string(kept);
}

Task<bool> loadVoiceKeepEndingPunctuationFrom(Preferences preferences) {
  auto keep = co_await preferences->getBool(key(ConfigStore::voiceKeepEndingPunctuationKey));
  co_return keep.value_or(false);
}

Task<std::set<std::string>> loadEnhancedInputDetectionHostsFrom(Preferences preferences) {
  auto hosts = co_await preferences->getStringList(key(ConfigStore::enhancedInputDetectionHostsKey));
  if (!hosts) co_return std::set<std::string>{};
  co_return std::set<std::string>(hosts->begin(), hosts->end());
}

Task<std::int64_t> loadEnhancedInputDetectionHookVersionFrom(Preferences preferences) {
  auto version = co_await preferences->getInt(key(ConfigStore::enhancedInputDetectionHookVersionKey));
  co_return version.value_or(0);
}

}  // namespace

ConfigStore::ConfigStore(std::shared_ptr<PreferenceStore> preferences) : preferences_(std::move(preferences)) {}

Task<void> ConfigStore::saveNavBoot(NavBootSnapshot snapshot) const {
  // The snapshot is encoded before the store is called, so the returned task does not need the
  // parameter any more.
  return preferences_->setString(key(navBootKey), snapshot.encode());
}

Task<NavBootSnapshot> ConfigStore::loadNavBoot() const { return loadNavBootFrom(preferences_); }

Task<void> ConfigStore::saveAppearanceBoot(AppearanceBootSnapshot snapshot) const {
  return preferences_->setString(key(appearanceBootKey), snapshot.encode());
}

Task<AppearanceBootSnapshot> ConfigStore::loadAppearanceBoot() const { return loadAppearanceBootFrom(preferences_); }

Task<void> ConfigStore::saveNewSessionDefaults(NewSessionDefaults defaults) const {
  return preferences_->setString(key(newSessionDefaultsKey), toJsonText(defaults.toJson()));
}

Task<NewSessionDefaults> ConfigStore::loadNewSessionDefaults() const {
  return loadNewSessionDefaultsFrom(preferences_);
}

Task<bool> ConfigStore::hasNewSessionDefaults() const { return hasNewSessionDefaultsIn(preferences_); }

Task<void> ConfigStore::clearNewSessionDefaults() const { return preferences_->remove(key(newSessionDefaultsKey)); }

Task<void> ConfigStore::saveKbSettings(KbSettings settings) const {
  return preferences_->setString(key(kbSettingsKey), toJsonText(settings.toJson()));
}

Task<KbSettings> ConfigStore::loadKbSettings() const { return loadKbSettingsFrom(preferences_); }

Task<void> ConfigStore::saveDevicePublicKey(std::string line) const {
  // The trimmed view points into the parameter, so an owned copy goes to the store. A blank line
  // is stored as an empty string, which loads as nothing.
  return preferences_->setString(key(devicePublicKeyKey), std::string(trimmed(line)));
}

Task<std::optional<std::string>> ConfigStore::loadDevicePublicKey() const {
  return loadDevicePublicKeyFrom(preferences_);
}

Task<void> ConfigStore::saveVoiceKeepEndingPunctuation(bool keep) const {
  return preferences_->setBool(key(voiceKeepEndingPunctuationKey), keep);
}

Task<bool> ConfigStore::loadVoiceKeepEndingPunctuation() const {
  return loadVoiceKeepEndingPunctuationFrom(preferences_);
}

Task<void> ConfigStore::saveEnhancedInputDetectionHosts(std::set<std::string> hostIds) const {
  return preferences_->setStringList(key(enhancedInputDetectionHostsKey),
                                     std::vector<std::string>(hostIds.begin(), hostIds.end()));
}

Task<std::set<std::string>> ConfigStore::loadEnhancedInputDetectionHosts() const {
  return loadEnhancedInputDetectionHostsFrom(preferences_);
}

Task<void> ConfigStore::saveEnhancedInputDetectionHookVersion() const {
  // Writes the constant of this build, so comparing it with the loaded number shows whether
  // another hook version was recorded.
  return preferences_->setInt(key(enhancedInputDetectionHookVersionKey), enhancedInputDetectionHookVersion);
}

Task<std::int64_t> ConfigStore::loadEnhancedInputDetectionHookVersion() const {
  return loadEnhancedInputDetectionHookVersionFrom(preferences_);
}

// Works on the JSON form, so a text field is covered without being named here. With a seed of x, a
// stored empty text becomes x and a stored y stays y; if both are empty, it stays empty.
NewSessionDefaults mergeLegacySeed(const NewSessionDefaults& stored, const NewSessionDefaults& seed) {
  Json merged = stored.toJson();
  const Json seedJson = seed.toJson();
  // The seed's list is taken whole; a stored list with even one entry is kept and nothing is added
  // to it.
  if (stored.recentKinds.empty()) merged["recentKinds"] = seedJson.at("recentKinds");
  for (auto& item : merged.items()) {
    // These two keep the stored value even when it is empty.
    if (item.key() == "kind" || item.key() == "piFlavor") continue;
    Json& value = item.value();
    // The type test must come first, because get_ref throws on a value that is not a string.
    // Numbers, lists and nested objects stay as stored.
    if (!value.is_string() || !value.get_ref<const std::string&>().empty()) continue;
    auto fromSeed = seedJson.find(item.key());
    if (fromSeed != seedJson.end() && fromSeed->is_string() && !fromSeed->get_ref<const std::string&>().empty()) {
      // value refers into merged, so this changes the result in place without adding or removing
      // members during the loop.
      value = *fromSeed;
    }
  }
  // Goes back through fromJson, so the merged value is read by the same rules as a loaded one.
  return NewSessionDefaults::fromJson(merged);
}

}  // namespace vessa
