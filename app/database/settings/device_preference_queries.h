#pragma once

#include <optional>
#include <string>

#include "core/async/stream.h"
#include "core/async/task.h"
#include "database/tables/device_preferences.h"
#include "database/tables/device_preferences_setters.h"

namespace vessa {

class AppDatabase;

// Device preferences: reads, watch and setters. The preferences are row 1 of
// device_preferences; no row yet reads as the column defaults. Every
// operation waits for readiness.
//
// Each setter is one insert-or-update of row 1 naming only its own columns:
// the others keep their stored values, or take their defaults when the row is
// created. Values are stored as given; callers clamp. The one-column setters
// are generated from the columns the schema marks "setter"; of them,
// setRailExpanded and setPendingAddProjects always write false, as no
// operation sets either.
class DevicePreferenceQueries : public DevicePreferenceSetters {
 public:
  Task<std::optional<DevicePreference>> devicePreferencesRow();
  // Row 1 (or nothing) once ready, then again after every change of the table.
  Stream<std::optional<DevicePreference>> watchDevicePreferences();
  // pending_add_projects of that watch; false while there is no row.
  Stream<bool> watchPendingAddProjects();

  // Both columns in one statement; a null clears the stored value.
  Task<void> setLastWebUrl(std::optional<std::string> url, std::optional<std::string> hostId);
  // Writes only the flags given.
  Task<void> setWebBrowserPresentation(std::optional<bool> open, std::optional<bool> fullscreen);
  Task<void> setInputAssistMode(std::string mode, std::string lastShownMode);
  // Entering list focus also clears detail focus; the remembered right width
  // is written in every case, null included.
  Task<void> setListFocus(bool focused, std::optional<double> widthBeforeFocus);
  // Entering detail focus also clears list focus and remembers the width;
  // leaving it forgets the width and leaves list focus alone.
  Task<void> setDetailFocus(bool focused, std::optional<double> widthBeforeFocus);
  // For the upgrade from a schema version below 91, whose files may hold
  // several rows: folds them into row 1, merging their claimed-prompt maps.
  // Does not wait for readiness (it runs before it).
  Task<void> collapseDevicePreferencesRows();

 private:
  friend class AppDatabase;  // the only class that derives from this
  DevicePreferenceQueries() = default;
  AppDatabase& database();
};

}  // namespace vessa
