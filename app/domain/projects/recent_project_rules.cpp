/*
 * Turns lines, files and rows left by agent CLIs into RawSessionRecords and those into ranked
 * folder candidates. Each parser requires an absolute path and yields one common record shape,
 * marked interactive or not. aggregate groups the records by normalised folder, gives each folder
 * a tier by age and session count, and sorts the result. isDeniedPath and excludeExisting are
 * separate filters that aggregate does not apply, so callers must run them themselves. No state
 * outlives a call, and the current time is passed in.
 */
#include "domain/projects/recent_project_rules.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>

#include "core/base/errors.h"
#include "core/text/json.h"
#include "core/text/utf16.h"
#include "core/text/utf8.h"

namespace vessa {

namespace {

// Beyond this the calendar arithmetic of Instant would overflow.
constexpr double kMaxEpochMilliseconds = 8.64e15;

// Arrays, plain values and bad JSON all become none, so the parsers can go straight to looking up
// members.
std::optional<Json> jsonObject(std::string_view text) {
  try {
    Json value = parseJson(text);
    if (!value.is_object()) return std::nullopt;
    return value;
  } catch (const FormatError&) {
    return std::nullopt;
  }
}

// The pointer leads into `object` and is valid only as long as that lives. A member holding JSON
// null is still found, so callers test the type as well.
const Json* member(const Json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  auto found = object.find(std::string(key));
  return found == object.end() ? nullptr : &*found;
}

std::optional<std::string> nonEmptyString(const Json& object, std::string_view key) {
  const Json* value = member(object, key);
  if (value == nullptr || !value->is_string()) return std::nullopt;
  auto text = value->get<std::string>();
  if (text.empty()) return std::nullopt;
  return text;
}

// "C:/" and "C:\work" pass; "C:" and "C:work" don't, as they name no root.
bool startsWithDriveRoot(std::string_view path) {
  return path.size() >= 3 && ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')) &&
         path[1] == ':' && (path[2] == '/' || path[2] == '\\');
}

bool validPath(std::string_view path) { return path.starts_with('/') || startsWithDriveRoot(path); }

std::optional<std::string> pathMember(const Json& object, std::string_view key) {
  auto path = nonEmptyString(object, key);
  if (!path || !validPath(*path)) return std::nullopt;
  return path;
}

std::optional<Instant> isoTimestamp(const Json& object, std::string_view key) {
  auto text = nonEmptyString(object, key);
  if (!text) return std::nullopt;
  auto parsed = Instant::parseIso8601(*text);
  if (!parsed) return std::nullopt;
  return parsed->toUtc();
}

// The range is checked before the cast, because converting a NaN or an out-of-range double to an
// integer is undefined. Fractions of a millisecond are dropped.
std::optional<Instant> millisecondsInstant(double milliseconds) {
  if (!std::isfinite(milliseconds) || std::fabs(milliseconds) > kMaxEpochMilliseconds) return std::nullopt;
  return Instant::fromMillisecondsSinceEpoch(static_cast<std::int64_t>(std::trunc(milliseconds)), true);
}

std::optional<Instant> epochMilliseconds(const Json& object, std::string_view key) {
  const Json* value = member(object, key);
  if (value == nullptr || !value->is_number()) return std::nullopt;
  const double milliseconds = value->get<double>();
  // Negative times are refused here because millisecondsInstant would accept them.
  if (milliseconds < 0) return std::nullopt;
  return millisecondsInstant(milliseconds);
}

// Scripted runs (`codex exec`) are not the user's own work even when the
// same text also names the terminal front end.
bool interactiveOrigin(const std::string& origin) {
  // "codex-tui" counts as interactive; "codex_exec cli" doesn't, since "exec" overrides the other
  // words; text with neither "tui" nor "cli" doesn't either.
  const std::string lower = lowerCaseText(origin);
  return (lower.find("tui") != std::string::npos || lower.find("cli") != std::string::npos) &&
         lower.find("exec") == std::string::npos;
}

std::string stringOr(const Json& object, std::string_view key) {
  const Json* value = member(object, key);
  return value != nullptr && value->is_string() ? value->get<std::string>() : std::string();
}

bool hasType(const Json& object, std::string_view type) {
  const Json* value = member(object, "type");
  return value != nullptr && value->is_string() && value->get_ref<const std::string&>() == type;
}

// What aggregate gathers for one folder. Scripted runs reach only `sources` and `lastSeen`; the
// session ids, interactive sources and `lastInteractive` that decide the tier come from
// interactive records alone.
struct CandidateAccumulator {
  std::string path;
  std::set<std::string> sessionIds;
  std::set<std::string> sources;
  std::set<std::string> interactiveSources;
  std::optional<Instant> lastSeen;
  std::optional<Instant> lastInteractive;
};

void keepLater(std::optional<Instant>& kept, Instant candidate) {
  if (!kept || candidate > *kept) kept = candidate;
}

// Age runs from the last interactive record, while the session count covers all interactive
// sessions however old. Two sessions, the last 10 days ago, give a; one session 10 days ago gives
// b; three with the last 120 days ago give b, but two give c. The limits are inclusive, and a time
// later than `now` has a negative age and counts as recent.
CandidateTier tierOf(const CandidateAccumulator& folder, Instant now) {
  constexpr std::int64_t kDay = 86'400;
  if (!folder.lastInteractive) return CandidateTier::c;
  const std::int64_t ageMicros = (now - *folder.lastInteractive).count();
  const auto within = [&](std::int64_t days) { return ageMicros <= days * kDay * 1'000'000; };
  const auto sessions = folder.sessionIds.size();
  if ((within(30) && sessions >= 2) || (within(90) && folder.interactiveSources.size() >= 2)) return CandidateTier::a;
  if ((within(90) && sessions >= 1) || (within(180) && sessions >= 3)) return CandidateTier::b;
  return CandidateTier::c;
}

// "/tmp/x" is below "/tmp"; "/tmpfiles" is not, since the character after the prefix must be a
// slash.
bool isAtOrBelow(std::string_view path, std::string_view root) {
  return path == root || (path.size() > root.size() && path.starts_with(root) && path[root.size()] == '/');
}

// `folder` starts with a slash, and a slash or the end of the path must follow it, so only whole
// segments match.
bool containsOrEndsWith(std::string_view path, std::string_view folder) {
  const std::string inside = std::string(folder) + "/";
  return path.find(inside) != std::string_view::npos || path.ends_with(folder);
}

bool hasRefusedSegment(std::string_view path) {
  std::size_t start = 0;
  while (start <= path.size()) {
    // With no further slash, find gives npos and min cuts it to the path's end; `start` then
    // passes the size and the loop stops. "/a/build" yields "", "a" and "build", and the empty one
    // is harmless.
    const std::size_t end = std::min(path.find('/', start), path.size());
    const std::string_view segment = path.substr(start, end - start);
    if (segment == "node_modules" || segment == "build" || segment == "DerivedData" || segment.starts_with('.')) {
      return true;
    }
    start = end + 1;
  }
  return false;
}

}  // namespace

std::optional<RawSessionRecord> parseClaudeHistoryLine(std::string_view line) {
  auto object = jsonObject(line);
  if (!object) return std::nullopt;
  auto project = pathMember(*object, "project");
  auto sessionId = nonEmptyString(*object, "sessionId");
  auto timestamp = epochMilliseconds(*object, "timestamp");
  if (!project || !sessionId || !timestamp) return std::nullopt;
  return RawSessionRecord{*project, *sessionId, *timestamp, "claude", true};
}

// Entries with a relative key are skipped one by one, but a start time out of range discards the
// whole result, records already collected included.
std::vector<RawSessionRecord> parseClaudeJsonProjects(std::string_view text) {
  auto object = jsonObject(text);
  if (!object) return {};
  const Json* projects = member(*object, "projects");
  if (projects == nullptr || !projects->is_object()) return {};
  std::vector<RawSessionRecord> records;
  for (const auto& [key, project] : projects->items()) {
    if (!validPath(key)) continue;
    Instant activity = Instant::fromMicrosecondsSinceEpoch(0, true);
    if (const Json* started = member(project, "lastStartTime"); started != nullptr && started->is_number()) {
      const double milliseconds = started->get<double>();
      // A missing, negative or non-finite start time keeps the epoch as activity, so the folder is
      // still recorded but looks very old.
      if (milliseconds >= 0 && std::isfinite(milliseconds)) {
        auto instant = millisecondsInstant(milliseconds);
        // A time that cannot be a date means the file is not what we think.
        if (!instant) return {};
        activity = *instant;
      }
    }
    // These entries carry no session id here, so one is made from the path. The prefix keeps it
    // apart from ordinary ids, and in aggregate it counts as a session of its own.
    records.push_back(RawSessionRecord{key, "claude-project:" + key, activity, "claude", true});
  }
  return records;
}

std::optional<RawSessionRecord> parseCodexRolloutSessionMeta(std::string_view line) {
  auto object = jsonObject(line);
  if (!object || !hasType(*object, "session_meta")) return std::nullopt;
  const Json* payload = member(*object, "payload");
  if (payload == nullptr || !payload->is_object()) return std::nullopt;
  auto cwd = pathMember(*payload, "cwd");
  auto id = nonEmptyString(*payload, "id");
  auto activity = isoTimestamp(*payload, "timestamp");
  // The payload's own time is preferred; the time of the enclosing line is used when that is
  // missing or unreadable.
  if (!activity) activity = isoTimestamp(*object, "timestamp");
  if (!cwd || !id || !activity) return std::nullopt;
  // The space keeps the end of one text and the start of the other from joining into a matching
  // word.
  const std::string origin = stringOr(*payload, "originator") + " " + stringOr(*payload, "source");
  return RawSessionRecord{*cwd, *id, *activity, "codex", interactiveOrigin(origin)};
}

std::optional<RawSessionRecord> codexDatabaseRecord(const CodexThreadRow& row) {
  if (!row.cwd || row.cwd->empty() || !validPath(*row.cwd)) return std::nullopt;
  if (!row.id || row.id->empty() || !row.activity) return std::nullopt;
  double milliseconds = *row.activity;
  // The column may hold seconds or milliseconds, told apart by size: 1,700,000,000 is below the
  // limit and becomes 1,700,000,000,000, while a value already that large stays as it is.
  if (std::fabs(milliseconds) < 100'000'000'000.0) milliseconds *= 1000;
  auto activity = millisecondsInstant(milliseconds);
  if (!activity) return std::nullopt;
  return RawSessionRecord{*row.cwd, *row.id, *activity, "codex", interactiveOrigin(row.source.value_or(""))};
}

std::optional<RawSessionRecord> parseGrokSummary(std::string_view text) {
  auto object = jsonObject(text);
  if (!object) return std::nullopt;
  const Json* info = member(*object, "info");
  if (info == nullptr || !info->is_object()) return std::nullopt;
  auto cwd = pathMember(*info, "cwd");
  auto id = nonEmptyString(*info, "id");
  // The last activity is preferred, with the update time as fallback; without either there is no
  // record.
  auto activity = isoTimestamp(*object, "last_active_at");
  if (!activity) activity = isoTimestamp(*object, "updated_at");
  if (!cwd || !id || !activity) return std::nullopt;
  return RawSessionRecord{*cwd, *id, *activity, "grok", true};
}

// The first line of type "session" decides: if its path or id is unusable the result is none, and
// later lines aren't tried. Other lines before it are skipped. A missing or unreadable timestamp
// falls back to the file's modification time.
std::optional<RawSessionRecord> parsePiSessionHeaderLines(const std::vector<std::string>& lines, Instant modifiedAt,
                                                          std::string_view source) {
  if (source != "pi" && source != "omp") return std::nullopt;
  for (const auto& line : lines) {
    auto object = jsonObject(line);
    if (!object || !hasType(*object, "session")) continue;
    auto cwd = pathMember(*object, "cwd");
    auto id = nonEmptyString(*object, "id");
    if (!cwd || !id) return std::nullopt;
    auto activity = isoTimestamp(*object, "timestamp");
    return RawSessionRecord{*cwd, *id, activity.value_or(modifiedAt.toUtc()), std::string(source), true};
  }
  return std::nullopt;
}

// Whichever of the two line types comes first settles the source; unreadable lines and other types
// are passed over.
std::string piFamilySource(const std::vector<std::string>& lines) {
  for (const auto& line : lines) {
    auto object = jsonObject(line);
    if (!object) continue;
    if (hasType(*object, "title")) return "omp";
    if (hasType(*object, "session")) return "pi";
  }
  return "pi";
}

// A lone "/" is kept, as stripping it would leave an empty path, which aggregate skips.
std::string normalizeRecentProjectPath(std::string_view path) {
  while (path.size() > 1 && path.ends_with('/')) path.remove_suffix(1);
  return std::string(path);
}

// Each test decides only when the earlier ones tie. The path comes last so that folders equal in
// all else still get a fixed order, compared by UTF-16 code units.
bool compareCandidates(const RecentProjectCandidate& x, const RecentProjectCandidate& y) {
  if (x.tier != y.tier) return x.tier < y.tier;
  if (x.lastSeen != y.lastSeen) return x.lastSeen > y.lastSeen;
  if (x.sessionCount != y.sessionCount) return x.sessionCount > y.sessionCount;
  if (x.sources.size() != y.sources.size()) return x.sources.size() > y.sources.size();
  return toUtf16(x.path) < toUtf16(y.path);
}

// "/a/b" and "/a/b/" share a key and become one candidate. Session ids are kept in a set, so many
// history lines of one session count once. A folder with only scripted runs still appears, with 0
// sessions and tier c.
std::vector<RecentProjectCandidate> aggregate(const std::vector<RawSessionRecord>& records, Instant now) {
  std::map<std::string, CandidateAccumulator> folders;
  for (const auto& record : records) {
    std::string key = normalizeRecentProjectPath(record.cwd);
    if (key.empty()) continue;
    auto& folder = folders[key];
    folder.path = key;
    folder.sources.insert(record.source);
    keepLater(folder.lastSeen, record.activity);
    if (record.interactive) {
      folder.sessionIds.insert(record.sessionId);
      folder.interactiveSources.insert(record.source);
      keepLater(folder.lastInteractive, record.activity);
    }
  }
  std::vector<RecentProjectCandidate> candidates;
  candidates.reserve(folders.size());
  for (const auto& [path, folder] : folders) {
    // Each folder in the map has had at least one record, so the epoch is only a formal fallback.
    candidates.push_back(RecentProjectCandidate{path, folder.lastSeen.value_or(Instant::fromMicrosecondsSinceEpoch(0, true)),
                                                static_cast<int>(folder.sessionIds.size()), folder.sources,
                                                tierOf(folder, now)});
  }
  std::sort(candidates.begin(), candidates.end(), compareCandidates);
  return candidates;
}

// Both paths are normalised first, so a trailing slash can't slip past the exact comparisons.
bool isDeniedPath(std::string_view rawPath, std::string_view rawHome) {
  const std::string path = normalizeRecentProjectPath(rawPath);
  const std::string home = normalizeRecentProjectPath(rawHome);
  if (path == "/" || path == home) return true;
  // Refuses the folders that hold the home: for "/Users/ann" that is "/Users", but not
  // "/Users/an", because the next character must be a slash.
  if (home.size() > path.size() && home.starts_with(path) && home[path.size()] == '/') return true;
  for (std::string_view root : {"/tmp", "/private/tmp", "/var/folders", "/private/var"}) {
    if (isAtOrBelow(path, root)) return true;
  }
  if (containsOrEndsWith(path, "/Library/Caches") || containsOrEndsWith(path, "/.cache") ||
      containsOrEndsWith(path, "/.claude/worktrees")) {
    return true;
  }
  // A plain substring test, so "/scratchpad-2" is refused as well.
  if (path.find("/scratchpad") != std::string::npos) return true;
  return hasRefusedSegment(path);
}

std::vector<RecentProjectCandidate> excludeExisting(std::vector<RecentProjectCandidate> candidates,
                                                    const std::set<std::string>& existingPaths) {
  std::set<std::string> existing;
  // Both sides are normalised, so an existing "/a/b/" also removes the candidate "/a/b".
  for (const auto& path : existingPaths) existing.insert(normalizeRecentProjectPath(path));
  std::erase_if(candidates, [&](const RecentProjectCandidate& candidate) {
    return existing.contains(normalizeRecentProjectPath(candidate.path));
  });
  return candidates;
}

}  // namespace vessa
