/*
 * Converts the early appearance choices to and from JSON text and derives changed copies of them.
 * Encoding goes through toJson, decoding through fromJson; fromJson throws on bad data, while
 * decode turns such errors into an empty snapshot, so a damaged preference does not stop the boot.
 * The copying methods leave the snapshot they are called on untouched.
 */
#include "domain/theme/appearance_boot_snapshot.h"

#include <cmath>
#include <type_traits>
#include <utility>

#include "core/base/errors.h"

namespace vessa {
namespace {

// Numbers lose any fraction; one no integer can hold is refused.
std::optional<std::int64_t> optionalColour(const Json& object, const char* key) {
  // A missing key and an explicit null both mean absent, which matches the nulls toJson writes.
  auto found = object.find(key);
  if (found == object.end() || found->is_null()) return std::nullopt;
  if (found->is_number_integer()) return found->get<std::int64_t>();
  if (found->is_number_float()) {
    double value = std::trunc(found->get<double>());
    // The limit lies just below 2^63, about 9.22e18, from where the cast would be undefined. NaN,
    // infinities and larger values fall through to the throw, as strings and booleans do; 255.9
    // gives 255.
    if (std::isfinite(value) && std::fabs(value) < 9.2e18) return static_cast<std::int64_t>(value);
  }
  throw InvalidDataError(std::string(key) + " must be a number");
}

// Generic so that it serves both the text and the colour fields.
Json orNull(const auto& value) { return value ? Json(*value) : Json(nullptr); }

}  // namespace

Json AppearanceBootSnapshot::toJson() const {
  Json object = Json::object();
  object["themeMode"] = orNull(themeMode);
  object["uiScaleMode"] = orNull(uiScaleMode);
  object["themeSeed"] = orNull(themeSeed);
  object["systemAccentLight"] = orNull(systemAccentLight);
  object["systemAccentDark"] = orNull(systemAccentDark);
  object["appLanguage"] = orNull(appLanguage);
  return object;
}

AppearanceBootSnapshot AppearanceBootSnapshot::fromJson(const Json& object) {
  if (!object.is_object()) throw InvalidDataError("an appearance boot snapshot must be a JSON object");
  AppearanceBootSnapshot snapshot;
  JsonObjectReader reader(object, "appearance boot snapshot");
  snapshot.themeMode = reader.optionalString("themeMode");
  snapshot.uiScaleMode = reader.optionalString("uiScaleMode");
  snapshot.themeSeed = reader.optionalString("themeSeed");
  snapshot.systemAccentLight = optionalColour(object, "systemAccentLight");
  snapshot.systemAccentDark = optionalColour(object, "systemAccentDark");
  snapshot.appLanguage = reader.optionalString("appLanguage");
  return snapshot;
}

std::string AppearanceBootSnapshot::encode() const { return toJsonText(toJson()); }

AppearanceBootSnapshot AppearanceBootSnapshot::decode(const std::optional<std::string>& text) {
  if (!text || text->empty()) return {};
  try {
    // One bad field costs the whole snapshot: fromJson throws before it returns, so the fields
    // already read are dropped too.
    return fromJson(parseJson(*text));
  } catch (const AppError&) {
    // The boot defaults apply until the recorder writes a valid snapshot.
    return {};
  }
}

// Presence decides, not content: an empty string in `replacements` still replaces. No field can be
// cleared this way.
AppearanceBootSnapshot AppearanceBootSnapshot::copyWith(const AppearanceBootSnapshot& replacements) const {
  auto copy = *this;
  if (replacements.themeMode) copy.themeMode = replacements.themeMode;
  if (replacements.uiScaleMode) copy.uiScaleMode = replacements.uiScaleMode;
  if (replacements.themeSeed) copy.themeSeed = replacements.themeSeed;
  if (replacements.systemAccentLight) copy.systemAccentLight = replacements.systemAccentLight;
  if (replacements.systemAccentDark) copy.systemAccentDark = replacements.systemAccentDark;
  if (replacements.appLanguage) copy.appLanguage = replacements.appLanguage;
  return copy;
}

AppearanceBootSnapshot AppearanceBootSnapshot::withAppLanguage(std::optional<std::string> tag) const {
  auto copy = *this;
  copy.appLanguage = std::move(tag);
  return copy;
}

std::string AppearanceBootSnapshot::toString() const {
  auto text = [](const auto& value) -> std::string {
    if (!value) return "null";
    // The choice must be made at compile time, since std::to_string has no overload for a string
    // and a plain if would compile both branches for each type. Colours therefore appear in
    // decimal.
    if constexpr (std::is_same_v<std::decay_t<decltype(*value)>, std::string>) {
      return *value;
    } else {
      return std::to_string(*value);
    }
  };
  return "AppearanceBootSnapshot(mode: " + text(themeMode) + ", uiScale: " + text(uiScaleMode) +
         ", seed: " + text(themeSeed) + ", accent: " + text(systemAccentLight) + "/" + text(systemAccentDark) +
         ", lang: " + text(appLanguage) + ")";
}

}  // namespace vessa
