#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>

#include "core/base/instant.h"
#include "domain/theme/appearance_boot_snapshot.h"
#include "domain/settings/device_prefs_enums.h"
#include "domain/settings/display_window_preferences.h"
#include "domain/terminal/terminal_controls_prefs.h"

namespace vessa {

// The per-device settings, built from row 1 of device_preferences. The
// defaults are the no-row record and equal the column defaults, so a row
// created by the first setter reads the same.
struct DevicePrefs {
  bool railExpanded = true;
  bool navSyncEnabled = true;
  ThemeMode themeMode = ThemeMode::system;
  UiScaleMode uiScaleMode = UiScaleMode::automatic;
  std::string themeSeed = "#4682B4";  // "#" and six hex digits, or "system"
  DetailViewMode detailViewMode = DetailViewMode::chat;
  InputAssistMode inputAssistMode = InputAssistMode::hidden;
  InputAssistMode inputAssistLastShownMode = InputAssistMode::keys;
  std::optional<ImeLanguage> keyboardLanguage;
  std::optional<std::string> appLanguage;  // absent follows the system
  TerminalControlsPrefs terminalControls;
  std::optional<std::string> terminalFontFamily;  // absent is the built-in font
  double terminalFontSize = 13;                   // within 9..32
  RazuLayoutMode razuLayoutDefault = RazuLayoutMode::both;
  std::optional<double> razuLeftWidth;
  bool detailFocus = false;
  std::optional<double> razuLeftWidthBeforeFocus;
  bool listFocus = false;
  std::optional<double> razuRightWidthBeforeFocus;
  bool composerFoldersExpanded = false;
  std::optional<double> navRailWidth;
  std::optional<DisplayWindowPrefs> displayWindow;
  std::optional<std::string> lastWebUrl;
  std::optional<std::string> lastWebHostId;
  std::optional<std::string> browserDownloadDestination;
  bool quoteIncludeSourcePath = true;
  bool webAddressSyncEnabled = true;
  bool webBrowserOpen = false;
  bool webBrowserFullscreen = false;
  bool browserTabStripExpanded = true;
  bool macDockExpanded = true;
  bool adBlockEnabled = true;
  BrowserRouteMode browserHostRouteMode = BrowserRouteMode::automatic;
  bool sessionAutoCleanupEnabled = true;
  std::int64_t updateDismissedBuild = 0;
  bool releaseLineBeta = false;
  bool releaseNotesShowAll = false;
  bool notificationPromptShown = false;
  std::optional<std::string> flowId;
  std::optional<Instant> hostReadyReportedAt;
  bool notificationReprompted = false;

  // The record before the database has delivered the row: appearance from
  // the snapshot loaded at start, everything else the no-row defaults. The
  // mode and the seed are taken only together.
  static DevicePrefs bootDefaults(const AppearanceBootSnapshot& snapshot);

  bool operator==(const DevicePrefs&) const = default;
  std::size_t hash() const;
};

// Not finite: 13; otherwise clamped to 9..32. Applied on reading and writing.
double normalizeTerminalFontSize(double size);

// The tool-card categories the chat always shows. Absent text, text that is
// not JSON and JSON that is not a list mean the default set; a list gives its
// non-empty texts, which may be none.
std::set<std::string> decodeAlwaysShowToolCategories(const std::optional<std::string>& json);
// A JSON list in ascending order.
std::string encodeAlwaysShowToolCategories(const std::set<std::string>& categories);

// The reply area height to store: at least 96, rounded half away from zero.
std::int64_t storedChatBubbleReplyHeight(double height);
// A stored height below 1 means automatic (nothing); others read as at least 96.
std::optional<double> chatBubbleReplyHeightFromStored(std::int64_t stored);
// 40 % of the viewport clamped to 200..320, down to a multiple of 20.
double defaultChatBubbleReplyHeight(double viewportHeight);

inline constexpr std::int64_t kChatBubbleScrollHintLimit = 5;
inline constexpr std::int64_t kBackToSessionHintLimit = 3;
// How many of `limit` hints remain after `shown`; never below 0.
std::int64_t hintsLeft(std::int64_t shown, std::int64_t limit);

// The system mode follows the platform's brightness, given by the caller.
Brightness appBrightnessForThemeMode(ThemeMode mode, Brightness platform);

// The panel under the terminal and the one the toggle brings back.
struct InputAssistChoice {
  InputAssistMode mode = InputAssistMode::hidden;
  InputAssistMode lastShownMode = InputAssistMode::keys;

  bool operator==(const InputAssistChoice&) const = default;
};
// Selecting hidden keeps the last shown panel.
InputAssistChoice selectInputAssist(InputAssistChoice current, InputAssistMode mode);
// Hides a shown panel, or shows the last shown one again.
InputAssistChoice toggleInputAssist(InputAssistChoice current);
// The next panel: keys, actions, keyboard, keys again; hidden goes to keys.
InputAssistChoice swapInputAssist(InputAssistChoice current);

}  // namespace vessa
