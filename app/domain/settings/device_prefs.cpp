#include "domain/settings/device_prefs.h"

#include <algorithm>
#include <cmath>

#include "core/base/errors.h"
#include "core/text/hashing.h"
#include "core/text/json.h"

namespace vessa {

namespace {

constexpr double kDefaultTerminalFontSize = 13;
constexpr double kMinChatBubbleReplyHeight = 96;

}  // namespace

DevicePrefs DevicePrefs::bootDefaults(const AppearanceBootSnapshot& snapshot) {
  DevicePrefs prefs;
  if (snapshot.uiScaleMode) {
    prefs.uiScaleMode = valueByName<UiScaleMode>(*snapshot.uiScaleMode).value_or(UiScaleMode::automatic);
  }
  if (snapshot.themeMode && snapshot.themeSeed) {
    prefs.themeMode = valueByName<ThemeMode>(*snapshot.themeMode).value_or(ThemeMode::system);
    prefs.themeSeed = *snapshot.themeSeed;
  }
  prefs.appLanguage = snapshot.appLanguage;
  return prefs;
}

std::size_t DevicePrefs::hash() const {
  std::size_t displayWindowHash = displayWindow ? displayWindow->hash() : 0;
  std::size_t reportedAtHash =
      hostReadyReportedAt ? hashValues(hostReadyReportedAt->microsecondsSinceEpoch(), hostReadyReportedAt->isUtc())
                          : 0;
  return hashValues(railExpanded, navSyncEnabled, themeMode, uiScaleMode, themeSeed, detailViewMode, inputAssistMode,
                    inputAssistLastShownMode, keyboardLanguage, appLanguage, terminalControls, terminalFontFamily,
                    terminalFontSize, razuLayoutDefault, razuLeftWidth, detailFocus, razuLeftWidthBeforeFocus,
                    listFocus, razuRightWidthBeforeFocus, composerFoldersExpanded, navRailWidth, displayWindowHash,
                    lastWebUrl, lastWebHostId, browserDownloadDestination, quoteIncludeSourcePath,
                    webAddressSyncEnabled, webBrowserOpen, webBrowserFullscreen, browserTabStripExpanded,
                    macDockExpanded, adBlockEnabled, browserHostRouteMode, sessionAutoCleanupEnabled,
                    updateDismissedBuild, releaseLineBeta, releaseNotesShowAll, notificationPromptShown, flowId,
                    reportedAtHash, notificationReprompted);
}

double normalizeTerminalFontSize(double size) {
  if (!std::isfinite(size)) return kDefaultTerminalFontSize;
  return std::clamp(size, 9.0, 32.0);
}

std::set<std::string> decodeAlwaysShowToolCategories(const std::optional<std::string>& json) {
  const std::set<std::string> defaults = {"agent", "note", "todo"};
  if (!json) return defaults;
  Json list;
  try {
    list = parseJson(*json);
  } catch (const FormatError&) {
    return defaults;
  }
  if (!list.is_array()) return defaults;
  std::set<std::string> categories;
  for (const auto& entry : list) {
    if (entry.is_string() && !entry.get<std::string>().empty()) categories.insert(entry.get<std::string>());
  }
  return categories;
}

std::string encodeAlwaysShowToolCategories(const std::set<std::string>& categories) {
  Json list = Json::array();
  for (const auto& category : categories) list.push_back(category);
  return toJsonText(list);
}

std::int64_t storedChatBubbleReplyHeight(double height) {
  // Bounded so that the rounded value always fits the integer column.
  if (!std::isfinite(height)) return static_cast<std::int64_t>(kMinChatBubbleReplyHeight);
  return std::llround(std::clamp(height, kMinChatBubbleReplyHeight, 1e15));
}

std::optional<double> chatBubbleReplyHeightFromStored(std::int64_t stored) {
  if (stored < 1) return std::nullopt;
  return std::max(static_cast<double>(stored), kMinChatBubbleReplyHeight);
}

double defaultChatBubbleReplyHeight(double viewportHeight) {
  double height = std::clamp(viewportHeight * 0.4, 200.0, 320.0);
  return std::floor(height / 20) * 20;
}

std::int64_t hintsLeft(std::int64_t shown, std::int64_t limit) { return std::max<std::int64_t>(0, limit - shown); }

Brightness appBrightnessForThemeMode(ThemeMode mode, Brightness platform) {
  switch (mode) {
    case ThemeMode::light: return Brightness::light;
    case ThemeMode::dark: return Brightness::dark;
    case ThemeMode::system: break;
  }
  return platform;
}

InputAssistChoice selectInputAssist(InputAssistChoice current, InputAssistMode mode) {
  if (mode == InputAssistMode::hidden) return {InputAssistMode::hidden, current.lastShownMode};
  return {mode, mode};
}

InputAssistChoice toggleInputAssist(InputAssistChoice current) {
  if (current.mode != InputAssistMode::hidden) return {InputAssistMode::hidden, current.mode};
  return {current.lastShownMode, current.lastShownMode};
}

InputAssistChoice swapInputAssist(InputAssistChoice current) {
  switch (current.mode) {
    case InputAssistMode::keys: return selectInputAssist(current, InputAssistMode::actions);
    case InputAssistMode::actions: return selectInputAssist(current, InputAssistMode::keyboard);
    case InputAssistMode::keyboard:
    case InputAssistMode::hidden: break;
  }
  return selectInputAssist(current, InputAssistMode::keys);
}

}  // namespace vessa
