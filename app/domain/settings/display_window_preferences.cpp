#include "domain/settings/display_window_preferences.h"

#include <algorithm>
#include <cmath>

#include "core/base/errors.h"
#include "core/text/hashing.h"

namespace vessa {

namespace {

// A number that is not finite counts as missing; a value of another kind
// makes the whole record unreadable.
struct NumberRead {
  bool readable = true;
  std::optional<double> number;
};

NumberRead readNumber(const Json& object, const char* key) {
  auto found = object.find(key);
  if (found == object.end() || found->is_null()) return {};
  if (!found->is_number()) return {false, std::nullopt};
  double number = found->get<double>();
  if (!std::isfinite(number)) return {};
  return {true, number};
}

template <class E>
E readName(const Json& object, const char* key, E fallback) {
  auto found = object.find(key);
  if (found == object.end() || !found->is_string()) return fallback;
  return valueByName<E>(found->get<std::string>()).value_or(fallback);
}

// True only for the JSON value true; a text "true" is not.
bool exactlyTrue(const Json& object, const char* key) {
  auto found = object.find(key);
  return found != object.end() && found->is_boolean() && found->get<bool>();
}

Json orNull(const std::optional<double>& value) { return value ? Json(*value) : Json(nullptr); }

}  // namespace

std::optional<DisplayWindowPrefs> DisplayWindowPrefs::fromJson(const Json& value) {
  if (!value.is_object()) return std::nullopt;
  auto miniLeft = readNumber(value, "miniLeft");
  auto miniTop = readNumber(value, "miniTop");
  auto miniWidth = readNumber(value, "miniWidth");
  auto theatreLeft = readNumber(value, "theatreLeft");
  auto theatreTop = readNumber(value, "theatreTop");
  auto controlsX = readNumber(value, "fullScreenControlsX");
  auto controlsY = readNumber(value, "fullScreenControlsY");
  for (const auto* read : {&miniLeft, &miniTop, &miniWidth, &theatreLeft, &theatreTop, &controlsX, &controlsY}) {
    if (!read->readable) return std::nullopt;
  }
  if (miniWidth.number && *miniWidth.number <= 0) return std::nullopt;

  DisplayWindowPrefs prefs;
  for (auto [key, flag] :
       {std::pair{"audioEnabled", &prefs.audioEnabled}, std::pair{"muteHostAudio", &prefs.muteHostAudio}}) {
    auto found = value.find(key);
    if (found == value.end() || found->is_null()) continue;
    if (!found->is_boolean()) return std::nullopt;
    *flag = found->get<bool>();
  }
  prefs.mode = readName(value, "mode", DisplayViewMode::mini);
  prefs.lastWindowMode = readName(value, "lastWindowMode", DisplayViewMode::mini);
  if (prefs.lastWindowMode == DisplayViewMode::fullScreen) prefs.lastWindowMode = DisplayViewMode::mini;
  prefs.miniLeft = miniLeft.number;
  prefs.miniTop = miniTop.number;
  prefs.miniWidth = miniWidth.number.value_or(420);
  prefs.theatreLeft = theatreLeft.number;
  prefs.theatreTop = theatreTop.number;
  prefs.fullScreenControlsX = std::clamp(controlsX.number.value_or(0), -1.0, 1.0);
  prefs.fullScreenControlsY = std::clamp(controlsY.number.value_or(1), -1.0, 1.0);
  prefs.twoFingerMode = readName(value, "twoFingerMode", DisplayTwoFingerMode::viewport);
  prefs.quickAccessEnabled = exactlyTrue(value, "quickAccessEnabled");
  prefs.coverScreenEnabled = exactlyTrue(value, "coverScreenEnabled");
  auto host = value.find("openHostId");
  if (host != value.end() && host->is_string() && !host->get<std::string>().empty()) {
    prefs.openHostId = host->get<std::string>();
  }
  return prefs;
}

std::optional<DisplayWindowPrefs> DisplayWindowPrefs::decode(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  try {
    return fromJson(parseJson(*text));
  } catch (const FormatError&) {
    return std::nullopt;
  }
}

Json DisplayWindowPrefs::toJson() const {
  Json object = Json::object();
  object["mode"] = valueName(mode);
  object["lastWindowMode"] = valueName(lastWindowMode);
  object["miniLeft"] = orNull(miniLeft);
  object["miniTop"] = orNull(miniTop);
  object["miniWidth"] = miniWidth;
  object["theatreLeft"] = orNull(theatreLeft);
  object["theatreTop"] = orNull(theatreTop);
  object["fullScreenControlsX"] = fullScreenControlsX;
  object["fullScreenControlsY"] = fullScreenControlsY;
  object["twoFingerMode"] = valueName(twoFingerMode);
  object["quickAccessEnabled"] = quickAccessEnabled;
  object["coverScreenEnabled"] = coverScreenEnabled;
  object["audioEnabled"] = audioEnabled;
  object["muteHostAudio"] = muteHostAudio;
  object["openHostId"] = openHostId ? Json(*openHostId) : Json(nullptr);
  return object;
}

std::string DisplayWindowPrefs::encode() const { return toJsonText(toJson()); }

DisplayWindowPrefs DisplayWindowPrefs::copyWith(const DisplayWindowChanges& changes) const {
  auto copy = *this;
  copy.quickAccessEnabled = changes.quickAccessEnabled.value_or(quickAccessEnabled);
  copy.coverScreenEnabled = changes.coverScreenEnabled.value_or(coverScreenEnabled);
  copy.audioEnabled = changes.audioEnabled.value_or(audioEnabled);
  copy.muteHostAudio = changes.muteHostAudio.value_or(muteHostAudio);
  if (changes.clearOpenHostId) copy.openHostId.reset();
  return copy;
}

std::size_t DisplayWindowPrefs::hash() const {
  return hashValues(mode, lastWindowMode, miniLeft, miniTop, miniWidth, theatreLeft, theatreTop, fullScreenControlsX,
                    fullScreenControlsY, twoFingerMode, quickAccessEnabled, coverScreenEnabled, audioEnabled,
                    muteHostAudio, openHostId);
}

}  // namespace vessa
