#pragma once

// What the appearance section of the settings shows, apart from GTK: the
// language, theme, display size, colour and terminal font choices as rows,
// the font size stepper, the font preview, and the texts of the font import
// dialogs. Every row stands for one setter call of the device preferences.

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "database/terminal/terminal_font_queries.h"
#include "domain/settings/device_prefs.h"
#include "domain/terminal_fonts/terminal_font_import.h"
#include "state/kit/kit_icon.h"
#include "state/theme/theme_providers.h"

namespace vessa {

class AppLocalizations;

inline constexpr std::string_view kBuiltInTerminalFamily = "JetBrains Mono";
inline constexpr std::string_view kSystemThemeSeed = "system";

struct ThemeColorPreset {
  std::string_view seed;  // as stored: "#" and upper-case hex digits
  std::string_view (AppLocalizations::*name)() const noexcept;
};

// The preset colours, in the order the section lists them.
const std::vector<ThemeColorPreset>& themeColorPresets();
// The preset's name for its exact seed text; any other text unchanged.
std::string themeColorPresetLabel(const AppLocalizations& texts, std::string_view seed);

// The setter call a tap stands for, or a change of the section itself.
struct SetAppLanguage {
  std::optional<std::string> tag;
  bool operator==(const SetAppLanguage&) const = default;
};
struct SetThemeMode {
  ThemeMode mode = ThemeMode::system;
  bool operator==(const SetThemeMode&) const = default;
};
struct SetUiScaleMode {
  UiScaleMode mode = UiScaleMode::automatic;
  bool operator==(const SetUiScaleMode&) const = default;
};
struct SetThemeSeed {
  std::string seed;
  bool operator==(const SetThemeSeed&) const = default;
};
struct SetTerminalFontFamily {
  std::optional<std::string> family;
  bool operator==(const SetTerminalFontFamily&) const = default;
};
struct SetTerminalFontSize {
  double size = 13;
  bool operator==(const SetTerminalFontSize&) const = default;
};
struct ToggleLanguages {
  bool operator==(const ToggleLanguages&) const = default;
};
struct ImportFontFiles {
  bool operator==(const ImportFontFiles&) const = default;
};
using AppearanceAction = std::variant<std::monostate, SetAppLanguage, SetThemeMode, SetUiScaleMode, SetThemeSeed,
                                      SetTerminalFontFamily, SetTerminalFontSize, ToggleLanguages, ImportFontFiles>;

enum class AppearanceGroup { language, theme, displaySize, color, terminalFont, terminalFontSize, preview };

enum class AppearanceRowKind {
  option,    // a choice with a radio mark
  expand,    // more or fewer languages
  action,    // import font files
  fontSize,  // the size with its minus and plus buttons
  preview,   // sample text in the terminal font
};

struct AppearanceRow {
  AppearanceRowKind kind = AppearanceRowKind::option;
  // Stable across rebuilds, for focus and window checks: "theme:dark".
  std::string key;
  std::string label;
  std::optional<std::string> subtitle;
  std::optional<KitIcon> icon;
  // A colour choice shows a swatch in place of the icon.
  std::optional<Argb> swatch;
  bool selected = false;
  bool enabled = true;
  // Expand row: the list is expanded. Action row: the work runs.
  bool expanded = false;
  bool busy = false;
  // The family the label (or the preview text) is drawn in; none is the
  // interface font.
  std::optional<std::string> labelFamily;
  // An imported family's row offers to remove the family.
  std::optional<std::string> removableFamily;
  AppearanceAction action;
  // Font size row: the steps; monostate while a step is not allowed.
  AppearanceAction stepDown;
  AppearanceAction stepUp;
  // Preview row: what follows the family, its pixel size and line height.
  std::vector<std::string> familyFallback;
  int fontSize = 0;
  double lineHeight = 0;

  bool operator==(const AppearanceRow&) const = default;
};

struct AppearanceSection {
  AppearanceGroup group = AppearanceGroup::language;
  std::string heading;  // empty for the preview
  std::optional<std::string> hint;
  std::vector<AppearanceRow> rows;
  bool operator==(const AppearanceSection&) const = default;
};

struct AppearanceDetailInputs {
  DevicePrefs prefs;
  // The choosable interface languages in list order (appLanguageTags).
  std::vector<std::string> languageTags;
  std::vector<TerminalFontFamilySummary> families;
  // Every stored family and the symbols font are registered.
  bool fontsReady = false;
  std::set<std::string> loadedFamilies;
  SystemAccentSeed systemAccent;
  // The catalogue's locale, for byte counts ("de", "pt_BR").
  std::string locale = "en";
  bool languagesExpanded = false;
  bool importing = false;
};

struct AppearanceDetailModel {
  std::vector<AppearanceSection> sections;
  bool operator==(const AppearanceDetailModel&) const = default;

  const AppearanceSection* section(AppearanceGroup group) const;
  const AppearanceRow* row(std::string_view key) const;
};

AppearanceDetailModel appearanceDetailModel(const AppLocalizations& texts, const AppearanceDetailInputs& inputs);

// The family terminals lay text out in: the stored one once it is
// registered, else the built-in one.
std::string effectiveTerminalFamily(const std::optional<std::string>& stored, bool fontsReady,
                                    const std::set<std::string>& loadedFamilies);

// The family an import makes the terminal font: its only family, when no
// family is chosen yet.
std::optional<std::string> adoptedTerminalFamily(const TerminalFontImportResult& result,
                                                 const std::optional<std::string>& storedFamily);

struct FontImportDialogText {
  std::string title;
  std::string description;
  std::vector<std::string> details;
  bool operator==(const FontImportDialogText&) const = default;
};

// The result of an import that ran: rejected files, then the metric
// findings by family.
FontImportDialogText fontImportResultText(const AppLocalizations& texts, const TerminalFontImportResult& result);
// An import that failed as a whole, with the error's own text.
FontImportDialogText fontImportFailureText(const AppLocalizations& texts, std::string error);

}  // namespace vessa
