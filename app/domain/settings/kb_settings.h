#pragma once

#include "core/text/json.h"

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

  // All five members.
  Json toJson() const;
  // Missing or null members take the defaults; InvalidDataError for a
  // non-object or a member that is not a boolean.
  static KbSettings fromJson(const Json& object);
};

}  // namespace vessa
