/*
 * Computes the appearance page as plain data: the stored preferences and the momentary inputs go
 * in, and sections of rows come out. Selection marks are derived from the preferences on every
 * build, and a row carries its action as a value, so nothing is changed here. A choice shows up
 * once the caller has applied the action and built the model again. The functions at the end
 * decide which terminal font is in effect, whether an imported one is adopted, and what the import
 * dialog says.
 */
#include "state/settings_pane/appearance_detail_model.h"

#include <cmath>
#include <utility>

#include "domain/files/human_bytes.h"
#include "l10n/gen/app_localizations.h"
#include "state/settings/app_language.h"
#include "state/terminal_fonts/terminal_font_registry.h"
#include "theme/app_theme.h"

namespace vessa {
namespace {

// Bounds of the stepper in points. They decide whether a step is offered; the stored size itself
// goes through normalizeTerminalFontSize.
constexpr int kMinFontSize = 9;
constexpr int kMaxFontSize = 32;
constexpr double kPreviewLineHeight = 1.3;
// Two blanks after "project", as a prompt with a git segment prints it; the
// second line shows the powerline arrow, folder, file and home glyphs, then
// characters that look alike in a poor monospace font.
constexpr std::string_view kPreviewText =
    "~/project  main \u276F eza --icons\n\uE0B0 \uF07B \uF15B \uF015  0O1lI";

std::string text(std::string_view view) { return std::string(view); }

// A tag without a listed name is shown as the tag itself. The result is a view, in that case into
// the caller's string, so it is copied with text() before being kept.
std::string_view languageName(std::string_view tag) {
  for (const auto& [key, name] : appLanguageNames()) {
    if (key == tag) return name;
  }
  return tag;
}

// Common base of the selectable rows; kind and the other fields keep their defaults until the
// caller sets them.
AppearanceRow option(std::string key, std::string label, bool selected, AppearanceAction action) {
  AppearanceRow row;
  row.key = std::move(key);
  row.label = std::move(label);
  row.selected = selected;
  row.action = std::move(action);
  return row;
}

AppearanceRow withIcon(AppearanceRow row, KitIcon icon) {
  row.icon = icon;
  return row;
}

AppearanceSection languageSection(const AppLocalizations& texts, const AppearanceDetailInputs& inputs) {
  AppearanceSection section{AppearanceGroup::language, text(texts.profileLanguage()), std::nullopt, {}};
  const auto& stored = inputs.prefs.appLanguage;
  // No stored language means following the system, so this row is selected exactly when the
  // preference is empty, and choosing it clears the preference.
  section.rows.push_back(withIcon(
      option("language:system", text(texts.profileSystem()), !stored.has_value(), SetAppLanguage{std::nullopt}),
      KitIcon::translate));
  for (const auto& tag : inputs.languageTags) {
    const bool selected = stored == tag;
    // The collapsed list still shows the current choice. With "de" stored and the tags "en", "de"
    // and "ja", it holds the system row, "de" and the expand row; with nothing stored, just the
    // system and expand rows.
    if (!inputs.languagesExpanded && !selected) continue;
    section.rows.push_back(option("language:" + tag, text(languageName(tag)), selected, SetAppLanguage{tag}));
  }
  // Added in both states, since the same row opens and closes the list. Its key stays the same
  // while label and icon change.
  AppearanceRow expand;
  expand.kind = AppearanceRowKind::expand;
  expand.key = "language:expand";
  expand.label = text(inputs.languagesExpanded ? texts.profileFewerLanguages() : texts.profileMoreLanguages());
  expand.icon = inputs.languagesExpanded ? KitIcon::expandLess : KitIcon::expandMore;
  expand.expanded = inputs.languagesExpanded;
  expand.action = ToggleLanguages{};
  section.rows.push_back(std::move(expand));
  return section;
}

AppearanceSection themeSection(const AppLocalizations& texts, const AppearanceDetailInputs& inputs) {
  AppearanceSection section{AppearanceGroup::theme, text(texts.profileTheme()), std::nullopt, {}};
  const struct {
    ThemeMode mode;
    const char* key;
    std::string_view label;
    KitIcon icon;
  } modes[] = {
      {ThemeMode::system, "theme:system", texts.profileSystem(), KitIcon::brightnessAuto},
      {ThemeMode::light, "theme:light", texts.profileLight(), KitIcon::lightMode},
      {ThemeMode::dark, "theme:dark", texts.profileDark(), KitIcon::darkMode},
  };
  for (const auto& mode : modes) {
    section.rows.push_back(withIcon(
        option(mode.key, text(mode.label), inputs.prefs.themeMode == mode.mode, SetThemeMode{mode.mode}), mode.icon));
  }
  return section;
}

AppearanceSection displaySizeSection(const AppLocalizations& texts, const AppearanceDetailInputs& inputs) {
  AppearanceSection section{AppearanceGroup::displaySize, text(texts.profileDisplaySize()), std::nullopt, {}};
  const struct {
    UiScaleMode mode;
    const char* key;
    std::string_view label;
    KitIcon icon;
  } modes[] = {
      {UiScaleMode::automatic, "display-size:auto", texts.profileDisplaySizeAuto(), KitIcon::fitScreen},
      {UiScaleMode::standard, "display-size:standard", texts.profileStandard(), KitIcon::aspectRatio},
      {UiScaleMode::compact, "display-size:compact", texts.profileDisplaySizeCompact(), KitIcon::zoomOut},
      {UiScaleMode::large, "display-size:large", texts.profileDisplaySizeLarge(), KitIcon::zoomIn},
  };
  for (const auto& mode : modes) {
    auto row = withIcon(
        option(mode.key, text(mode.label), inputs.prefs.uiScaleMode == mode.mode, SetUiScaleMode{mode.mode}),
        mode.icon);
    // The automatic mode is the one that needs explaining, so it alone gets a subtitle.
    if (mode.mode == UiScaleMode::automatic) row.subtitle = text(texts.profileDisplaySizeAutoHint());
    section.rows.push_back(std::move(row));
  }
  return section;
}

AppearanceSection colorSection(const AppLocalizations& texts, const AppearanceDetailInputs& inputs) {
  AppearanceSection section{AppearanceGroup::color, text(texts.profileColor()), std::nullopt, {}};
  const auto& stored = inputs.prefs.themeSeed;
  // The system colour is stored as a seed value of its own, unlike language and font, where the
  // system or built-in choice is an empty preference.
  auto system = option("color:system", text(texts.profileSystem()), themeSeedEquals(stored, kSystemThemeSeed),
                       SetThemeSeed{text(kSystemThemeSeed)});
  // The light accent is preferred whatever the theme, then the dark one, then the default seed
  // when the system reports neither.
  system.swatch = inputs.systemAccent.light.value_or(inputs.systemAccent.dark.value_or(defaultThemeSeed));
  section.rows.push_back(std::move(system));
  for (const auto& preset : themeColorPresets()) {
    auto row = option("color:" + text(preset.seed), themeColorPresetLabel(texts, preset.seed),
                      themeSeedEquals(stored, preset.seed), SetThemeSeed{text(preset.seed)});
    // A seed that does not parse still gets a swatch, in the default colour.
    row.swatch = parseThemeSeedColor(preset.seed).value_or(defaultThemeSeed);
    section.rows.push_back(std::move(row));
  }
  return section;
}

AppearanceSection terminalFontSection(const AppLocalizations& texts, const AppearanceDetailInputs& inputs) {
  AppearanceSection section{AppearanceGroup::terminalFont, text(texts.profileTerminalFont()),
                            text(texts.profileTerminalFontHint()), {}};
  const auto& stored = inputs.prefs.terminalFontFamily;
  const std::string symbols(TerminalFontRegistry::kNerdSymbolsFamily);
  // The built-in font is represented by an empty preference, so its row clears the stored family
  // instead of storing a name.
  auto builtIn = option("font:builtin", text(kBuiltInTerminalFamily), !stored.has_value(),
                        SetTerminalFontFamily{std::nullopt});
  builtIn.subtitle = text(texts.profileTerminalFontBuiltIn());
  section.rows.push_back(std::move(builtIn));
  auto nerd = option("font:symbols", symbols, stored == symbols, SetTerminalFontFamily{symbols});
  nerd.subtitle = text(texts.profileTerminalFontNerdSymbols());
  section.rows.push_back(std::move(nerd));
  for (const auto& family : inputs.families) {
    // The symbols family already has its own row above; listing it again would show two selected
    // rows for one stored value.
    if (family.family == symbols) continue;
    auto row = option("font:family:" + family.family, family.family, stored == family.family,
                      SetTerminalFontFamily{family.family});
    row.subtitle = texts.profileTerminalFontFaces(family.faceCount, humanBytes(family.totalBytes, inputs.locale));
    // The label is drawn in its own font only once that family is loaded; until then labelFamily
    // stays unset and the row keeps its default look.
    if (inputs.fontsReady && inputs.loadedFamilies.contains(family.family)) row.labelFamily = family.family;
    // Set for the listed families alone, so the built-in and symbols rows offer no removal.
    row.removableFamily = family.family;
    section.rows.push_back(std::move(row));
  }
  // The row stays in place during an import, but busy and disabled, so that a second import cannot
  // be started from it.
  AppearanceRow import;
  import.kind = AppearanceRowKind::action;
  import.key = "font:import";
  import.label = text(inputs.importing ? texts.profileImportingFont() : texts.profileImportFontFile());
  import.icon = KitIcon::add;
  import.busy = inputs.importing;
  import.enabled = !inputs.importing;
  import.action = ImportFontFiles{};
  section.rows.push_back(std::move(import));
  return section;
}

AppearanceSection fontSizeSection(const AppLocalizations& texts, const AppearanceDetailInputs& inputs) {
  AppearanceSection section{AppearanceGroup::terminalFontSize, text(texts.profileTerminalFontSize()), std::nullopt, {}};
  // Normalised first, then rounded to whole points: a normalised 12.6 shows as 13 and steps to 12
  // or 14. The preview below rounds the same way, so both show the same size.
  const int size = static_cast<int>(std::lround(normalizeTerminalFontSize(inputs.prefs.terminalFontSize)));
  AppearanceRow row;
  row.kind = AppearanceRowKind::fontSize;
  row.key = "font-size";
  row.label = texts.profileFontSizePt(size);
  row.icon = KitIcon::formatSize;
  row.fontSize = size;
  // A missing step marks the end of the range. At 9 there is no step down and the step up is 10;
  // at 32 there is no step up and the step down is 31.
  if (size > kMinFontSize) row.stepDown = SetTerminalFontSize{static_cast<double>(size - 1)};
  if (size < kMaxFontSize) row.stepUp = SetTerminalFontSize{static_cast<double>(size + 1)};
  section.rows.push_back(std::move(row));
  return section;
}

AppearanceSection previewSection(const AppearanceDetailInputs& inputs) {
  AppearanceSection section{AppearanceGroup::preview, "", std::nullopt, {}};
  AppearanceRow row;
  row.kind = AppearanceRowKind::preview;
  row.key = "preview";
  row.label = text(kPreviewText);
  // Uses the family in effect, not the stored one, so a chosen font that is not loaded yet
  // previews as the built-in one. The fallbacks are then derived from that same family and must be
  // set after it.
  row.labelFamily = effectiveTerminalFamily(inputs.prefs.terminalFontFamily, inputs.fontsReady, inputs.loadedFamilies);
  row.familyFallback = AppTheme::monoFallbackFor(row.labelFamily);
  row.fontSize = static_cast<int>(std::lround(normalizeTerminalFontSize(inputs.prefs.terminalFontSize)));
  row.lineHeight = kPreviewLineHeight;
  section.rows.push_back(std::move(row));
  return section;
}

}  // namespace

// Built once and shared, so the reference stays valid. The entries hold pointers to the label
// functions instead of texts, which lets the labels follow a change of language.
const std::vector<ThemeColorPreset>& themeColorPresets() {
  static const std::vector<ThemeColorPreset> presets{
      {"#4682B4", &AppLocalizations::commonBlue},   {"#2E7D32", &AppLocalizations::commonGreen},
      {"#00897B", &AppLocalizations::commonTeal},   {"#7E57C2", &AppLocalizations::commonPurple},
      {"#C2185B", &AppLocalizations::commonRose},   {"#EF6C00", &AppLocalizations::commonOrange},
      {"#546E7A", &AppLocalizations::commonGraphite},
  };
  return presets;
}

// Compares the seed text exactly. A seed outside the presets is returned as its own label.
std::string themeColorPresetLabel(const AppLocalizations& texts, std::string_view seed) {
  for (const auto& preset : themeColorPresets()) {
    if (preset.seed == seed) return text((texts.*preset.name)());
  }
  return text(seed);
}

// The pointer refers into this model and is valid only while the model lives and its sections are
// unchanged; null when no section has the group.
const AppearanceSection* AppearanceDetailModel::section(AppearanceGroup group) const {
  for (const auto& each : sections) {
    if (each.group == group) return &each;
  }
  return nullptr;
}

// Searches across all sections and returns the first match, so row keys have to be unique in the
// whole model; their prefixes, such as "theme:" and "font:", keep the groups apart. The pointer
// has the same lifetime limits as in section().
const AppearanceRow* AppearanceDetailModel::row(std::string_view key) const {
  for (const auto& each : sections) {
    for (const auto& row : each.rows) {
      if (row.key == key) return &row;
    }
  }
  return nullptr;
}

AppearanceDetailModel appearanceDetailModel(const AppLocalizations& texts, const AppearanceDetailInputs& inputs) {
  // The order of these calls is the order of the sections in the model.
  AppearanceDetailModel model;
  model.sections.push_back(languageSection(texts, inputs));
  model.sections.push_back(themeSection(texts, inputs));
  model.sections.push_back(displaySizeSection(texts, inputs));
  model.sections.push_back(colorSection(texts, inputs));
  model.sections.push_back(terminalFontSection(texts, inputs));
  model.sections.push_back(fontSizeSection(texts, inputs));
  model.sections.push_back(previewSection(inputs));
  return model;
}

std::string effectiveTerminalFamily(const std::optional<std::string>& stored, bool fontsReady,
                                    const std::set<std::string>& loadedFamilies) {
  // The stored name is left alone when its font is absent, so the choice takes effect by itself
  // once the family is loaded.
  if (stored && fontsReady && loadedFamilies.contains(*stored)) return *stored;
  return text(kBuiltInTerminalFamily);
}

std::optional<std::string> adoptedTerminalFamily(const TerminalFontImportResult& result,
                                                 const std::optional<std::string>& storedFamily) {
  // Adopts an import only when it is unambiguous and overrides nothing: one new family with no
  // stored choice is returned, while two families, none, or an existing choice give nothing.
  if (result.families.size() != 1 || storedFamily.has_value()) return std::nullopt;
  return result.families.front();
}

FontImportDialogText fontImportResultText(const AppLocalizations& texts, const TerminalFontImportResult& result) {
  FontImportDialogText dialog;
  // Rejections come before warnings, and both are listed whatever the outcome. A family that is
  // not monospaced and also has wide icons gets two lines.
  for (const auto& rejection : result.rejections) {
    dialog.details.push_back(texts.profileFontRejected(rejection.fileName, rejection.reason));
  }
  for (const auto& [family, check] : result.warnings) {
    if (check.notMonospace) dialog.details.push_back(texts.profileFontNotMonospace(family));
    if (check.iconsWide) dialog.details.push_back(texts.profileFontIconsWide(family));
  }
  // One added face is enough for the success title, so a partly rejected import reads as imported
  // with the rejections in the details. Families "A" and "B" are named as "A, B".
  if (result.faceCount > 0) {
    std::string names;
    for (const auto& family : result.families) names += (names.empty() ? "" : ", ") + family;
    dialog.title = text(texts.profileFontImported());
    dialog.description = texts.profileFontFacesAdded(static_cast<std::int64_t>(result.faceCount), names);
  } else {
    dialog.title = text(texts.profileFontImportFailed());
    dialog.description = text(texts.profileFontNoneImported());
  }
  return dialog;
}

// For an import that ended in an error and has no result: same title and description as when no
// face was added, with the error text as the single detail.
FontImportDialogText fontImportFailureText(const AppLocalizations& texts, std::string error) {
  return {text(texts.profileFontImportFailed()), text(texts.profileFontNoneImported()), {std::move(error)}};
}

}  // namespace vessa
