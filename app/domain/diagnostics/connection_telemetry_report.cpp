#include "domain/diagnostics/connection_telemetry_report.h"

#include <string>

#include "domain/diagnostics/telemetry_values.h"

namespace vessa::connection_telemetry_report {

namespace {

constexpr auto kKeyStages = std::to_array<std::string_view>({
    "start", "probe_ok", "ready", "cancel", "fail", "grace", "commit_start", "commit_end", "probe_winner",
    "final_winner", "gate", "candidates"});

// Values from outside may hold text that is not UTF-8; measuring must not throw.
std::string compactText(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

std::size_t literalSize(const std::string& text) { return compactText(Json(text)).size(); }

}  // namespace

bool isKeyStage(std::string_view stageWireName) { return telemetry_values::among(kKeyStages, stageWireName); }

std::size_t firstRowToDrop(const Json& rows) {
  for (std::size_t index = 0; index < rows.size(); ++index) {
    const auto stage = rows[index].find("stage");
    if (stage == rows[index].end() || !stage->is_string() || !isKeyStage(stage->get_ref<const std::string&>())) {
      return index;
    }
  }
  return 0;
}

std::size_t encodedSize(const Json& report) { return literalSize(compactText(report)); }

std::size_t trimToSize(Json& report) {
  const auto events = report.find("events");
  if (events == report.end() || !events->is_array()) return 0;
  Json& rows = *events;
  // Escaping works character by character, so a row's share of the literal
  // is its own escaped text plus one separating comma: measure once, then
  // subtract instead of writing the whole report again per dropped row.
  std::size_t size = encodedSize(report);
  std::size_t removed = 0;
  while (size > kMaxReportBytes && rows.size() >= 2) {
    const std::size_t index = firstRowToDrop(rows);
    size -= literalSize(compactText(rows[index])) - 2 + 1;
    rows.erase(index);
    ++removed;
  }
  if (removed > 0) rows.back()["truncated_count"] = static_cast<std::int64_t>(removed);
  return removed;
}

}  // namespace vessa::connection_telemetry_report
