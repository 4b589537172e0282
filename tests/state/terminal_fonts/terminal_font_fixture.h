#pragma once

#include <pango/pangocairo.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/base/errors.h"
#include "core/memory/gobject_ptr.h"
#include "database/app_database.h"
#include "services/files/picked_file.h"
#include "state/kit/pango_owned.h"
#include "state/terminal_fonts/terminal_font_engine.h"
#include "state/terminal_fonts/terminal_font_registry.h"
#include "support/loop_test.h"
#include "support/temp_dir.h"
#include "support/test_fonts.h"

namespace vessa::test {

using FontFileBytes = std::vector<std::uint8_t>;

inline Task<FontFileBytes> bytesRead(FontFileBytes bytes) { co_return bytes; }
inline Task<FontFileBytes> failedRead() {
  throw PlatformError("read_failed", "Could not read the picked file");
  co_return {};
}

// A fresh database, a data folder and font files made by fontTools, with
// registries that feed the real fontconfig and Pango, in a font
// configuration of the test's own. Pango keeps what it once found, so every
// test names families of its own.
class TerminalFontTest : public LoopTest {
 protected:
  void SetUp() override {
    database_ = std::make_shared<AppDatabase>(dir_ / AppDatabase::fileName);
    await(database_->ready());
  }
  void TearDown() override { run(database_->close()); }

  std::filesystem::path dataFolder() const { return dir_ / "data"; }
  std::filesystem::path copiesFolder() const { return dir_ / "data" / "terminal-fonts"; }

  std::shared_ptr<TerminalFontRegistry> makeRegistry(std::filesystem::path symbolsFont = {}) {
    if (symbolsFont.empty()) symbolsFont = dir_ / "assets" / "SymbolsNerdFontMono-Regular.ttf";
    return std::make_shared<TerminalFontRegistry>(dataFolder(), std::move(symbolsFont),
                                                  std::make_shared<TerminalFontEngine>());
  }

  // The fonts, by file name, that these make_test_fonts.py descriptions
  // give (each names its "file").
  std::map<std::string, FontFileBytes> makeFonts(const std::vector<std::string>& fonts) {
    const auto folder = dir_ / ("made" + std::to_string(made_++));
    std::filesystem::create_directories(folder);
    makeTestFonts(folder, fonts);
    std::map<std::string, FontFileBytes> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      if (entry.path().filename() != "fonts.json") files[entry.path().filename()] = readFileBytes(entry.path());
    }
    return files;
  }

  static PickedFile picked(std::string name, FontFileBytes bytes) {
    const auto size = static_cast<std::int64_t>(bytes.size());
    return PickedFile{.name = std::move(name),
                      .openRead = [bytes = std::move(bytes)] { return bytesRead(bytes); },
                      .path = std::nullopt,
                      .size = size};
  }

  std::vector<TerminalFontFace> stored() { return run(database_->loadTerminalFontFaces()); }

  void store(const std::string& family, const FontFileBytes& bytes, std::int64_t weight = 400) {
    run(database_->upsertTerminalFontFaces(
        {TerminalFontFacesCompanion::insert(family, weight, family + ".ttf", bytes, clock().now())}));
  }

  // The face Pango's default map lays text out in when asked for `asked`.
  static PangoFontDescriptionPtr resolvedFont(const PangoFontDescription* asked) {
    const GObjectPtr<PangoContext> context(pango_font_map_create_context(pango_cairo_font_map_get_default()));
    const GObjectPtr<PangoFont> font(pango_context_load_font(context.get(), asked));
    return PangoFontDescriptionPtr(font ? pango_font_describe(font.get()) : pango_font_description_new());
  }
  // The same for a description's text ("Family Bold 13px").
  static PangoFontDescriptionPtr resolvedFont(const std::string& description) {
    const PangoFontDescriptionPtr asked(pango_font_description_from_string(description.c_str()));
    return resolvedFont(asked.get());
  }
  // The family Pango lays text out in when asked for `family`.
  static std::string resolvedFamily(const std::string& family) {
    const PangoFontDescriptionPtr asked(pango_font_description_new());
    pango_font_description_set_family(asked.get(), family.c_str());
    pango_font_description_set_absolute_size(asked.get(), 13 * PANGO_SCALE);
    const PangoFontDescriptionPtr resolved = resolvedFont(asked.get());
    const char* found = pango_font_description_get_family(resolved.get());
    return found != nullptr ? found : "";
  }

  ScopedFontConfiguration fonts_;
  TempDir dir_;
  std::shared_ptr<AppDatabase> database_;

 private:
  int made_ = 0;
};

}  // namespace vessa::test
