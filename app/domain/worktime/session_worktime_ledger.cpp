#include "domain/worktime/session_worktime_ledger.h"

#include <algorithm>

#include "core/base/errors.h"
#include "core/text/json.h"

namespace vessa {
namespace {

Json intervalToJson(const WorktimeInterval& interval) {
  Json json = Json::object();
  json["start"] = interval.start.toUtc().toIso8601();
  json["end"] = interval.end.toUtc().toIso8601();
  json["kind"] = std::string(enumName(interval.kind));
  json["id"] = interval.id;
  return json;
}

// Nullopt for an interval that breaks a rule; type errors throw FormatError.
std::optional<WorktimeInterval> intervalFromJson(const Json& json, const std::string& path) {
  if (!json.is_object()) return std::nullopt;
  const JsonObjectReader reader(json, path);
  const auto start = Instant::parseIso8601(reader.requireString("start"));
  const auto end = Instant::parseIso8601(reader.requireString("end"));
  const auto kind = worktimeKindByName(reader.requireString("kind"));
  std::string id = reader.requireString("id");
  if (!start || !end || !kind || *end < *start) return std::nullopt;
  return WorktimeInterval{start->toUtc(), end->toUtc(), *kind, std::move(id)};
}

std::optional<WorktimeLedgerEntry> entryFromJson(const Json& json, const std::string& path) {
  if (!json.is_object()) return std::nullopt;
  const JsonObjectReader reader(json, path);
  WorktimeLedgerEntry entry{.processedLength = reader.requireInt("processedLength"),
                            .sealed = reader.requireBool("sealed")};
  if (entry.processedLength < 0) return std::nullopt;
  const Json& intervals = reader.requireArray("intervals");
  entry.intervals.reserve(intervals.size());
  for (const Json& element : intervals) {
    auto interval = intervalFromJson(element, path + ".intervals[]");
    if (!interval) return std::nullopt;
    entry.intervals.push_back(std::move(*interval));
  }
  return entry;
}

}  // namespace

const WorktimeLedgerEntry* WorktimeLedger::find(std::string_view id) const {
  const auto found = std::find_if(sources.begin(), sources.end(), [&](const auto& item) { return item.first == id; });
  return found == sources.end() ? nullptr : &found->second;
}

void WorktimeLedger::put(std::string id, WorktimeLedgerEntry entry) {
  for (auto& [key, value] : sources) {
    if (key == id) {
      value = std::move(entry);
      return;
    }
  }
  sources.emplace_back(std::move(id), std::move(entry));
}

std::string encodeWorktimeLedger(const WorktimeLedger& ledger) {
  Json json = Json::object();
  json["version"] = ledger.version;
  Json sources = Json::object();
  for (const auto& [id, entry] : ledger.sources) {
    Json member = Json::object();
    member["processedLength"] = entry.processedLength;
    member["sealed"] = entry.sealed;
    member["intervals"] = Json::array();
    for (const WorktimeInterval& interval : entry.intervals) member["intervals"].push_back(intervalToJson(interval));
    sources[id] = std::move(member);
  }
  json["sources"] = std::move(sources);
  return toJsonText(json);
}

std::optional<WorktimeLedger> decodeWorktimeLedger(std::string_view text) {
  try {
    const Json json = parseJson(text);
    if (!json.is_object()) return std::nullopt;
    const JsonObjectReader reader(json, "ledger");
    if (reader.requireInt("version") != WorktimeLedger::kVersion) return std::nullopt;
    const JsonObjectReader sources = reader.requireObject("sources");
    WorktimeLedger ledger;
    for (const auto& [id, value] : sources.json().items()) {
      auto entry = entryFromJson(value, "sources." + id);
      if (!entry) return std::nullopt;
      ledger.put(id, std::move(*entry));
    }
    return ledger;
  } catch (const FormatError&) {
    return std::nullopt;  // treated as no ledger; the next change writes a whole new one
  }
}

}  // namespace vessa
