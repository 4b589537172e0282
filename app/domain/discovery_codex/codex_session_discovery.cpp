/*
 * Builds shell scripts that query the threads table of the database in each Codex home, and parses
 * what those scripts print. The listing and the fetch share one query, one loop over the homes and
 * one row format, so the select list, parseRow and ORDER BY 5 must change together. The fetch
 * prints rollout text below its rows, so its parser gathers legacy names and rollout sections from
 * the whole output before it walks the lines for rows.
 */
#include "domain/discovery_codex/codex_session_discovery.h"

#include <set>

#include "core/text/ascii_text.h"
#include "core/io/shell_quote.h"
#include "core/text/text_trim.h"
#include "domain/agent_cli/agent_path_prefix.h"
#include "domain/chat/codex/codex_rollout_parser.h"
#include "domain/chat/pasted_images.h"
#include "domain/discovery/agent_session_discovery.h"
#include "domain/discovery/discovery_output.h"
#include "domain/discovery/exchange_line_classifier.h"
#include "domain/agent_cli/profile_root_inference.h"
#include "domain/host_output/marker_output.h"
#include "domain/projects/project_rules.h"

namespace vessa {
namespace {

constexpr std::string_view kNamePlaceholder = "__codex_name__";
constexpr std::int64_t kTailBytes = 32000;
// Numbers up to this are taken as seconds, larger ones as milliseconds: read as milliseconds it
// lies in 1973, read as seconds thousands of years ahead. The select list repeats the threshold as
// a literal.
constexpr std::int64_t kSecondsUpTo = 100000000000;

// Five columns in the order parseRow expects: id, rollout path, spawned flag, title, update time
// in milliseconds. Line breaks and tabs in the title become spaces, since a row must stay on one
// line. The ###CODEX_NAME: prefix lets codexDisplayTitle tell a given name from a stored title or
// first message.
constexpr std::string_view kSelectList =
    "SELECT id, rollout_path, (CASE WHEN source='exec' OR source LIKE '{%' THEN 1 ELSE 0 END), "
    "REPLACE(REPLACE(CASE WHEN NULLIF(__codex_name__,'') IS NOT NULL THEN '###CODEX_NAME:' || __codex_name__ "
    "ELSE COALESCE(NULLIF(title,''),NULLIF(first_user_message,''),'') END,char(10),' '),char(9),' ')"
    ", (CASE WHEN updated_at_ms IS NOT NULL THEN updated_at_ms WHEN updated_at > 100000000000 THEN updated_at "
    "ELSE updated_at*1000 END) FROM threads WHERE ";

std::string sqlLiteralBody(std::string_view text) {
  std::string quoted;
  for (const char c : text) {
    if (c == '\'') quoted += '\'';
    quoted += c;
  }
  return quoted;
}

// Runs `sqlite3` on "$db" with the select list, the name column put in
// where the placeholder stands, followed by `condition`. Only the fixed
// select list is searched for the placeholder: a project path holding it
// stays a literal.
std::string codexQuery(std::string_view condition) {
  // The word NULL stands in for a missing name column, as naming an absent column would fail the
  // whole query; the name file is then printed as well. The line break before the end marker keeps
  // that marker on its own line when the file does not end with one.
  std::string script =
      "col=NULL; if [ \"$(sqlite3 \"$db\" \"SELECT name FROM pragma_table_info('threads') WHERE name='name'\" "
      "2>/dev/null)\" = name ]; then col=name; else printf '###CODEX_NAMES:%s\\n' \"$root\"; "
      "cat \"$root/session_index.jsonl\" 2>/dev/null; printf '\\n###CODEX_NAMES_END\\n'; fi; "
      "sqlite3 -separator '|' \"$db\" ";
  // The placeholder occurs twice, so there are three pieces: the first two are each followed by
  // "$col", the last by the condition. Quoting the pieces separately leaves $col where the shell
  // expands it.
  const auto pieces = splitText(kSelectList, kNamePlaceholder);
  for (std::size_t i = 0; i + 1 < pieces.size(); ++i) script += shellQuote(pieces[i]) + "\"$col\"";
  script += shellQuote(std::string(pieces.back()) + std::string(condition));
  return script + " 2>/dev/null";
}

// Runs the body for each home that has a database file, with $root and $db set. The ok marker says
// that such a file was found, not that the query gave rows. One home can appear twice among the
// root words, for example through CODEX_HOME, so the parsers drop repeated ids.
std::string codexSqliteWrap(std::string_view body, const std::vector<AgentCliProfile>& profiles) {
  return agentPathPrefix() + "if ! command -v sqlite3 >/dev/null 2>&1; then " +
         printMarkerLine(kCodexNoSqliteMarker) + "; else found=0; for root in " + codexRootWords(profiles) +
         "; do [ -n \"$root\" ] || continue; db=\"$root/state_5.sqlite\"; [ -f \"$db\" ] || continue; found=1; " +
         std::string(body) + "; done; if [ \"$found\" = 1 ]; then " + printMarkerLine(kCodexOkMarker) + "; else " +
         printMarkerLine(kCodexNoSqliteMarker) + "; fi; fi";
}

struct CodexRow {
  std::string id;
  std::string path;
  bool spawned = false;
  std::string titleField;
  std::string_view updated;
};

// Reads a row from both ends, because a title may contain the separator: t1|/h/a.jsonl|0|fix
// a|b|1700000000000 has six fields, of which the first three and the last are fixed and the middle
// ones join to "fix a|b".
std::optional<CodexRow> parseRow(std::string_view line) {
  if (line.starts_with('#')) return std::nullopt;
  const auto fields = splitText(line, "|");
  if (fields.size() < 5) return std::nullopt;
  CodexRow row{.id = std::string(trimWhiteSpace(fields[0])),
               .path = std::string(trimWhiteSpace(fields[1])),
               .updated = trimWhiteSpace(fields.back())};
  const std::string_view flag = trimWhiteSpace(fields[2]);
  // Rollout text in the same output can hold separators too; a third field other than 0 or 1 rules
  // such a line out.
  if (flag != "0" && flag != "1") return std::nullopt;
  row.spawned = flag == "1";
  row.titleField = std::string(trimWhiteSpace(joinText({fields.begin() + 3, fields.end() - 1}, "|")));
  return row;
}

std::optional<std::string> optionalText(std::string text) {
  if (text.empty()) return std::nullopt;
  return text;
}

struct RolloutTexts {
  std::string_view tail;
  std::string_view exchange;
};

// The texts are views into the output and must not outlive it. When a path comes twice, the later
// section replaces the earlier.
std::map<std::string, RolloutTexts, std::less<>> rolloutSections(std::string_view output) {
  std::map<std::string, RolloutTexts, std::less<>> byPath;
  for (const std::string_view section : sectionsAfter(output, "###FILE:")) {
    const std::size_t lineEnd = section.find('\n');
    if (lineEnd == std::string_view::npos) continue;
    const std::string path(trimWhiteSpace(section.substr(0, lineEnd)));
    if (!path.starts_with('/') || !path.ends_with(".jsonl")) continue;
    const std::string_view rest = section.substr(lineEnd + 1);
    const auto [beforeTail, afterTail] = splitAtMarker(rest, "###TAIL", true);
    if (beforeTail.size() == rest.size()) continue;  // no tail marker
    const auto [tail, exchange] = splitAtMarker(afterTail, "###REPLY", true);
    byPath.insert_or_assign(path, RolloutTexts{tail, exchange});
  }
  return byPath;
}

}  // namespace

std::string_view codexExchangeRegex() {
  return R"re("type":"event_msg","payload":\{"type":"(user_message|agent_message)"|"type":"response_item","payload":\{"type":"message","role":"(user|assistant)")re";
}

std::string codexRootWords(const std::vector<AgentCliProfile>& profiles) {
  return configRootWords(AgentCliKind::codex, profiles) +
         " \"${CODEX_HOME:-}\" \"$HOME/Library/Application Support/skerra/codex-runtime-home/home\"";
}

std::string codexCwdMatch(std::string_view directory) {
  // Quotes are doubled before the LIKE escapes are added, so both halves build on the same text.
  // For /w/a_b the pattern is /w/a\_b/%; unescaped, the underscore would also match /w/axb/src.
  const std::string quoted = sqlLiteralBody(directory);
  std::string pattern;
  for (const char c : quoted) {
    if (c == '\\') {
      pattern += "\\\\";
    } else if (c == '%' || c == '_') {
      pattern += '\\';
      pattern += c;
    } else {
      pattern += c;
    }
  }
  // The slash before the wildcard keeps /w/app2 out of /w/app. The root already ends in a slash,
  // and a second one would give //%.
  pattern += directory == "/" ? "%" : "/%";
  return "(cwd='" + quoted + "' OR cwd LIKE '" + pattern + "' ESCAPE '\\')";
}

// The project itself among the excluded paths is skipped, since excluding it would leave nothing,
// and so are paths outside it. Project /w with /w/a, /x and /w/a again gives the match of /w with
// a single AND NOT for /w/a.
std::string codexProjectCwdWhere(std::string_view projectPath, const std::vector<std::string>& excludedPaths) {
  std::vector<std::string_view> nested;
  std::set<std::string_view> seen;
  for (const std::string& path : excludedPaths) {
    if (path == projectPath || !project_rules::pathIsWithin(path, projectPath)) continue;
    if (seen.insert(path).second) nested.push_back(path);
  }
  if (nested.empty()) return codexCwdMatch(projectPath);
  std::string where = "(" + codexCwdMatch(projectPath);
  for (const std::string_view path : nested) where += " AND NOT " + codexCwdMatch(path);
  return where + ")";
}

std::string codexListingCommand(std::string_view projectPath, const std::vector<std::string>& excludedPaths,
                                std::optional<std::int64_t> limit, const std::vector<AgentCliProfile>& profiles) {
  // Column 5 is the update time. The query runs once per home, so with two homes and a limit of 50
  // up to 100 rows can come back, newest first within a home but not across them.
  std::string condition = codexProjectCwdWhere(projectPath, excludedPaths) + " ORDER BY 5 DESC ";
  if (limit) condition += "LIMIT " + std::to_string(*limit);
  return codexSqliteWrap(codexQuery(condition), profiles);
}

std::optional<std::vector<ListedFile>> parseCodexListing(std::string_view output) {
  const auto legacyNames = codexLegacyNames(output);
  if (output.find(kCodexOkMarker) == std::string_view::npos) return std::nullopt;
  std::vector<ListedFile> files;
  std::set<std::string> seen;
  forEachLine(output, [&](std::string_view line) {
    auto row = parseRow(line);
    // The first row of an id wins. The id is recorded after its time has parsed, so a row with an
    // unreadable time does not hide a later good one.
    if (!row || row->id.empty() || !row->path.ends_with(".jsonl") || seen.contains(row->id)) return;
    const auto updated = parseDecimalInt64(row->updated);
    if (!updated) return;
    seen.insert(row->id);
    files.push_back(ListedFile{.agent = AgentKind::codex,
                               .id = row->id,
                               .path = row->path,
                               .mtimeMs = *updated,
                               .size = -1,
                               .spawnedByAgent = row->spawned,
                               .title = optionalText(codexDisplayTitle(legacyNames, row->path, row->id,
                                                                       row->titleField))});
  });
  return files;
}

std::string codexFetchSessionsCommand(std::string_view projectPath, const std::vector<std::string>& threadIds,
                                      const std::vector<std::string>& excludedPaths,
                                      const std::vector<AgentCliProfile>& profiles, bool exchangeProbe) {
  if (threadIds.empty()) return {};
  const std::string condition =
      codexProjectCwdWhere(projectPath, excludedPaths) + " AND id IN (" + sqlQuoteIds(threadIds) + ")";
  // Parameter expansion, not cut: no process per row.
  std::string perRow = "printf '%s\\n' \"$row\"; rest=${row#*|}; p=${rest%%|*}; [ -n \"$p\" ] || continue; "
                       "printf '###FILE:%s\\n' \"$p\"; " + printMarkerLine("###TAIL") + "; tail -c " +
                       std::to_string(kTailBytes) + " \"$p\" 2>/dev/null; printf '\\n'; ";
  if (exchangeProbe) {
    perRow += printMarkerLine("###REPLY") + "; " + boundedExchangeGrep("\"$p\"", codexExchangeRegex()) +
              "; printf '\\n'; ";
  }
  // From a row t1|/h/a.jsonl|0|... the two expansions leave p=/h/a.jsonl. The row is printed
  // before its path is tested, so a thread without a path still reaches the parser. An empty IFS
  // and read -r keep outer blanks and backslashes.
  return codexSqliteWrap(codexQuery(condition) + " | while IFS= read -r row; do " + perRow + "done", profiles);
}

std::vector<AgentSessionRef> parseCodexSqliteDiscovery(std::string_view output) {
  const auto legacyNames = codexLegacyNames(output);
  const auto sections = rolloutSections(output);
  std::vector<AgentSessionRef> refs;
  std::set<std::string> seen;
  forEachLine(output, [&](std::string_view line) {
    auto row = parseRow(line);
    if (!row || !isValidSessionRefIdentity(row->id, row->path) || !seen.insert(row->id).second) return;
    // A row without a rollout section still gives a session, with no running tasks and no model.
    std::optional<ChatSessionData> chat;
    std::string_view exchange;
    if (const auto found = sections.find(row->path); found != sections.end()) {
      chat = parseCodexRolloutSegment(found->second.tail, true).data;
      exchange = found->second.exchange;
    }
    const ExchangeSignals signals = classifyExchangeLines(AgentKind::codex, exchange);
    SessionActivity activity = chat ? deriveSessionActivity(*chat) : SessionActivity{};
    activity = mergeSessionActivityExchangeSignals(activity, signals.lastPromptAt, signals.lastReplyAt);
    activity = resolveUnclassifiedTailExchange(activity, signals.lastPromptAt, signals.lastReplyAt);

    std::optional<std::string> title =
        optionalText(codexDisplayTitle(legacyNames, row->path, row->id, row->titleField));
    if (!title && chat && chat->title && !chat->title->empty()) title = optionalText(titleFromPrompt(*chat->title));
    std::optional<Instant> updatedAt;
    if (const auto number = parseDecimalInt64(row->updated)) {
      // 1700000000 is read as seconds and becomes 1700000000000. An unreadable number leaves the
      // time unset but keeps the session, whereas the listing drops such a row.
      updatedAt = Instant::fromMillisecondsSinceEpoch(*number <= kSecondsUpTo ? *number * 1000 : *number);
    }

    AgentSessionRef ref;
    ref.agent = AgentKind::codex;
    ref.id = row->id;
    ref.filePath = row->path;
    ref.title = std::move(title);
    ref.updatedAt = updatedAt;
    setFetchedActivity(ref, activity, signals);
    ref.spawnedByAgent = row->spawned;
    ref.runningTaskCount = chat ? runningTaskCount(*chat) : 0;
    if (chat) ref.model = chat->model;
    refs.push_back(std::move(ref));
  });
  return refs;
}

// Lines count as names from a home's start marker to the end marker. Under /h/.codex,
// {"id":"t1","thread_name":"Fix"} is stored as /h/.codex/t1, so equal ids in two homes stay apart.
// A later line for an id replaces the earlier one; lines that are not JSON or lack a value are
// skipped.
std::map<std::string, std::string> codexLegacyNames(std::string_view output) {
  std::map<std::string, std::string> names;
  std::optional<std::string> home;
  forEachLine(output, [&](std::string_view line) {
    if (line.starts_with("###CODEX_NAMES:")) {
      home = std::string(trimWhiteSpace(line.substr(15)));
      return;
    }
    if (line == "###CODEX_NAMES_END") {
      home.reset();
      return;
    }
    if (!home) return;
    const auto json = tryJson(line);
    if (!json) return;
    const auto id = nonEmptyString(jsonMember(*json, "id"));
    const auto name = nonEmptyString(jsonMember(*json, "thread_name"));
    if (id && name) names.insert_or_assign(*home + "/" + *id, *name);
  });
  return names;
}

std::string codexDisplayTitle(const std::map<std::string, std::string>& legacyNames, std::string_view rolloutPath,
                              std::string_view threadId, std::string_view titleField) {
  // The legacy name goes first, then the name column, then a title made from the stored title or
  // first message. The home taken from the rollout path must be spelled as in the marker line, as
  // it is part of the key.
  if (const auto home = codexHomeFromRolloutPath(rolloutPath)) {
    const auto found = legacyNames.find(*home + "/" + std::string(threadId));
    if (found != legacyNames.end()) {
      std::string name = found->second;
      for (char& c : name) {
        if (c == '\n' || c == '\t') c = ' ';
      }
      return std::string(trimWhiteSpace(name));
    }
  }
  constexpr std::string_view kNamed = "###CODEX_NAME:";
  if (titleField.starts_with(kNamed)) return std::string(trimWhiteSpace(titleField.substr(kNamed.size())));
  return titleFromPrompt(titleField);
}

}  // namespace vessa
