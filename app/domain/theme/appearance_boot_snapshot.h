#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/text/json.h"

namespace vessa {

// Appearance choices applied before the local database is open; kept under
// the preference key appearance_boot_v1. Every field may be absent.
struct AppearanceBootSnapshot {
  std::optional<std::string> themeMode;    // a ThemeMode value name
  std::optional<std::string> uiScaleMode;  // a UiScaleMode value name
  std::optional<std::string> themeSeed;    // "system" or "#" and six hex digits
  // 32-bit ARGB colours of the platform's accent.
  std::optional<std::int64_t> systemAccentLight;
  std::optional<std::int64_t> systemAccentDark;
  std::optional<std::string> appLanguage;

  bool operator==(const AppearanceBootSnapshot&) const = default;

  // All six keys in this order, absent fields as null.
  Json toJson() const;
  // InvalidDataError for a key of the wrong type or an accent that is not a
  // finite number an integer can hold; fractions are dropped.
  static AppearanceBootSnapshot fromJson(const Json& object);
  std::string encode() const;
  // The empty snapshot for absent, empty, malformed or non-object text.
  static AppearanceBootSnapshot decode(const std::optional<std::string>& text);

  // The fields present in `replacements` replace these; absent ones keep them.
  AppearanceBootSnapshot copyWith(const AppearanceBootSnapshot& replacements) const;
  // Unlike copyWith, an absent tag clears the language.
  AppearanceBootSnapshot withAppLanguage(std::optional<std::string> tag) const;
  // For log lines.
  std::string toString() const;
};

}  // namespace vessa
