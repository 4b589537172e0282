#include <benchmark/benchmark.h>

#include <unicode/msgfmt.h>

#include <set>
#include <string>

#include "allocation_counter.h"
#include "l10n/gen/app_localizations.h"

namespace vessa {
namespace {

constexpr char rolledBackTemplate[] = "Rolled back {count, plural, one{1 turn} other{{count, number} turns}}";

using bench::reportAllocations;

void BM_LookupAppLocalizations(benchmark::State& state) {
  const AppLocale brazilian{"pt", std::nullopt, "BR"};
  auto before = bench::allocationsOnThisThread();
  for (auto _ : state) benchmark::DoNotOptimize(lookupAppLocalizations(brazilian));
  reportAllocations(state, before);
}
BENCHMARK(BM_LookupAppLocalizations);

void BM_FixedMessageRead(benchmark::State& state) {
  auto l10n = lookupAppLocalizations(AppLocale{"de"});
  auto before = bench::allocationsOnThisThread();
  for (auto _ : state) {
    benchmark::DoNotOptimize(l10n->commonCancel());
    benchmark::DoNotOptimize(l10n->setupClosingWindowQuitsVessa());
  }
  reportAllocations(state, before);
}
BENCHMARK(BM_FixedMessageRead);

void BM_PluralWithNumber(benchmark::State& state) {
  auto l10n = lookupAppLocalizations(AppLocale{"en"});
  benchmark::DoNotOptimize(l10n->commonRolledBackTurns(1));  // the locale's formats, made once
  auto before = bench::allocationsOnThisThread();
  for (auto _ : state) benchmark::DoNotOptimize(l10n->commonRolledBackTurns(1234));
  reportAllocations(state, before);
}
BENCHMARK(BM_PluralWithNumber);

// The anchor: ICU's own MessageFormat, parsed once, on the same template.
void BM_IcuMessageFormatPlural(benchmark::State& state) {
  UErrorCode status = U_ZERO_ERROR;
  icu::MessageFormat format(icu::UnicodeString::fromUTF8(rolledBackTemplate), icu::Locale("en"), status);
  if (U_FAILURE(status)) {
    state.SkipWithError("ICU refused the template");
    return;
  }
  const icu::UnicodeString names[] = {u"count"};
  auto before = bench::allocationsOnThisThread();
  for (auto _ : state) {
    const icu::Formattable values[] = {icu::Formattable(static_cast<std::int32_t>(1234))};
    icu::UnicodeString out;
    format.format(names, values, 1, out, status);
    std::string text;
    out.toUTF8String(text);
    benchmark::DoNotOptimize(text);
  }
  reportAllocations(state, before);
}
BENCHMARK(BM_IcuMessageFormatPlural);

// The constant data of the 16 tables; tables that still carry another's
// texts share its arrays and count once.
void BM_CatalogueTableBytes(benchmark::State& state) {
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::set<const char*> counted;
    bytes = 0;
    for (const auto& locale : AppLocalizations::supportedLocales()) {
      const auto& table = lookupAppLocalizations(locale)->table();
      if (!counted.insert(table.text).second) continue;
      bytes += table.textSize + (AppLocalizations::fixedMessageCount + 1) * sizeof(std::uint32_t) +
               table.tokenCount * sizeof(MessageToken) +
               (AppLocalizations::templateMessageCount + 1) * sizeof(std::uint32_t);
    }
    benchmark::DoNotOptimize(bytes);
  }
  state.counters["table_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_CatalogueTableBytes);

}  // namespace
}  // namespace vessa
