#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "core/text/json.h"
#include "domain/settings/device_prefs_enums.h"

namespace vessa {

enum class DisplayViewMode { mini, theatre, fullScreen };
// What a two-finger gesture drives.
enum class DisplayTwoFingerMode { viewport, remote };

template <>
struct StoredNames<DisplayViewMode> {
  static constexpr std::array<std::string_view, 3> names{"mini", "theatre", "fullScreen"};
};
template <>
struct StoredNames<DisplayTwoFingerMode> {
  static constexpr std::array<std::string_view, 2> names{"viewport", "remote"};
};

// The toggles copyWith may change; each left out keeps its value.
struct DisplayWindowChanges {
  std::optional<bool> quickAccessEnabled;
  std::optional<bool> coverScreenEnabled;
  std::optional<bool> audioEnabled;
  std::optional<bool> muteHostAudio;
  bool clearOpenHostId = false;
};

// The floating remote-display window of this device, stored as JSON in
// device_preferences.display_window_json. The defaults are the record used
// when none is stored.
struct DisplayWindowPrefs {
  DisplayViewMode mode = DisplayViewMode::mini;
  // The windowed mode to return to; never fullScreen.
  DisplayViewMode lastWindowMode = DisplayViewMode::mini;
  std::optional<double> miniLeft;
  std::optional<double> miniTop;
  double miniWidth = 420;  // greater than 0
  std::optional<double> theatreLeft;
  std::optional<double> theatreTop;
  // Where the controls sit in full screen, each within -1..1.
  double fullScreenControlsX = 0;
  double fullScreenControlsY = 1;
  DisplayTwoFingerMode twoFingerMode = DisplayTwoFingerMode::viewport;
  bool quickAccessEnabled = false;
  bool coverScreenEnabled = false;
  bool audioEnabled = true;
  bool muteHostAudio = true;
  // The host whose display was open; never empty.
  std::optional<std::string> openHostId;

  // Nothing for a value that is not an object, a numeric key holding
  // something else, audio flags that are not booleans, or a width of 0 or
  // less; every other flaw falls back to the field's default.
  static std::optional<DisplayWindowPrefs> fromJson(const Json& value);
  // The column text read the same way; nothing for absent text or text that
  // is not JSON.
  static std::optional<DisplayWindowPrefs> decode(const std::optional<std::string>& text);
  // All fifteen keys in field order; enumerations by name, absent as null.
  Json toJson() const;
  std::string encode() const;

  // Callers that move the window or change its mode build a new record.
  DisplayWindowPrefs copyWith(const DisplayWindowChanges& changes) const;

  bool operator==(const DisplayWindowPrefs&) const = default;
  std::size_t hash() const;
};

}  // namespace vessa
