#pragma once

// Evidence that an agent CLI worked in a folder of this computer, read from
// the agents' own files, and the rules that turn it into folders offered as
// projects. Pure: the scan hands in text, rows, times and "now".

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/instant.h"

namespace vessa {

struct RawSessionRecord {
  std::string cwd;
  std::string sessionId;
  Instant activity = Instant::fromMicrosecondsSinceEpoch(0, true);
  // "claude", "codex", "grok", "pi" or "omp".
  std::string source;
  // Counts as the user's own work (not a scripted `exec` run).
  bool interactive = false;

  bool operator==(const RawSessionRecord&) const = default;
};

// In sort order: a is offered preselected, b behind "More found", c never.
enum class CandidateTier { a, b, c };

struct RecentProjectCandidate {
  std::string path;
  Instant lastSeen = Instant::fromMicrosecondsSinceEpoch(0, true);
  int sessionCount = 0;
  std::set<std::string> sources;
  CandidateTier tier = CandidateTier::c;

  bool operator==(const RecentProjectCandidate&) const = default;
};

// One row of the Codex thread database as the scan's query gives it; a
// column of another type than the rule wants is none.
struct CodexThreadRow {
  std::optional<std::string> cwd;
  std::optional<std::string> id;
  std::optional<std::string> source;
  std::optional<double> activity;
};

// Each parser gives nothing for malformed input and never throws.
std::optional<RawSessionRecord> parseClaudeHistoryLine(std::string_view line);
// Empty as a whole when anything in the file is malformed.
std::vector<RawSessionRecord> parseClaudeJsonProjects(std::string_view text);
std::optional<RawSessionRecord> parseCodexRolloutSessionMeta(std::string_view line);
std::optional<RawSessionRecord> codexDatabaseRecord(const CodexThreadRow& row);
std::optional<RawSessionRecord> parseGrokSummary(std::string_view text);
std::optional<RawSessionRecord> parsePiSessionHeaderLines(const std::vector<std::string>& lines,
                                                          Instant modifiedAt, std::string_view source);
// "omp" when a title line comes before the session line, else "pi".
std::string piFamilySource(const std::vector<std::string>& lines);

std::string normalizeRecentProjectPath(std::string_view path);
// One candidate per folder, best first.
std::vector<RecentProjectCandidate> aggregate(const std::vector<RawSessionRecord>& records, Instant now);
// True when `x` sorts before `y`.
bool compareCandidates(const RecentProjectCandidate& x, const RecentProjectCandidate& y);
// Folders that are never projects: the root, the home and what holds it,
// temporary, cache and build folders, and anything hidden on the way.
bool isDeniedPath(std::string_view path, std::string_view home);
std::vector<RecentProjectCandidate> excludeExisting(std::vector<RecentProjectCandidate> candidates,
                                                    const std::set<std::string>& existingPaths);

}  // namespace vessa
