/*
 * Builds one shell script that searches a project's Claude, Grok and Codex transcripts, reads its
 * output back, and finds the hit for a listed session. The script first gathers matching paths in
 * `$hits`, then prints the Codex listing, the ids matched by SQL and the hit lines, each after its
 * marker, and last the done marker. The parser depends on that order: it cuts the listing out
 * between two markers and reads ids and hits by the section they stand in. Lookup then tries exact
 * paths before comparing them without their home or mount.
 */
#include "domain/session_search/session_search.h"

#include <array>

#include "core/text/ascii_text.h"
#include "core/base/errors.h"
#include "core/io/shell_quote.h"
#include "domain/agent_cli/agent_path_prefix.h"
#include "domain/discovery_claude/claude_session_discovery.h"
#include "domain/discovery_codex/codex_session_discovery.h"
#include "domain/discovery_grok/grok_session_discovery.h"
#include "domain/host_output/marker_output.h"
#include "domain/projects/project_rules.h"

namespace vessa {
namespace {

constexpr std::int64_t kMaxThreads = 50000;
constexpr std::int64_t kMaxClaudeTranscripts = 50000;
constexpr std::int64_t kSnippetLead = 48;
constexpr std::int64_t kSnippetBytes = 180;

// Reads NUL-separated paths, prints those holding "$q" in any case.
constexpr std::string_view kMatcherFunction =
    "vessa_search_files() { if command -v rg >/dev/null 2>&1; then xargs -0 rg -liF --no-config --no-ignore "
    "--no-messages -e \"$q\" -- /dev/null 2>/dev/null; else xargs -0 -P 4 -n 16 grep -Flis -e \"$q\" -- /dev/null "
    "2>/dev/null; fi; }; ";

// These go into the `for` list as they are, so each word carries its own double quotes: `$HOME`
// still expands and a folder name with spaces stays one word. With CODEX_HOME unset the second
// word is "/state_5.sqlite", which the `-f` test skips when there is no such file.
constexpr std::string_view kCodexDatabaseWords =
    "\"$HOME/.codex/state_5.sqlite\" \"${CODEX_HOME:-}/state_5.sqlite\" "
    "\"$HOME/Library/Application Support/skerra/codex-runtime-home/home/state_5.sqlite\"";

// Runs `sql` on every Codex database there is; nothing without sqlite3.
std::string eachCodexDatabase(std::string_view sql) {
  return "if command -v sqlite3 >/dev/null 2>&1; then for db in " + std::string(kCodexDatabaseWords) +
         "; do [ -f \"$db\" ] && sqlite3 \"$db\" " + shellQuote(sql) + " 2>/dev/null; done; fi";
}

// Makes the text literal inside a quoted LIKE pattern. The backslash works only with the `ESCAPE
// '\'` clause of the statement, and the doubled quote keeps the SQL string from ending early:
// `50%_it's` becomes `50\%\_it''s`.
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
  // "/home/u/.codex/sessions/a.jsonl" and "/mnt/h/.codex/sessions/a.jsonl" both reduce to
  // "/.codex/sessions/a.jsonl". A path with none of these folders is compared whole.
  for (const std::string_view marker : {"/.claude/projects/", "/.codex/sessions/", "/.grok/sessions/"}) {
    if (const auto at = path.find(marker); at != std::string_view::npos) return path.substr(at);
  }
  return path;
}

// The three files of a Grok session directory stand for one session.
std::string grokCanonicalSearchPath(std::string_view path) {
  // "/s/1/summary.json" becomes "/s/1/updates.jsonl". The result is a name to compare by; nothing
  // checks that the file exists.
  for (const std::string_view name : {"/summary.json", "/chat_history.jsonl", "/updates.jsonl"}) {
    if (path.ends_with(name)) return std::string(path.substr(0, path.size() - name.size())) + "/updates.jsonl";
  }
  return std::string(path);
}

std::int64_t integerOr(std::string_view text, std::int64_t fallback) {
  const std::optional<std::int64_t> value = parseDecimalInt64(text);
  return value ? *value : fallback;
}

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// The host's snippet with escaped breaks and quotes undone and white space
// folded, on one line.
std::string cleanSnippet(std::string_view raw) {
  std::string cleaned;
  cleaned.reserve(raw.size());
  bool pendingSpace = false;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    char c = raw[i];
    if (c == '\\' && i + 1 < raw.size() && (raw[i + 1] == 'n' || raw[i + 1] == 't')) {
      c = ' ';
      ++i;
    } else if (c == '\\' && i + 1 < raw.size() && raw[i + 1] == '"') {
      c = '"';
      ++i;
    }
    if (isSpace(c)) {
      // A space is only noted here and written before the next visible character, so leading and
      // trailing white space never reach the result: `  say \"hi\"\n\n now ` becomes `say "hi"
      // now`.
      pendingSpace = !cleaned.empty();
      continue;
    }
    if (pendingSpace) cleaned += ' ';
    pendingSpace = false;
    cleaned += c;
  }
  return cleaned;
}

