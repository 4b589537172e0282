#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/async/task.h"
#include "domain/settings/device_prefs_enums.h"

namespace vessa {

class PreferenceStore;

// The remembered answer of the quit confirmation.
enum class QuitBehavior { quit, stay };

template <>
struct StoredNames<QuitBehavior> {
  static constexpr std::array<std::string_view, 2> names{"quit", "stay"};
};

// The fields copyWith may change; each left out keeps its value. quitBehavior
// is doubly optional so that a change can also clear it.
struct DesktopPresenceChanges {
  std::optional<std::optional<QuitBehavior>> quitBehavior;
  std::optional<bool> autoRegistered;
  std::optional<bool> loginItemManuallyDisabled;
  std::optional<bool> keepInMenuBar;
  std::optional<bool> closeExplained;
};

// What desktop presence remembers between runs, stored as JSON text under
// desktopPresencePreferenceKey.
struct DesktopPresencePreferences {
  // None: ask each time.
  std::optional<QuitBehavior> quitBehavior;
  // Kept and written back unchanged; nothing here changes them.
  bool autoRegistered = false;
  bool loginItemManuallyDisabled = false;
  bool keepInMenuBar = true;
  // The user chose to keep running when the close was explained.
  bool closeExplained = false;

  // Lenient: absent text, text that is not a JSON object, or a boolean member
  // of another type gives the defaults for every field; a quitBehavior other
  // than "quit" or "stay" reads as none; an absent or null boolean keeps its
  // default.
  static DesktopPresencePreferences decode(const std::optional<std::string>& text);
  // All five keys, quitBehavior as null when none.
  std::string encode() const;

  DesktopPresencePreferences copyWith(const DesktopPresenceChanges& changes) const;

  bool operator==(const DesktopPresencePreferences&) const = default;
};

inline constexpr std::string_view desktopPresencePreferenceKey = "desktop_presence_v1";

// A store that cannot be read is logged and gives the defaults, so that the
// close and quit protocol still answers.
Task<DesktopPresencePreferences> loadDesktopPresencePreferences(std::shared_ptr<PreferenceStore> store);
// Overwrites the stored text; a failed write is passed on.
Task<void> saveDesktopPresencePreferences(std::shared_ptr<PreferenceStore> store,
                                          DesktopPresencePreferences preferences);

}  // namespace vessa
