#include <benchmark/benchmark.h>
#include <cairo.h>
#include <pango/pangocairo.h>

#include <chrono>
#include <string>
#include <string_view>

#include "l10n/gen/app_localizations.h"
#include "theme/app_theme.h"

// Every fixed text of a table laid out by Pango in the theme's UI font and
// its fallbacks, as the views lay out their labels, per UTF-16 code unit so
// that a table of three-byte characters weighs as much as one of letters;
// English in the same run is the anchor. The process's first layout, with
// nothing of fontconfig loaded yet, is reported apart.
namespace vessa {
namespace {

std::string uiFamilies() {
  std::string families = AppTheme{}.fontFamily;
  for (const std::string& family : AppTheme::fontFamilyFallback()) families += "," + family;
  return families + " 14";
}

std::size_t utf16Units(std::string_view text) {
  std::size_t units = 0;
  for (const unsigned char byte : text) {
    if ((byte & 0xC0) != 0x80) units += byte >= 0xF0 ? 2 : 1;
  }
  return units;
}

struct Layouts {
  // The language a desktop in that locale gives GTK's Pango contexts, which
  // orders the fallback faces.
  explicit Layouts(const char* language = nullptr) {
    surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
    cairo = cairo_create(surface);
    layout = pango_cairo_create_layout(cairo);
    if (language) {
      pango_context_set_language(pango_layout_get_context(layout), pango_language_from_string(language));
      pango_layout_context_changed(layout);
    }
    PangoFontDescription* description = pango_font_description_from_string(uiFamilies().c_str());
    pango_layout_set_font_description(layout, description);
    pango_font_description_free(description);
  }
  ~Layouts() {
    g_object_unref(layout);
    cairo_destroy(cairo);
    cairo_surface_destroy(surface);
  }
  int laidOut(std::string_view text) {
    pango_layout_set_text(layout, text.data(), static_cast<int>(text.size()));
    int width = 0;
    int height = 0;
    pango_layout_get_pixel_size(layout, &width, &height);
    return width;
  }
  cairo_surface_t* surface;
  cairo_t* cairo;
  PangoLayout* layout;
};

// The first layout of the process: the font map, fontconfig's configuration
// and the faces the text needs, all loaded on the way.
double firstLayoutMs() {
  static const double ms = [] {
    const auto start = std::chrono::steady_clock::now();
    Layouts layouts;
    benchmark::DoNotOptimize(layouts.laidOut("Vessa Link にサインイン · 로그인 · Войти"));
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  }();
  return ms;
}

void BM_TableLayout(benchmark::State& state, const AppLocale& locale) {
  state.counters["first_layout_ms"] = firstLayoutMs();
  const auto l10n = lookupAppLocalizations(locale);
  const MessageTable& table = l10n->table();
  Layouts layouts(l10n->localeName().c_str());
  std::size_t units = 0;
  for (std::size_t id = 0; id < AppLocalizations::fixedMessageCount; ++id) {
    units += utf16Units(std::string_view(table.text + table.fixedOffsets[id]));
  }
  for (auto _ : state) {
    for (std::size_t id = 0; id < AppLocalizations::fixedMessageCount; ++id) {
      benchmark::DoNotOptimize(layouts.laidOut(std::string_view(table.text + table.fixedOffsets[id])));
    }
  }
  state.counters["utf16_units"] = static_cast<double>(units);
  state.counters["per_unit"] = benchmark::Counter(static_cast<double>(units) * static_cast<double>(state.iterations()),
                                                  benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

[[maybe_unused]] const bool kLayoutsRegistered = [] {
  for (const auto& locale : AppLocalizations::supportedLocales()) {
    benchmark::RegisterBenchmark(("BM_TableLayout/" + locale.toLanguageTag()).c_str(), BM_TableLayout, locale)
        ->Unit(benchmark::kMillisecond);
  }
  return true;
}();

}  // namespace
}  // namespace vessa