bool isTranscriptPath(std::string_view path) {
  return path.starts_with('/') && (path.ends_with(".jsonl") || path.ends_with("/summary.json"));
}

void addHitLine(std::string_view line, SessionSearchResults& results) {
  std::vector<std::string_view> fields;
  for (std::size_t start = 0;;) {
    const std::size_t tab = line.find('\t', start);
    fields.push_back(line.substr(start, tab == std::string_view::npos ? std::string_view::npos : tab - start));
    if (tab == std::string_view::npos) break;
    start = tab + 1;
  }
  // Drops lines that cannot be a hit, such as the blank or broken remains of one, instead of
  // failing the whole search.
  if (fields.size() < 4 || !isTranscriptPath(fields[0])) return;
  SessionSearchHit hit;
  hit.offset = integerOr(fields[1], 0);
  // Four fields are path, offset, size and snippet. With no line offset given, the match's own
  // offset stands in for it.
  if (fields.size() == 4) {
    hit.lineOffset = hit.offset;
    hit.size = integerOr(fields[2], 0);
    hit.snippet = cleanSnippet(fields[3]);
  } else {
    hit.lineOffset = integerOr(fields[2], hit.offset);
    hit.size = integerOr(fields[3], 0);
    std::string snippet(fields[4]);
    // Tabs beyond the fifth field belong to the snippet, so its pieces are joined again with
    // spaces.
    for (std::size_t i = 5; i < fields.size(); ++i) (snippet += ' ') += fields[i];
    hit.snippet = cleanSnippet(snippet);
  }
  results.byPath.insert_or_assign(std::string(fields[0]), std::move(hit));
}

void addCodexTitleMatches(std::string_view output, std::string_view query, SessionSearchResults& results) {
  const std::string namesMarker = std::string(kSessionSearchNamesMarker) + "\n";
  const std::string idsMarker = std::string(kSessionSearchIdsMarker) + "\n";
  const std::size_t names = output.find(namesMarker);
  if (names == std::string_view::npos) return;
  const std::size_t ids = output.find(idsMarker, names + namesMarker.size());
  if (ids == std::string_view::npos) return;
  // The slice starts at the names marker itself and ends just before the ids marker. If either
  // marker is missing, or the listing cannot be parsed, no titles are added but the other results
  // stand.
  const std::optional<std::vector<ListedFile>> listed = parseCodexListing(output.substr(names, ids - names));
  if (!listed) return;
  const std::string needle = lowerCaseAscii(query);
  for (const ListedFile& file : *listed) {
    if (file.title && lowerCaseAscii(*file.title).find(needle) != std::string::npos) results.ids.insert(file.id);
  }
}

}  // namespace

// Rows without a path are left out because the script turns each printed line into a file name for
// the matcher.
std::string sessionSearchPathsSql(std::string_view projectPath, const std::vector<std::string>& nestedPaths) {
  return "SELECT rollout_path FROM threads WHERE " + codexProjectCwdWhere(projectPath, nestedPaths) +
         " AND rollout_path IS NOT NULL AND rollout_path != '' ORDER BY COALESCE(updated_at_ms, updated_at) DESC "
         "LIMIT " + std::to_string(kMaxThreads);
}

