/*
 * Builds the SQL that searches stored threads by text, and finds the hit that belongs to a listed
 * session. sessionSearchSql only composes the statement, and sessionSearchHitFor only reads
 * results already gathered. The matching tries exact paths first, then paths reduced to the part
 * that does not depend on the home folder or mount.
 */
#include "domain/chat/session_search.h"

#include <array>

#include "domain/discovery/codex_session_discovery.h"

namespace vessa {
namespace {

constexpr std::int64_t kMaxThreads = 50000;

// Escapes for two layers at once: a backslash before LIKE's own characters, and a doubled quote
// for the SQL string literal. The query 5%'s becomes 5\%''s. The backslash works only with the
// ESCAPE clause that sessionSearchSql adds.
std::string sqlLikeEscape(std::string_view text) {
  std::string escaped;
  escaped.reserve(text.size());
  for (const char c : text) {
    if (c == '\\' || c == '%' || c == '_') escaped += '\\';
    if (c == '\'') escaped += '\'';
    escaped += c;
  }
  return escaped;
}

// The same transcript reported under another home or mount compares equal
// from the agent's own folder on.
std::string_view transcriptPathKey(std::string_view path) {
  for (const std::string_view marker : {"/.claude/projects/", "/.codex/sessions/", "/.grok/sessions/"}) {
    if (const auto at = path.find(marker); at != std::string_view::npos) return path.substr(at);
  }
  // Without a known folder in it, the path can only match in full.
  return path;
}

// The three files of a Grok session directory stand for one session.
std::string grokCanonicalSearchPath(std::string_view path) {
  for (const std::string_view name : {"/summary.json", "/chat_history.jsonl", "/updates.jsonl"}) {
    if (path.ends_with(name)) return std::string(path.substr(0, path.size() - name.size())) + "/updates.jsonl";
  }
  return std::string(path);
}

}  // namespace

std::string sessionSearchSql(std::string_view projectPath, std::string_view query,
                             const std::vector<std::string>& projectPaths) {
  const std::string pattern = sqlLikeEscape(query);
  return "SELECT id FROM threads WHERE " + codexProjectCwdWhere(projectPath, projectPaths) + " AND (title LIKE '%" +
         pattern + "%' ESCAPE '\\' OR first_user_message LIKE '%" + pattern +
         "%' ESCAPE '\\') ORDER BY COALESCE(updated_at_ms, updated_at) DESC LIMIT " + std::to_string(kMaxThreads);
}

std::optional<SessionSearchHit> sessionSearchHitFor(const SessionSearchResults& results,
                                                    const AgentSessionRef& session) {
  const bool grok = session.agent == AgentKind::grok;
  const std::string lookupPath = grok ? grokCanonicalSearchPath(session.filePath) : session.filePath;
  // The canonical path is tried against every hit before the session's own path, so it wins
  // wherever it stands in the list.
  for (const std::string_view path : {std::string_view(lookupPath), std::string_view(session.filePath)}) {
    for (const auto& [hitPath, hit] : results.byPath) {
      if (hitPath == path) return hit;
    }
  }
  const std::string_view key = transcriptPathKey(lookupPath);
  for (const auto& [hitPath, hit] : results.byPath) {
    // Hits are reduced in the same way as lookupPath, so a hit on "/s/1/summary.json" matches a
    // session listed as "/s/1/updates.jsonl". The first such hit in reported order is returned.
    const std::string reduced = grok ? grokCanonicalSearchPath(hitPath) : hitPath;
    if (transcriptPathKey(reduced) == key) return hit;
  }
  return std::nullopt;
}

}  // namespace vessa
