#pragma once

#include <optional>
#include <vector>

#include "core/text/json.h"
#include "domain/settings/device_prefs_enums.h"

namespace vessa {

// The on-screen keyboard settings; kept under the preference key
// kb_settings_v1.
struct KbSettings {
  bool haptics = true;
  bool keySound = false;
  bool longPressAccents = true;
  bool chineseEnabled = true;
  bool japaneseEnabled = false;

  bool operator==(const KbSettings&) const = default;

  struct Changes {
    std::optional<bool> haptics;
    std::optional<bool> keySound;
    std::optional<bool> longPressAccents;
    std::optional<bool> chineseEnabled;
    std::optional<bool> japaneseEnabled;
  };
  KbSettings copyWith(const Changes& changes) const;

  // The input languages switched on, Chinese before Japanese.
  std::vector<ImeLanguage> enabledLanguages() const;
  bool isEnabled(ImeLanguage language) const;

  // All five members.
  Json toJson() const;
  // Missing or null members take the defaults; InvalidDataError for a
  // non-object or a member that is not a boolean.
  static KbSettings fromJson(const Json& object);
};

}  // namespace vessa
