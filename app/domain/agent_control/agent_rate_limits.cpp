/*
 * Turns the text printed by a host into usage windows and formats their times for display. Claude
 * and Z.ai output goes through error markers first and then through parseUsageJson, which fills a
 * snapshot from a list of limits and from named fields. Codex output is a stream of JSON rows,
 * reduced in one pass to the newest windows and the newest limit error, which are then weighed
 * against each other by time. The small member readers at the top return nothing for a missing key
 * or a wrong type, so the parsers can probe unknown documents without throwing.
 */
#include "domain/agent_control/agent_rate_limits.h"

#include <cmath>
#include <cstdio>

#include "core/base/errors.h"
#include "core/text/json.h"
#include "core/text/text_trim.h"
#include "domain/discovery/discovery_output.h"

namespace vessa {
namespace {

constexpr std::chrono::minutes kFiveHours{300};
constexpr std::chrono::minutes kSevenDays{10080};

// Text that does not start with a brace is turned away before parsing, so ordinary output lines
// among the rows cost little. A JSON array or a bare value also counts as no document.
std::optional<Json> tryJsonObject(std::string_view line) {
  auto text = trimWhiteSpace(line);
  if (!text.starts_with('{')) return std::nullopt;
  try {
    auto value = parseJson(text);
    if (value.is_object()) return value;
  } catch (const FormatError&) {
    // Not JSON: the caller reads it as no document.
  }
  return std::nullopt;
}

// The pointer leads into the object and is valid only while that object lives and stays unchanged.
// A key holding JSON null gives a pointer, not nullptr, so callers still test the type.
const Json* member(const Json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  auto found = object.find(key);
  return found == object.end() ? nullptr : &*found;
}

const Json* objectMember(const Json& object, std::string_view key) {
  auto* value = member(object, key);
  return value && value->is_object() ? value : nullptr;
}

std::optional<double> numberMember(const Json& object, std::string_view key) {
  auto* value = member(object, key);
  if (!value || !value->is_number()) return std::nullopt;
  return value->get<double>();
}

std::optional<Instant> isoMember(const Json& object, std::string_view key) {
  auto* value = member(object, key);
  if (!value || !value->is_string()) return std::nullopt;
  auto parsed = Instant::parseIso8601(value->get_ref<const std::string&>());
  if (!parsed) return std::nullopt;
  return parsed->toUtc();
}

bool stringMemberIs(const Json& object, std::string_view key, std::string_view expected) {
  auto* value = member(object, key);
  return value && value->is_string() && value->get_ref<const std::string&>() == expected;
}

bool numberMemberIs(const Json& object, std::string_view key, double expected) {
  auto number = numberMember(object, key);
  return number && *number == expected;
}

// The marker that precedes the document, then the error texts for a missing marker, an unreadable
// document and a document without windows. Both callers fill it by position, so the order of the
// fields matters.
struct UsageTexts {
  std::string_view marker;
  std::string_view noMarker;
  std::string_view noJson;
  std::string_view noWindow;
};

UsageReading usageError(std::string_view text) { return UsageReading{std::nullopt, std::string(text)}; }

// Accepts two shapes of entry: "kind" with "percent" and "resets_at" as an ISO time, or "type"
// with "percentage" and "nextResetTime" in milliseconds. An entry without a usage number is
// skipped, while one without a reset time is kept. If two entries fill the same session or weekly
// window, the later one stands; scoped windows are collected.
void readLimit(const Json& limit, AgentRateLimitSnapshot& snapshot) {
  auto used = numberMember(limit, "percent");
  if (!used) used = numberMember(limit, "percentage");
  if (!used) return;
  auto resetsAt = isoMember(limit, "resets_at");
  if (!resetsAt) {
    if (auto millis = numberMember(limit, "nextResetTime")) {
      resetsAt = Instant::fromMillisecondsSinceEpoch(static_cast<std::int64_t>(*millis), true);
    }
  }
  auto window = [&](std::chrono::minutes duration) { return RateLimitWindow{*used, resetsAt, duration, {}}; };
  if (stringMemberIs(limit, "kind", "session")) {
    snapshot.session = window(kFiveHours);
  } else if (stringMemberIs(limit, "kind", "weekly_all")) {
    snapshot.weekly = window(kSevenDays);
  } else if (stringMemberIs(limit, "kind", "weekly_scoped")) {
    // The window is added even when the model's name is missing; it then has no display name.
    auto scoped = window(kSevenDays);
    if (auto* scope = objectMember(limit, "scope")) {
      if (auto* model = objectMember(*scope, "model")) {
        if (auto* name = member(*model, "display_name"); name && name->is_string()) {
          scoped.displayName = name->get<std::string>();
        }
      }
    }
    snapshot.scopedWeekly.push_back(std::move(scoped));
  }
  if (stringMemberIs(limit, "type", "TOKENS_LIMIT")) {
    // Unit and number must match together: 3 with 5 fills the session window, 6 with 1 the weekly
    // one, and other pairs change nothing.
    if (numberMemberIs(limit, "unit", 3) && numberMemberIs(limit, "number", 5)) snapshot.session = window(kFiveHours);
    if (numberMemberIs(limit, "unit", 6) && numberMemberIs(limit, "number", 1)) snapshot.weekly = window(kSevenDays);
  }
}

std::optional<RateLimitWindow> utilizationWindow(const Json& document, std::string_view key,
                                                 std::chrono::minutes duration) {
  auto* entry = objectMember(document, key);
  if (!entry) return std::nullopt;
  auto utilization = numberMember(*entry, "utilization");
  if (!utilization) return std::nullopt;
  return RateLimitWindow{*utilization, isoMember(*entry, "resets_at"), duration, {}};
}

// Reads both the Claude usage document and the Z.ai quota document.
UsageReading parseUsageJson(std::string_view output, const UsageTexts& texts) {
  // Whatever was printed before the marker is ignored, and all text after it is parsed as one
  // document.
  auto at = output.find(texts.marker);
  if (at == std::string_view::npos) return usageError(texts.noMarker);
  auto document = tryJsonObject(output.substr(at + texts.marker.size()));
  if (!document) return usageError(texts.noJson);
  // The limits may sit under "data" or at the top level. The container points into the document,
  // which therefore has to stay alive until the end.
  const Json* container = objectMember(*document, "data");
  if (!container) container = &*document;
  AgentRateLimitSnapshot snapshot;
  if (auto* limits = member(*container, "limits"); limits && limits->is_array()) {
    for (const auto& limit : *limits) {
      if (limit.is_object()) readLimit(limit, snapshot);
    }
  }
  // The named fields only fill gaps, so a window from the limits list keeps precedence. They are
  // looked up at the top level, not under "data".
  if (!snapshot.session) snapshot.session = utilizationWindow(*document, "five_hour", kFiveHours);
  if (!snapshot.weekly) snapshot.weekly = utilizationWindow(*document, "seven_day", kSevenDays);
  if (snapshot.isEmpty()) return usageError(texts.noWindow);
  return UsageReading{std::move(snapshot), std::nullopt};
}

// Takes a null entry and returns no window for it, so callers can pass a lookup result directly. A
// usage number is required; reset time and length are optional.
std::optional<RateLimitWindow> codexWindow(const Json* entry, Instant observedAt) {
  if (!entry || !entry->is_object()) return std::nullopt;
  auto used = numberMember(*entry, "used_percent");
  if (!used) return std::nullopt;
  RateLimitWindow window{*used, std::nullopt, std::nullopt, std::nullopt};
  if (auto seconds = numberMember(*entry, "resets_at")) {
    window.resetsAt = Instant::fromSecondsSinceEpoch(static_cast<std::int64_t>(*seconds), true);
  } else if (auto inSeconds = numberMember(*entry, "resets_in_seconds")) {
    // The offset counts from the time of the row, not from the time of reading: a row of 10:00
    // with 1800 seconds resets at 10:30, however late it is parsed.
    window.resetsAt = observedAt + std::chrono::seconds(std::llround(*inSeconds));
  }
  if (auto minutes = numberMember(*entry, "window_minutes")) {
    window.duration = std::chrono::minutes(std::llround(*minutes));
  }
  return window;
}

bool hasUsedPercent(const Json& rateLimits, std::string_view key) {
  auto* entry = objectMember(rateLimits, key);
  return entry && numberMember(*entry, "used_percent");
}

}  // namespace

std::optional<Instant> RateLimitWindow::windowStart() const {
  // Both values are needed: a reset at 15:00 with a length of 300 minutes gives a start at 10:00.
  if (!resetsAt || !duration) return std::nullopt;
  return *resetsAt - std::chrono::duration_cast<std::chrono::microseconds>(*duration);
}

bool AgentRateLimitSnapshot::limitReachedAsOf(Instant now) const {
  if (!limitHitAt) return false;
  std::vector<Instant> resets;
  for (const auto* window : {session ? &*session : nullptr, weekly ? &*weekly : nullptr}) {
    if (window && window->resetsAt) resets.push_back(*window->resetsAt);
  }
  for (const auto& window : scopedWeekly) {
    if (window.resetsAt) resets.push_back(*window.resetsAt);
  }
  if (resets.empty()) return true;
  // One reset still ahead is enough to hold the limit, since the error does not say which window
  // was used up. With resets at 12:00 and 18:00 it holds at 13:00 and ends at 18:00 sharp.
  for (const auto& reset : resets) {
    if (reset > now) return true;
  }
  return false;
}

UsageReading parseClaudeUsage(std::string_view output) {
  // The markers decide before any document: a failed refresh may still
  // have printed an old answer.
  if (output.find("###ERR:no-token") != std::string_view::npos) {
    return usageError("Claude Code sign-in not found on host");
  }
  if (output.find("###ERR:token-expired") != std::string_view::npos) {
    return usageError("Claude Code sign-in expired on host \u2014 open Claude Code there to refresh");
  }
  if (output.find("###ERR:api-failed") != std::string_view::npos) return usageError("Usage API request failed");
  return parseUsageJson(output, {"###CLAUDE_USAGE", "No response from usage API", "Usage API request failed",
                                 "Usage API returned no limits"});
}

UsageReading parseZaiUsage(std::string_view output) {
  if (output.find("###ERR:no-zai-token") != std::string_view::npos) return usageError("Z.ai API key not found on host");
  if (output.find("###ERR:zai-api-failed") != std::string_view::npos) {
    return usageError("Z.ai usage API request failed");
  }
  return parseUsageJson(output, {"###ZAI_USAGE", "No response from Z.ai usage API", "Z.ai usage API request failed",
                                 "Z.ai usage API returned no limits"});
}

// Rows may come in any order, as each is compared by its time with the best one so far. The
// windows are assigned only after the pass, by their length rather than by their position as
// primary or secondary.
std::optional<AgentRateLimitSnapshot> parseCodexRateLimits(std::string_view output, Instant now) {
  std::optional<Instant> limitHit;
  std::optional<Json> observation;
  std::optional<Instant> observedAt;
  forEachLine(output, [&](std::string_view line) {
    auto row = tryJsonObject(line);
    if (!row) return;
    auto* payload = objectMember(*row, "payload");
    if (!payload) return;
    auto at = isoMember(*row, "timestamp").value_or(now.toUtc());
    if (auto* error = objectMember(*payload, "error"); error && stringMemberIs(*error, "codex_error_info",
                                                                                 "usage_limit_exceeded")) {
      if (!limitHit || at > *limitHit) limitHit = at;
      // A limit error row ends here, so windows in the same row are not read.
      return;
    }
    auto* rateLimits = objectMember(*payload, "rate_limits");
    // Rows without a usage number in either window are passed over, so they cannot displace an
    // earlier useful one.
    if (!rateLimits || !(hasUsedPercent(*rateLimits, "primary") || hasUsedPercent(*rateLimits, "secondary"))) return;
    // Rows of one time: the first one read stands.
    if (observedAt && !(at > *observedAt)) return;
    // Copied, because the parsed row is gone when this callback returns.
    observation = *rateLimits;
    observedAt = at;
  });
  // An error counts only if it is later than the newest windows: one at 10:00 followed by windows
  // at 10:05 is dropped, and at equal times the windows win.
  bool limitCounts = limitHit && (!observedAt || *limitHit > *observedAt);
  if (!observation) {
    if (!limitCounts) return std::nullopt;
    // This snapshot has no windows, so isEmpty() is true, yet limitReachedAsOf reports the limit
    // as reached because no reset is known.
    AgentRateLimitSnapshot snapshot;
    snapshot.observedAt = limitHit;
    snapshot.limitHitAt = limitHit;
    return snapshot;
  }
  auto* primary = member(*observation, "primary");
  auto* secondary = member(*observation, "secondary");
  auto minutesOf = [](const Json* entry) { return entry ? numberMember(*entry, "window_minutes") : std::nullopt; };
  auto primaryMinutes = minutesOf(primary);
  auto secondaryMinutes = minutesOf(secondary);
  AgentRateLimitSnapshot snapshot;
  // An absent length compares unequal to 300, so a primary window without one is used only when
  // the secondary is not the five-hour window. If primary has 10080 minutes and secondary 300, the
  // two change places. A primary of some other length is not shown as the session.
  if (primaryMinutes == 300.0) {
    snapshot.session = codexWindow(primary, *observedAt);
  } else if (secondaryMinutes == 300.0) {
    snapshot.session = codexWindow(secondary, *observedAt);
  } else if (!primaryMinutes) {
    snapshot.session = codexWindow(primary, *observedAt);
  }
  if (primaryMinutes == 10080.0) {
    snapshot.weekly = codexWindow(primary, *observedAt);
  } else if (secondaryMinutes == 10080.0 || !secondaryMinutes) {
    snapshot.weekly = codexWindow(secondary, *observedAt);
  }
  snapshot.observedAt = observedAt;
  if (limitCounts) snapshot.limitHitAt = limitHit;
  return snapshot;
}

std::string formatResetLabel(Instant reset, Instant now) {
  using std::chrono::duration_cast;
  const auto until = reset - now;
  if (until.count() < 0) return "resets soon";
  if (until < std::chrono::hours(24)) {
    // Both parts are rounded down: 90 minutes and 50 seconds gives "1h 30m", and less than a
    // minute gives "0m". Exactly 24 hours already takes the date form below.
    const auto hours = duration_cast<std::chrono::hours>(until).count();
    const auto minutes = duration_cast<std::chrono::minutes>(until).count() % 60;
    if (hours == 0) return "resets in " + std::to_string(minutes) + "m";
    return "resets in " + std::to_string(hours) + "h " + std::to_string(minutes) + "m";
  }
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const Instant local = reset.toLocal();
  char clock[8];
  std::snprintf(clock, sizeof clock, "%02d:%02d", local.hour(), local.minute());
  return std::string("resets ") + kMonths[local.month() - 1] + " " + std::to_string(local.day()) + " " + clock;
}

std::string formatAsOfLabel(Instant observed, Instant now) {
  using std::chrono::duration_cast;
  const auto since = now - observed;
  // A time ahead of now, as when the host's clock runs fast, gives a negative span and also lands
  // here.
  if (since < std::chrono::minutes(1)) return "just now";
  if (since < std::chrono::hours(1)) return std::to_string(duration_cast<std::chrono::minutes>(since).count()) + "m ago";
  if (since >= std::chrono::hours(24)) {
    // Whole days, rounded down: 49 hours gives "2d ago".
    return std::to_string(duration_cast<std::chrono::hours>(since).count() / 24) + "d ago";
  }
  return std::to_string(duration_cast<std::chrono::hours>(since).count()) + "h ago";
}

}  // namespace vessa
