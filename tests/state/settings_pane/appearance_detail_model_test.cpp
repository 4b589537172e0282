/*
 * Checks how the appearance pane's model turns stored preferences, languages, accents and font
 * families into rows, selections and actions, and how font imports are worded. Most tests fill an
 * inputs value, build a model from it and compare rows found by group or key. The model is a
 * snapshot, so changed inputs need a new one. The last tests import font files into a database and
 * a registry, then build the inputs from what those two hold.
 */
#include "state/settings_pane/appearance_detail_model.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "l10n/gen/app_localizations.h"
#include "state/settings/device_preferences.h"
#include "state/terminal_fonts/terminal_font_operations.h"
#include "support/english_texts.h"
#include "state/terminal_fonts/terminal_font_fixture.h"

namespace vessa {
namespace {

// The expanded language list shows these tags in this order, each under its own language's name.
const std::vector<std::string> kTags = {"de", "en", "pt-BR", "zh-Hans"};

// Sets only the preferences and the offered tags. Tests that need fonts, accents or an expanded
// list change the returned value before building the model.
AppearanceDetailInputs inputsWith(DevicePrefs prefs) {
  AppearanceDetailInputs inputs;
  inputs.prefs = std::move(prefs);
  inputs.languageTags = kTags;
  return inputs;
}

AppearanceDetailModel modelOf(const AppearanceDetailInputs& inputs) {
  return appearanceDetailModel(*test::english, inputs);
}

// A group's rows as "label", with " (selected)" on the selected one and
// " (disabled)" on one that cannot be tapped.
std::vector<std::string> rowsOf(const AppearanceDetailModel& model, AppearanceGroup group) {
  std::vector<std::string> rows;
  const auto* section = model.section(group);
  // A missing group yields an empty list, so the comparison fails with readable output instead of
  // dereferencing null.
  if (section == nullptr) return rows;
  for (const auto& row : section->rows) {
    rows.push_back(row.label + (row.selected ? " (selected)" : "") + (row.enabled ? "" : " (disabled)"));
  }
  return rows;
}

TEST(AppearanceDetailModel, lists_the_languages_collapsed_to_the_chosen_one) {
  struct Case {
    const char* name;
    std::optional<std::string> stored;
    bool expanded;
    std::vector<std::string> rows;
  };
  // Collapsed, the list keeps the system row, the chosen language if it is offered, and the
  // toggle. The tag "xx" is not offered, so no row is selected, not even the system one.
  const std::vector<Case> cases = {
      {"following the system, collapsed", std::nullopt, false, {"System (selected)", "More languages"}},
      {"a chosen language, collapsed", "pt-BR", false, {"System", "Português (Brasil) (selected)", "More languages"}},
      {"expanded", "zh-Hans", true,
       {"System", "Deutsch", "English", "Português (Brasil)", "简体中文 (selected)", "Fewer languages"}},
      {"a stored tag that is not offered", "xx", false, {"System", "More languages"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DevicePrefs prefs;
    prefs.appLanguage = c.stored;
    auto inputs = inputsWith(prefs);
    inputs.languagesExpanded = c.expanded;
    EXPECT_EQ(rowsOf(modelOf(inputs), AppearanceGroup::language), c.rows);
  }
  const auto model = modelOf(inputsWith({}));
  EXPECT_EQ(model.row("language:system")->action, AppearanceAction(SetAppLanguage{std::nullopt}));
  EXPECT_EQ(model.row("language:expand")->action, AppearanceAction(ToggleLanguages{}));
}

TEST(AppearanceDetailModel, the_stored_mode_and_scale_select_their_rows) {
  DevicePrefs prefs;
  prefs.themeMode = ThemeMode::dark;
  prefs.uiScaleMode = UiScaleMode::compact;
  const auto model = modelOf(inputsWith(prefs));
  EXPECT_EQ(rowsOf(model, AppearanceGroup::theme), (std::vector<std::string>{"System", "Light", "Dark (selected)"}));
  EXPECT_EQ(rowsOf(model, AppearanceGroup::displaySize),
            (std::vector<std::string>{"Auto", "Standard", "Compact (selected)", "Large"}));
  EXPECT_EQ(model.row("display-size:auto")->subtitle,
            "Compact on foldables whose screens report an inflated pixel density");
  // An action carries the value of its own row, not the stored one: the light row sets light while
  // dark is in force.
  EXPECT_EQ(model.row("theme:light")->action, AppearanceAction(SetThemeMode{ThemeMode::light}));
  EXPECT_EQ(model.row("display-size:large")->action, AppearanceAction(SetUiScaleMode{UiScaleMode::large}));
}

TEST(AppearanceDetailModel, a_seed_selects_the_preset_of_its_colour_in_any_spelling) {
  const std::vector<std::string> presets = {"Blue", "Green", "Teal", "Purple", "Rose", "Orange", "Graphite"};
  // Builds the expected colour rows. Comparing an empty optional with an index is false, so
  // nullopt marks no preset, while 4 marks "Rose".
  auto colours = [&](std::optional<std::size_t> selected, bool system) {
    std::vector<std::string> rows{system ? "System (selected)" : "System"};
    for (std::size_t i = 0; i < presets.size(); ++i) rows.push_back(presets[i] + (selected == i ? " (selected)" : ""));
    return rows;
  };
  struct Case {
    const char* seed;
    std::vector<std::string> rows;
  };
  // Case does not matter when a seed is matched to a preset: "#c2185b" selects Rose. A valid
  // colour outside the table and text that is no colour both select nothing, and neither falls
  // back to the system row.
  const std::vector<Case> cases = {
      {"#c2185b", colours(4, false)},
      {"#4682B4", colours(0, false)},
      {"#2e7D32", colours(1, false)},
      {"system", colours(std::nullopt, true)},
      {"#123456", colours(std::nullopt, false)},
      {"not a colour", colours(std::nullopt, false)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.seed);
    DevicePrefs prefs;
    prefs.themeSeed = c.seed;
    EXPECT_EQ(rowsOf(modelOf(inputsWith(prefs)), AppearanceGroup::color), c.rows);
  }
  const auto model = modelOf(inputsWith({}));
  // Stored as the table spells it, whatever the stored spelling was.
  EXPECT_EQ(model.row("color:#C2185B")->action, AppearanceAction(SetThemeSeed{"#C2185B"}));
  // The swatch is the seed's RGB value with full opacity in the top byte, so #C2185B becomes
  // 0xFFC2185B.
  EXPECT_EQ(model.row("color:#C2185B")->swatch, Argb(0xFFC2185B));
  EXPECT_EQ(model.row("color:system")->action, AppearanceAction(SetThemeSeed{"system"}));
}

// The first accent present wins. With neither, the swatch is 0xFF4682B4, the same colour as the
// Blue preset.
TEST(AppearanceDetailModel, the_system_swatch_shows_the_light_accent_then_the_dark_then_the_default) {
  const struct {
    SystemAccentSeed accent;
    Argb swatch;
  } cases[] = {
      {{0xFF112233, 0xFF445566}, 0xFF112233},
      {{std::nullopt, 0xFF445566}, 0xFF445566},
      {{}, 0xFF4682B4},
  };
  for (const auto& c : cases) {
    auto inputs = inputsWith({});
    inputs.systemAccent = c.accent;
    EXPECT_EQ(modelOf(inputs).row("color:system")->swatch, c.swatch);
  }
}

// Unlike the row selection, this lookup is case-sensitive. A seed without an exact match comes
// back unchanged, so "#c2185b" is shown as it is and not as "Rose".
TEST(AppearanceDetailModel, only_exact_preset_seeds_have_a_name) {
  EXPECT_EQ(themeColorPresetLabel(*test::english, "#C2185B"), "Rose");
  EXPECT_EQ(themeColorPresetLabel(*test::english, "#546E7A"), "Graphite");
  EXPECT_EQ(themeColorPresetLabel(*test::english, "#c2185b"), "#c2185b");
  EXPECT_EQ(themeColorPresetLabel(*test::english, "#123456"), "#123456");
}

TEST(AppearanceDetailModel, the_size_shows_rounded_and_steps_from_the_rounded_size_within_9_to_32) {
  struct Case {
    double stored;
    std::string text;
    AppearanceAction down;
    AppearanceAction up;
  };
  // A monostate action means that the step is not available. 9.4 rounds to 9, the lower limit, so
  // only the step up to 10 remains; 31.6 rounds to 32, the upper limit, so only 31 does. 12.5
  // rounds to 13 and steps to 12 or 14, never to 11.5 or 13.5.
  const std::vector<Case> cases = {
      {9.4, "9 pt", std::monostate{}, SetTerminalFontSize{10}},
      {31.6, "32 pt", SetTerminalFontSize{31}, std::monostate{}},
      {12.5, "13 pt", SetTerminalFontSize{12}, SetTerminalFontSize{14}},
      {9.6, "10 pt", SetTerminalFontSize{9}, SetTerminalFontSize{11}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    DevicePrefs prefs;
    prefs.terminalFontSize = c.stored;
    const auto model = modelOf(inputsWith(prefs));
    const auto* row = model.row("font-size");
    EXPECT_EQ(row->label, c.text);
    EXPECT_EQ(row->stepDown, c.down);
    EXPECT_EQ(row->stepUp, c.up);
    // std::stoi reads the leading digits and stops at the space, so "13 pt" gives 13. The preview
    // must use the rounded size, not the stored 12.5.
    EXPECT_EQ(model.row("preview")->fontSize, std::stoi(c.text));
  }
}

TEST(AppearanceDetailModel, lists_the_built_in_fonts_then_the_imported_families_once_each) {
  DevicePrefs prefs;
  prefs.terminalFontFamily = "Fira Code";
  auto inputs = inputsWith(prefs);
  // The third family has the name of the built-in symbols font and must not add a second row. The
  // sizes are in bytes: 2048 reads as 2 KB, and 3 * 1024 * 1024 / 2 = 1572864 reads as 1.5 MB.
  inputs.families = {{"alpha Mono", 1, 2048}, {"Fira Code", 4, 3 * 1024 * 1024 / 2},
                     {"Symbols Nerd Font Mono", 1, 1000}};
  inputs.fontsReady = true;
  // "alpha Mono" is left out on purpose: it is still listed, but its label cannot be drawn in its
  // own face yet.
  inputs.loadedFamilies = {"Fira Code", "Symbols Nerd Font Mono"};
  const auto model = modelOf(inputs);
  EXPECT_EQ(rowsOf(model, AppearanceGroup::terminalFont),
            (std::vector<std::string>{"JetBrains Mono", "Symbols Nerd Font Mono", "alpha Mono", "Fira Code (selected)",
                                      "Import font file…"}));
  EXPECT_EQ(model.row("font:builtin")->subtitle, "Built-in");
  EXPECT_EQ(model.row("font:family:alpha Mono")->subtitle, "1 face · 2 KB");
  EXPECT_EQ(model.row("font:family:Fira Code")->subtitle, "4 faces · 1.5 MB");
  EXPECT_EQ(model.row("font:family:alpha Mono")->labelFamily, std::nullopt) << "not registered yet";
  EXPECT_EQ(model.row("font:family:Fira Code")->labelFamily, "Fira Code");
  EXPECT_EQ(model.row("font:family:Fira Code")->removableFamily, "Fira Code");
  // The symbols row stays without a removal even though an imported family of the same name is in
  // the inputs.
  EXPECT_EQ(model.row("font:symbols")->removableFamily, std::nullopt);
  EXPECT_EQ(model.row("font:builtin")->action, AppearanceAction(SetTerminalFontFamily{std::nullopt}));
  EXPECT_EQ(model.row("preview")->labelFamily, "Fira Code");

  // An import under way changes the last row in place: it keeps its key, takes another label, and
  // turns busy and disabled.
  inputs.importing = true;
  EXPECT_EQ(rowsOf(modelOf(inputs), AppearanceGroup::terminalFont).back(), "Importing… (disabled)");
  EXPECT_TRUE(modelOf(inputs).row("font:import")->busy);
}

TEST(AppearanceDetailModel, the_preview_uses_the_stored_family_only_once_it_is_registered) {
  struct Case {
    const char* name;
    std::optional<std::string> stored;
    bool ready;
    std::set<std::string> loaded;
    std::string family;
  };
  // Two conditions must both hold: the fonts are ready and the family is among the loaded ones.
  // "Fira Code" is loaded in the third case but not ready, and ready in the fourth but not loaded,
  // so both show JetBrains Mono.
  const std::vector<Case> cases = {
      {"built in", std::nullopt, true, {}, "JetBrains Mono"},
      {"registered", "Fira Code", true, {"Fira Code"}, "Fira Code"},
      {"fonts still loading", "Fira Code", false, {"Fira Code"}, "JetBrains Mono"},
      {"never registered", "Fira Code", true, {}, "JetBrains Mono"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DevicePrefs prefs;
    prefs.terminalFontFamily = c.stored;
    auto inputs = inputsWith(prefs);
    inputs.fontsReady = c.ready;
    inputs.loadedFamilies = c.loaded;
    const auto model = modelOf(inputs);
    const auto* preview = model.row("preview");
    EXPECT_EQ(preview->labelFamily, c.family);
    // The fallback list follows the family on show, not the stored one. While Fira Code is still
    // loading, it is the list for JetBrains Mono.
    EXPECT_EQ(preview->familyFallback, AppTheme::monoFallbackFor(c.family));
  }
  const auto model = modelOf(inputsWith({}));
  const auto* preview = model.row("preview");
  // The sample is two lines long. U+E0B0, U+F07B, U+F15B and U+F015 are private-use code points,
  // which show as icons only if a font supplies them, and the last five characters are easily
  // confused in a poor terminal font.
  EXPECT_EQ(preview->label, "~/project  main \u276F eza --icons\n\uE0B0 \uF07B \uF15B \uF015  0O1lI");
  EXPECT_EQ(preview->lineHeight, 1.3);
}

TEST(AppearanceDetailModel, an_import_adopts_its_family_only_when_it_is_the_one_and_none_is_chosen) {
  struct Case {
    const char* name;
    std::vector<std::string> families;
    std::optional<std::string> stored;
    std::optional<std::string> adopted;
  };
  // Adoption needs exactly one imported family and no stored choice. Two families leave the choice
  // open, and an existing choice such as "Hack" is never replaced by an import.
  const std::vector<Case> cases = {
      {"one new family, none chosen", {"Iosevka"}, std::nullopt, "Iosevka"},
      {"two families", {"Hack", "Iosevka"}, std::nullopt, std::nullopt},
      {"one while another is chosen", {"Iosevka"}, "Hack", std::nullopt},
      {"no family", {}, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TerminalFontImportResult result;
    result.families = c.families;
    result.faceCount = c.families.size();
    EXPECT_EQ(adoptedTerminalFamily(result, c.stored), c.adopted);
  }
}

TEST(AppearanceDetailModel, the_import_dialog_lists_rejections_then_findings_by_family) {
  TerminalFontImportResult result;
  result.families = {"Hack", "Iosevka"};
  // Faces and families are counted apart: three faces over two families read "3 faces added: Hack,
  // Iosevka".
  result.faceCount = 3;
  result.rejections = {{"notes.txt", std::string(kTerminalFontWrongExtension)}};
  // Iosevka is written first here, yet the dialog must name Hack first. The rejection of notes.txt
  // comes before both.
  result.warnings = {{"Iosevka", {.notMonospace = false, .iconsWide = true}},
                     {"Hack", {.notMonospace = true, .iconsWide = false}}};
  EXPECT_EQ(fontImportResultText(*test::english, result),
            (FontImportDialogText{"Font imported",
                                  "3 faces added: Hack, Iosevka",
                                  {"notes.txt: Only .ttf and .otf files are supported.",
                                   "Hack is not monospace; terminal columns may misalign.",
                                   "Iosevka: icons are wider than one cell. Use the “Mono” variant of this Nerd Font."}}));
  // An import that throws its own error gets the same title and description as one in which
  // nothing was accepted, with the message as the only detail.
  EXPECT_EQ(fontImportFailureText(*test::english, "disk full"),
            (FontImportDialogText{"Import failed", "No fonts were imported.", {"disk full"}}));
}

// The section over fonts read and stored by the real importer: Debian's
// DejaVu faces, a real SQLite file and the test's own font configuration.
class AppearanceFontImportTest : public test::TerminalFontTest {
 protected:
  // Reads from the system's font directory, so these tests need the DejaVu fonts installed there.
  static test::FontFileBytes dejaVu(const std::string& file) {
    return test::readFileBytes(std::filesystem::path("/usr/share/fonts/truetype/dejavu") / file);
  }
  // Waits for the import to finish. It writes to the same database and registry that shown reads,
  // so a model built afterwards includes the new families.
  TerminalFontImportResult import(std::vector<PickedFile> files) {
    return run(importTerminalFontFiles(database_, registry_, std::move(files)));
  }
  DevicePrefs storedPrefs() {
    const auto row = run(database_->devicePreferencesRow());
    // Before any preference is stored there is no row, and the defaults stand in for it.
    return row ? devicePrefsFromRow(*row) : DevicePrefs{};
  }
  AppearanceDetailModel shown() {
    auto inputs = inputsWith(storedPrefs());
    // Takes only the first value of the watched list, a snapshot of the families at this moment.
    // After a change to the database, shown must be called again.
    inputs.families = run(database_->watchTerminalFontFamilies().first());
    inputs.fontsReady = true;
    inputs.loadedFamilies = registry_->loadedFamilies();
    return modelOf(inputs);
  }

  // Shared by the imports and models of one test, so a family registered by an import counts as
  // loaded in the next model.
  std::shared_ptr<TerminalFontRegistry> registry_ = makeRegistry();
};

TEST_F(AppearanceFontImportTest, the_four_mono_faces_list_as_one_family_and_removing_it_returns_to_the_built_in_font) {
  std::vector<PickedFile> files;
  for (const char* file : {"DejaVuSansMono.ttf", "DejaVuSansMono-Bold.ttf", "DejaVuSansMono-Oblique.ttf",
                           "DejaVuSansMono-BoldOblique.ttf"}) {
    files.push_back(picked(file, dejaVu(file)));
  }
  const auto result = import(std::move(files));
  // Four files give one family because regular, bold, oblique and bold oblique share a family
  // name. They are still counted as four faces.
  ASSERT_EQ(result.families, (std::vector<std::string>{"DejaVu Sans Mono"}));
  EXPECT_EQ(result.faceCount, 4u);
  EXPECT_TRUE(result.warnings.empty());
  EXPECT_EQ(fontImportResultText(*test::english, result).description, "4 faces added: DejaVu Sans Mono");
  const auto adopted = adoptedTerminalFamily(result, storedPrefs().terminalFontFamily);
  ASSERT_EQ(adopted, "DejaVu Sans Mono");
  // The import does not choose the font by itself. Adoption only returns a name, and this write is
  // what makes the family the selected one.
  run(database_->setTerminalFontFamily(adopted));

  auto model = shown();
  EXPECT_EQ(rowsOf(model, AppearanceGroup::terminalFont),
            (std::vector<std::string>{"JetBrains Mono", "Symbols Nerd Font Mono", "DejaVu Sans Mono (selected)",
                                      "Import font file…"}));
  // Only the start is compared, since the size that follows depends on the installed font files.
  EXPECT_TRUE(model.row("font:family:DejaVu Sans Mono")->subtitle->starts_with("4 faces · "));
  EXPECT_EQ(model.row("preview")->labelFamily, "DejaVu Sans Mono");

  // The test writes no preference here. That the built-in font is selected afterwards shows that
  // removing the family is enough to end its use.
  run(removeTerminalFontFamily(database_, "DejaVu Sans Mono"));

  model = shown();
  EXPECT_EQ(rowsOf(model, AppearanceGroup::terminalFont),
            (std::vector<std::string>{"JetBrains Mono (selected)", "Symbols Nerd Font Mono", "Import font file…"}));
  EXPECT_EQ(model.row("preview")->labelFamily, "JetBrains Mono");
}

TEST_F(AppearanceFontImportTest, a_proportional_face_is_reported_as_not_monospace) {
  const auto result = import({picked("DejaVuSans.ttf", dejaVu("DejaVuSans.ttf"))});
  // A proportional face is still imported. It leads to a warning under the "Font imported" title,
  // not to a rejection.
  ASSERT_EQ(result.families, (std::vector<std::string>{"DejaVu Sans"}));
  const auto dialog = fontImportResultText(*test::english, result);
  EXPECT_EQ(dialog.title, "Font imported");
  EXPECT_EQ(dialog.details,
            (std::vector<std::string>{"DejaVu Sans is not monospace; terminal columns may misalign."}));
}

TEST_F(AppearanceFontImportTest, another_extension_and_a_damaged_font_import_nothing_and_say_why) {
  // The damaged bytes keep a .ttf name, so they pass the extension check and are refused for their
  // content, while notes.txt is refused for its name. The two files thus give two different
  // reasons.
  auto damaged = dejaVu("DejaVuSansMono.ttf");
  damaged.resize(600);  // the tables' directory points past the end
  const std::string text = "not a font";
  const auto result = import({picked("notes.txt", test::FontFileBytes(text.begin(), text.end())),
                              picked("broken.ttf", damaged)});
  EXPECT_EQ(result.faceCount, 0u);
  // Looks at what is stored as well as at the result, so a face left behind by a refused file
  // would be noticed.
  EXPECT_TRUE(stored().empty());
  // With no face imported the title turns to failure, and the reasons follow in the order in which
  // the files were picked.
  EXPECT_EQ(fontImportResultText(*test::english, result),
            (FontImportDialogText{"Import failed",
                                  "No fonts were imported.",
                                  {"notes.txt: Only .ttf and .otf files are supported.",
                                   "broken.ttf: Unsupported or invalid OpenType font."}}));
}

}  // namespace
}  // namespace vessa
