#include <benchmark/benchmark.h>

#include <unicode/msgfmt.h>

#include <set>
#include <string>

#include "allocation_counter.h"
#include "l10n/gen/app_localizations.h"
#include "l10n/message_assembly.h"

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

// The Traditional table's own text beside one it inherits from the
// Simplified table: both are read from its own arrays, made at build time.
void BM_TraditionalRead(benchmark::State& state, bool inherited) {
  auto l10n = lookupAppLocalizations(AppLocale{"zh", "Hant"});
  auto before = bench::allocationsOnThisThread();
  for (auto _ : state) {
    benchmark::DoNotOptimize(inherited ? l10n->commonVessaLink() : l10n->chatRecap());
  }
  reportAllocations(state, before);
}
BENCHMARK_CAPTURE(BM_TraditionalRead, own, false);
BENCHMARK_CAPTURE(BM_TraditionalRead, inherited, true);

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

// One table's whole use: made, every fixed text read, every message with
// arguments assembled at the counts where plural forms part (each argument
// given the count: text arguments show it as digits, which costs the same).
// English in the same run is the anchor; the fixed reads allocate nothing.
void BM_CatalogueTable(benchmark::State& state, const AppLocale& locale) {
  constexpr std::int64_t kCounts[] = {0, 1, 2, 5, 21, 22, 25, 111, 1'000'000};
  std::size_t characters = 0;
  std::int64_t fixedAllocations = 0;
  for (auto _ : state) {
    const auto l10n = lookupAppLocalizations(locale);
    const MessageTable& table = l10n->table();
    const auto before = bench::allocationsOnThisThread();
    for (std::size_t id = 0; id < AppLocalizations::fixedMessageCount; ++id) {
      const std::string_view text(table.text + table.fixedOffsets[id]);
      characters += text.size();
      benchmark::DoNotOptimize(text);
    }
    fixedAllocations += bench::allocationsOnThisThread() - before;
    for (std::size_t id = 0; id < AppLocalizations::templateMessageCount; ++id) {
      for (const std::int64_t count : kCounts) {
        characters += assembleMessage(table, l10n->localeName(), id, {count, count, count}).size();
      }
    }
  }
  benchmark::DoNotOptimize(characters);
  state.counters["fixed_read_allocations"] = static_cast<double>(fixedAllocations);
}

[[maybe_unused]] const bool kTablesRegistered = [] {
  for (const auto& locale : AppLocalizations::supportedLocales()) {
    benchmark::RegisterBenchmark(("BM_CatalogueTable/" + locale.toLanguageTag()).c_str(), BM_CatalogueTable, locale)
        ->Unit(benchmark::kMicrosecond);
  }
  return true;
}();

}  // namespace
}  // namespace vessa