std::string sessionSearchCommand(std::string_view projectPath, std::string_view query,
                                 const std::vector<std::string>& hostProjectPaths) {
  const std::vector<std::string> nestedPaths = project_rules::nestedProjectPaths(hostProjectPaths, projectPath);
  // `q` must be set before everything else: the matcher function and the later snippet loop both
  // read `$q`.
  std::string script = "q=" + shellQuote(query) + "; " + agentPathPrefix() + std::string(kMatcherFunction);
  // Each transcript is listed as modification time, tab, path, so `sort -rn` puts the newest first
  // and `cut -f2-` removes the time again. The two `stat` forms serve GNU and BSD systems, the
  // second running when the first fails. Line breaks become NUL because the matcher reads with
  // `xargs -0`. `tab` has to be assigned before the pipeline uses it.
  script += "tab=$(printf '\\t'); hits=$({ base=\"$HOME/.claude/projects\"; enc=" +
            shellQuote(claudeProjectDirName(projectPath)) + "; " +
            claudeProjectDirectoriesFindCommand(projectPath, hostProjectPaths) +
            " 2>/dev/null | while IFS= read -r d; do find \"$d\" -maxdepth 1 -type f -name '*.jsonl' -exec stat -c "
            "\"%Y${tab}%n\" {} + 2>/dev/null || find \"$d\" -maxdepth 1 -type f -name '*.jsonl' -exec stat -f "
            "\"%m${tab}%N\" {} + 2>/dev/null; done | sort -rn | head -" +
            std::to_string(kMaxClaudeTranscripts) + " | cut -f2- | tr '\\n' '\\000' | vessa_search_files; ";
  // Up to three files of one session can match and give a hit line each; sessionSearchHitFor
  // brings them together again.
  script += "grok_home=\"${GROK_HOME:-$HOME/.grok}\"; grok_dir=\"$grok_home/sessions\"/" +
            shellQuote(grokSessionDirectoryName(projectPath)) +
            "; if [ -d \"$grok_dir\" ]; then find \"$grok_dir\" -mindepth 2 -maxdepth 2 -type f \\( -name "
            "summary.json -o -name chat_history.jsonl -o -name updates.jsonl \\) -print0 2>/dev/null | "
            "vessa_search_files; fi; ";
  script += eachCodexDatabase(sessionSearchPathsSql(projectPath, nestedPaths)) +
            " | tr '\\n' '\\000' | vessa_search_files; }); ";
  // Nothing has been printed up to here, since the matches were captured in `$hits`. The listing
  // has to lie between the names and ids markers, where addCodexTitleMatches looks for it.
  script += printMarkerLine(kSessionSearchNamesMarker) + "; " + codexListingCommand(projectPath, nestedPaths, kMaxThreads) +
            "; " + printMarkerLine(kSessionSearchIdsMarker) + "; " +
            eachCodexDatabase(sessionSearchSql(projectPath, query, nestedPaths)) + "; " +
            printMarkerLine(kSessionSearchHitsMarker) + "; ";
  // The `-o` search gives the byte offset of the match, the one without it that of its line;
  // anything but digits falls back to 0 or to the match offset. `tail -c +N` counts from 1, hence
  // `start + 1`: a match at 100 gives start 52 and reads 180 bytes from the 53rd, while one at 10
  // starts at 0. Tabs and line breaks in the snippet become spaces, or they would split the
  // tab-separated line.
  script +=
      "printf '%s\\n' \"$hits\" | while IFS= read -r f; do [ -n \"$f\" ] || continue; "
      "off=$(LC_ALL=C grep -a -b -o -m1 -F -i -e \"$q\" \"$f\" 2>/dev/null | head -n 1 | cut -d: -f1); "
      "case \"$off\" in ''|*[!0-9]*) off=0 ;; esac; "
      "line_off=$(LC_ALL=C grep -a -b -m1 -F -i -e \"$q\" \"$f\" 2>/dev/null | head -n 1 | cut -d: -f1); "
      "case \"$line_off\" in ''|*[!0-9]*) line_off=$off ;; esac; "
      "size=$(wc -c < \"$f\" 2>/dev/null | tr -d ' '); [ -n \"$size\" ] || size=0; "
      "start=$((off > " + std::to_string(kSnippetLead) + " ? off - " + std::to_string(kSnippetLead) +
      " : 0)); snip=$(tail -c +$((start + 1)) \"$f\" 2>/dev/null | head -c " + std::to_string(kSnippetBytes) +
      " | LC_ALL=C tr '\\r\\n\\t' '   '); "
      "printf '%s\\t%s\\t%s\\t%s\\t%s\\n' \"$f\" \"$off\" \"$line_off\" \"$size\" \"$snip\"; done; ";
  return script + printMarkerLine(kSessionSearchDoneMarker);
}

