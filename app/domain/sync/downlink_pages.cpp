#include "domain/sync/downlink_pages.h"

#include <algorithm>
#include <utility>

#include "core/async/clock.h"
#include "core/base/errors.h"
#include "core/base/instant.h"

namespace vessa {
namespace {

constexpr Duration kRereadWindow = seconds(30);

std::string quoted(const std::string& value) {
  std::string text = "\"";
  text.reserve(value.size() + 2);
  for (const char c : value) {
    if (c == '\\' || c == '"') text.push_back('\\');
    text.push_back(c);
  }
  text.push_back('"');
  return text;
}

// Whether a page ending at `lastTime` and `lastKey` leaves the bound behind.
// Times are compared as instants where both parse, so one instant written
// two ways does not pass for progress.
bool movesPast(const DownlinkBound& bound, const std::string& lastTime,
               const std::optional<std::vector<std::string>>& lastKey) {
  const auto boundInstant = Instant::parseIso8601(bound.updatedAt);
  const auto lastInstant = Instant::parseIso8601(lastTime);
  bool sameTime = lastTime == bound.updatedAt;
  if (boundInstant && lastInstant) {
    if (*lastInstant < *boundInstant) return false;
    sameTime = lastInstant->isAtSameMomentAs(*boundInstant);
  }
  return !(sameTime && sameDownlinkKey(lastKey, bound.key));
}

std::string keyText(const Json& value) {
  if (value.is_string()) return value.get<std::string>();
  return toJsonText(value);
}

}  // namespace

std::optional<DownlinkBound> downlinkRoundStart(const std::optional<std::string>& storedTime) {
  if (!storedTime) return std::nullopt;
  const auto stored = Instant::parseIso8601(*storedTime);
  if (!stored) return std::nullopt;
  try {
    return DownlinkBound{(stored->toUtc() - kRereadWindow).toIso8601(), std::nullopt};
  } catch (const ArgumentError&) {
    return std::nullopt;
  }
}

std::string downlinkKeysetFilter(const DownlinkBound& bound, const std::vector<std::string>& keyColumns) {
  const std::string time = quoted(bound.updatedAt);
  std::string filter = "updated_at.gt." + time;
  if (!bound.key) return filter;
  const std::size_t depth = std::min(bound.key->size(), keyColumns.size());
  for (std::size_t i = 0; i < depth; ++i) {
    filter += ",and(updated_at.eq." + time;
    for (std::size_t j = 0; j < i; ++j) filter += "," + keyColumns[j] + ".eq." + quoted((*bound.key)[j]);
    filter += "," + keyColumns[i] + ".gt." + quoted((*bound.key)[i]) + ")";
  }
  return filter;
}

std::string downlinkRowKeyJson(const std::optional<std::vector<std::string>>& key) {
  Json array = Json::array();
  if (key) {
    for (const auto& value : *key) array.push_back(value);
  }
  return toJsonText(array);
}

bool sameDownlinkKey(const std::optional<std::vector<std::string>>& a,
                     const std::optional<std::vector<std::string>>& b) {
  if (!a || !b) return !a && !b;
  return *a == *b;
}

DownlinkPagePlan planDownlinkPage(const std::optional<DownlinkBound>& bound, const DownlinkPageFacts& page,
                                  const std::optional<std::string>& serverTime) {
  DownlinkPagePlan plan;
  plan.last = page.rowCount < kDownlinkPageSize;
  const std::optional<std::string> finalTime = plan.last ? serverTime : std::nullopt;
  if (page.rowCount == 0) {
    plan.action = DownlinkPagePlan::Action::finish;
    if (finalTime) plan.cursor = DownlinkCursorPosition{*finalTime, "[]"};
    return plan;
  }
  if (!page.lastTime) {
    plan.action = DownlinkPagePlan::Action::applyWithoutCursor;
    return plan;
  }
  if (!plan.last && bound && !movesPast(*bound, *page.lastTime, page.lastKey)) {
    plan.action = DownlinkPagePlan::Action::stuck;
    return plan;
  }
  plan.action = DownlinkPagePlan::Action::settle;
  plan.cursor = finalTime ? DownlinkCursorPosition{*finalTime, "[]"}
                          : DownlinkCursorPosition{*page.lastTime, downlinkRowKeyJson(page.lastKey)};
  if (!plan.last) plan.next = DownlinkBound{*page.lastTime, page.lastKey};
  return plan;
}

DownlinkPageFacts downlinkPageFactsOf(const Json& rows, const std::vector<std::string>& keyColumns) {
  if (!rows.is_array()) throw FormatError("the backend's page is not a list of rows");
  DownlinkPageFacts facts;
  facts.rowCount = static_cast<std::int64_t>(rows.size());
  if (rows.empty()) return facts;
  const Json& last = rows.back();
  for (const Json& row : rows) {
    if (!row.is_object()) throw FormatError("a row of the backend's page is not an object");
  }
  if (const auto found = last.find("updated_at"); found != last.end() && found->is_string()) {
    facts.lastTime = found->get<std::string>();
  }
  std::vector<std::string> key;
  key.reserve(keyColumns.size());
  for (const auto& column : keyColumns) {
    const auto found = last.find(column);
    if (found == last.end() || found->is_null()) {
      throw FormatError("the last row of the backend's page has no value for key column " + column);
    }
    key.push_back(keyText(*found));
  }
  facts.lastKey = std::move(key);
  return facts;
}

}  // namespace vessa
