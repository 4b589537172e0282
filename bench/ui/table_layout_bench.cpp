#include <benchmark/benchmark.h>

#include <chrono>
#include <string_view>

#include "core/text/utf16.h"
#include "l10n/gen/app_localizations.h"
#include "state/kit/kit_paint.h"
#include "theme/app_theme.h"

// Every fixed text of a table laid out as the kit's views lay out their
// labels (a `KitText` in the theme's UI font, its other faces found by
// fontconfig's fallback), per UTF-16 code unit, so that a table of
// three-byte characters weighs as much as one of letters; English in the
// same run is the anchor. The process's first layout, with nothing of
// fontconfig loaded yet, is reported apart.
namespace vessa {
namespace {

KitTextStyle labelStyle() { return KitTextStyle{AppTheme{}.fontFamily, 14, 400}; }

// The first layout of the process: the font map, fontconfig's configuration
// and the faces the text needs, all loaded on the way.
double firstLayoutMs() {
  static const double ms = [] {
    const auto start = std::chrono::steady_clock::now();
    ScratchContext scratch;
    benchmark::DoNotOptimize(KitText(scratch.cr, "Vessa Link にサインイン · 로그인 · Войти", labelStyle()).width());
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  }();
  return ms;
}

void BM_TableLayout(benchmark::State& state, const AppLocale& locale) {
  state.counters["first_layout_ms"] = firstLayoutMs();
  const auto l10n = lookupAppLocalizations(locale);
  const MessageTable& table = l10n->table();
  const ScratchContext scratch;
  const KitTextStyle style = labelStyle();
  std::size_t units = 0;
  for (std::size_t id = 0; id < AppLocalizations::fixedMessageCount; ++id) {
    units += utf16Length(std::string_view(table.text + table.fixedOffsets[id]));
  }
  for (auto _ : state) {
    for (std::size_t id = 0; id < AppLocalizations::fixedMessageCount; ++id) {
      benchmark::DoNotOptimize(KitText(scratch.cr, table.text + table.fixedOffsets[id], style).width());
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