SessionSearchResults parseSessionSearch(std::string_view output, std::string_view query) {
  if (output.find(kSessionSearchDoneMarker) == std::string_view::npos) {
    throw InvalidDataError("session search output incomplete (no sentinel)");
  }
  SessionSearchResults results;
  // An empty query would be found in every title and add the whole listing.
  if (!query.empty()) addCodexTitleMatches(output, query, results);
  // Lines before the ids marker, the Codex listing among them, fall under `none` and are skipped.
  enum class Section { none, ids, hits } section = Section::none;
  for (std::size_t start = 0; start < output.size();) {
    std::size_t end = output.find('\n', start);
    if (end == std::string_view::npos) end = output.size();
    std::string_view line = output.substr(start, end - start);
    start = end + 1;
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line == kSessionSearchIdsMarker) {
      section = Section::ids;
    } else if (line == kSessionSearchHitsMarker) {
      section = Section::hits;
    } else if (line.empty() || line == kSessionSearchDoneMarker) {
      continue;
    } else if (section == Section::ids) {
      // A line with a space or "|" is not taken for a thread id.
      if (line.find_first_of(" |") == std::string_view::npos) results.ids.insert(std::string(line));
    } else if (section == Section::hits) {
      addHitLine(line, results);
    }
  }
  return results;
}

std::string sessionSearchSql(std::string_view projectPath, std::string_view query,
                             const std::vector<std::string>& projectPaths) {
  // The same escaped pattern serves both columns. SQLite's LIKE ignores the case of ASCII letters
  // by default, much as the file search ignores case.
  const std::string pattern = sqlLikeEscape(query);
  return "SELECT id FROM threads WHERE " + codexProjectCwdWhere(projectPath, projectPaths) + " AND (title LIKE '%" +
         pattern + "%' ESCAPE '\\' OR first_user_message LIKE '%" + pattern +
         "%' ESCAPE '\\') ORDER BY COALESCE(updated_at_ms, updated_at) DESC LIMIT " + std::to_string(kMaxThreads);
}

std::optional<SessionSearchHit> sessionSearchHitFor(const SessionSearchResults& results,
                                                    const AgentSessionRef& session) {
  const bool grok = session.agent == AgentKind::grok;
  const std::string lookupPath = grok ? grokCanonicalSearchPath(session.filePath) : session.filePath;
  // Exact paths go first, so a hit under the session's own path beats one that only matches after
  // reduction. For agents other than Grok the two candidates are the same.
  for (const std::string& path : {lookupPath, session.filePath}) {
    if (const auto found = results.byPath.find(path); found != results.byPath.end()) return found->second;
  }
  const std::string_view key = transcriptPathKey(lookupPath);
  // For Grok both sides are reduced twice: a session at "/home/u/.grok/sessions/p/1/updates.jsonl"
  // takes a hit at "/mnt/h/.grok/sessions/p/1/summary.json", as both end up as
  // "/.grok/sessions/p/1/updates.jsonl". Among several such hits the first in path order is
  // returned.
  for (const auto& [hitPath, hit] : results.byPath) {
    const std::string reduced = grok ? grokCanonicalSearchPath(hitPath) : hitPath;
    if (transcriptPathKey(reduced) == key) return hit;
  }
  return std::nullopt;
}

}  // namespace vessa
