/*
 * Builds shell commands that read Codex rollout files on a host, and parses what those commands
 * print. The scan command and parseCodexScanDiscovery share the "###" markers, and scanSection
 * turns each file's section into a session ref or drops it. The meta command and
 * parseCodexSessionMeta share the "===" markers and pick the settings from the latest matching
 * rows, with config.toml behind them. Command and parser must change together, since the markers
 * and their order are the only contract between them. Nothing is executed here.
 */
#include "domain/discovery_codex/codex_rollout_files.h"

#include <set>

#include "core/text/regex.h"
#include "core/io/shell_quote.h"
#include "core/text/text_trim.h"
#include "domain/chat/codex/codex_rollout_parser.h"
#include "domain/discovery/agent_session_discovery.h"
#include "domain/discovery_codex/codex_session_discovery.h"
#include "domain/discovery/discovery_output.h"
#include "domain/discovery/exchange_line_classifier.h"
#include "domain/host_output/marker_output.h"
#include "domain/projects/project_rules.h"

namespace vessa {
namespace {

// Bounds the search for session_meta. A first line longer than this arrives cut, does not parse as
// JSON, and the scan then drops that file.
constexpr std::int64_t kHeadBytes = 65536;
constexpr std::int64_t kTailBytes = 32000;
constexpr std::int64_t kMetaWindowBytes = 8388608;

// For a bare name rfind gives npos, and adding 1 wraps to 0, so the whole text is returned.
std::string_view fileName(std::string_view path) { return path.substr(path.rfind('/') + 1); }

// A `source` that is an object counts as spawned whatever it holds, while among strings only
// "exec" does. With no `source` and another originator the session counts as the user's own.
bool isSpawned(const Json& payload) {
  if (jsonEqualsText(payload, "originator", "codex_exec")) return true;
  const Json* source = jsonMember(payload, "source");
  return source && (source->is_object() || (source->is_string() && source->get_ref<const std::string&>() == "exec"));
}

std::optional<AgentSessionRef> scanSection(std::string_view section, std::string_view projectPath,
                                           const std::vector<std::string>& excludedPaths) {
  // The section opens with the path, on the rest of the "###FILE:" line. Without a line end there
  // is no body to read.
  const std::size_t lineEnd = section.find('\n');
  if (lineEnd == std::string_view::npos) return std::nullopt;
  const std::string path(trimWhiteSpace(section.substr(0, lineEnd)));
  const std::string_view body = section.substr(lineEnd + 1);
  auto [head, tailRegion] = splitAtMarker(body, "###TAIL", true);
  // Equal sizes mean that nothing was split off at "###TAIL". The body then serves as both head
  // and tail.
  if (head.size() == body.size()) tailRegion = body;
  const auto [tail, exchange] = splitAtMarker(tailRegion, "###REPLY", true);

  std::optional<Json> meta;
  std::size_t start = 0;
  // Lines that are not JSON or have another type are passed over, and the first session_meta line
  // ends the search.
  while (start < head.size() && !meta) {
    std::size_t next = 0;
    const std::string_view line = lineAt(head, start, &next);
    start = next;
    auto json = tryJson(line);
    if (json && jsonEqualsText(*json, "type", "session_meta")) meta = std::move(json);
  }
  if (!meta) return std::nullopt;
  const Json* payloadValue = jsonMember(*meta, "payload");
  const Json payload = payloadValue && payloadValue->is_object() ? *payloadValue : Json::object();
  const Json* cwd = jsonMember(payload, "cwd");
  if (!cwd || !cwd->is_string()) return std::nullopt;
  const std::string& cwdText = cwd->get_ref<const std::string&>();
  // Ownership is settled before the tail is parsed, so sessions of other projects cost only their
  // first line.
  if (!project_rules::projectOwnsPath(cwdText, projectPath, excludedPaths)) return std::nullopt;
  std::string id;
  // `id` wins, and `session_id` is read only when `id` is missing or not a string.
  if (const Json* value = jsonMember(payload, "id"); value && value->is_string()) {
    id = value->get<std::string>();
  } else if (const Json* value = jsonMember(payload, "session_id"); value && value->is_string()) {
    id = value->get<std::string>();
  }
  if (!isValidSessionRefIdentity(id, path)) return std::nullopt;

  const ChatSessionData chat = parseCodexRolloutSegment(tail, true).data;
  // The tail alone may no longer reach back to the last prompt or reply, so the times found in the
  // exchange lines are merged into the activity derived from it.
  const ExchangeSignals signals = classifyExchangeLines(AgentKind::codex, exchange);
  const SessionActivity activity =
      mergeSessionActivityExchangeSignals(deriveSessionActivity(chat), signals.lastPromptAt, signals.lastReplyAt);

  AgentSessionRef ref;
  ref.agent = AgentKind::codex;
  ref.id = std::move(id);
  ref.filePath = path;
  // This is the time on the session_meta line, not that of the last line in the tail.
  const Json* timestamp = jsonMember(*meta, "timestamp");
  if (timestamp && timestamp->is_string()) ref.updatedAt = isoLocal(timestamp);
  setFetchedActivity(ref, activity, signals);
  ref.spawnedByAgent = isSpawned(payload);
  ref.runningTaskCount = runningTaskCount(chat);
  ref.model = chat.model;
  return ref;
}

// The last line of the file holding `needle`, from its last 8 MiB first.
std::string lastLineHolding(std::string_view pathExpr, std::string_view needle) {
  // The path goes into the script unquoted, so the caller must pass a finished shell word, as
  // expandableShellPath makes it. The needle is quoted here and matched by index() as plain text,
  // not as a pattern. It should hold no backslash, because awk interprets escapes in -v values.
  const std::string path(pathExpr);
  const std::string awk = " | awk -v needle=" + shellQuote(needle) + " 'index($0, needle) { last = $0 } END { if (last != \"\") print last }'";
  // The whole file is read only when the window holds no match, which keeps the usual cost on long
  // rollouts bounded. The closing printf emits a line end even for an empty result, so the next
  // marker still starts a line of its own.
  return "x=$(tail -c " + std::to_string(kMetaWindowBytes) + " " + path + " 2>/dev/null" + awk +
         "); if [ -z \"$x\" ]; then x=$(cat " + path + " 2>/dev/null" + awk + "); fi; printf '%s\\n' \"$x\"; ";
}

struct SettingsRow {
  Json payload;
  std::optional<Instant> at;
};

// Gives none unless the line is JSON of the wanted type with an object as payload. A missing or
// non-text timestamp still gives a row, only without a time.
std::optional<SettingsRow> settingsRow(std::string_view text, std::string_view type) {
  std::optional<std::string_view> last;
  forEachLineBackwards(text, [&](std::string_view line) {
    last = line;
    return true;
  });
  if (!last) return std::nullopt;
  const auto json = tryJson(*last);
  if (!json || !jsonEqualsText(*json, "type", type)) return std::nullopt;
  const Json* payload = jsonMember(*json, "payload");
  if (!payload || !payload->is_object()) return std::nullopt;
  const Json* timestamp = jsonMember(*json, "timestamp");
  return SettingsRow{*payload, timestamp && timestamp->is_string() ? isoLocal(timestamp) : std::nullopt};
}

// Tries the forms in order: a `sandbox_policy` object, then `permission_profile`, then
// `sandbox_policy` as plain text. A usable profile therefore beats a plain text policy. For a
// managed profile one entry with "write" access is enough for "workspace-write"; without such an
// entry, or without a list of entries, it reads "read-only".
std::optional<std::string> sandboxOf(const Json& settings) {
  const Json* policy = jsonMember(settings, "sandbox_policy");
  if (policy && policy->is_object()) return nonEmptyString(jsonMember(*policy, "type"));
  const Json* profile = jsonMember(settings, "permission_profile");
  if (profile && profile->is_object()) {
    if (jsonEqualsText(*profile, "type", "disabled")) return "danger-full-access";
    const Json* fileSystem = jsonMember(*profile, "file_system");
    if (jsonEqualsText(*profile, "type", "managed") && fileSystem && fileSystem->is_object()) {
      const Json* entries = jsonMember(*fileSystem, "entries");
      if (entries && entries->is_array()) {
        for (const Json& entry : *entries) {
          if (entry.is_object() && jsonEqualsText(entry, "access", "write")) return "workspace-write";
        }
      }
      return "read-only";
    }
  }
  return nonEmptyString(policy);
}

// Objects and lists are turned away first, so that a structured value never ends up as a setting's
// text.
std::optional<std::string> textOf(const Json& object, const char* key) {
  const Json* value = jsonMember(object, key);
  if (!value || value->is_object() || value->is_array()) return std::nullopt;
  return nonEmptyString(value);
}

}  // namespace

std::string findCodexRolloutCommand(std::string_view threadId) {
  // The homes are searched in this order and `head -n 1` keeps the first hit. The name pattern is
  // quoted so that find receives the `*` rather than the shell expanding it.
  return "for root in \"$HOME/.codex\" \"${CODEX_HOME:-}\" "
         "\"$HOME/Library/Application Support/skerra/codex-runtime-home/home\"; do "
         "[ -d \"$root/sessions\" ] || continue; find \"$root/sessions\" -type f -name " +
         shellQuote("rollout-*" + std::string(threadId) + ".jsonl") + "; done 2>/dev/null | head -n 1";
}

std::optional<Instant> codexSessionStartFromPath(std::string_view path) {
  // The time in the name uses hyphens where ISO 8601 has colons, so "2025-01-31T09-05-07" is put
  // together again as "2025-01-31T09:05:07". No zone is added.
  static const Regex stamp(R"(rollout-(\d{4}-\d{2}-\d{2})T(\d{2})-(\d{2})-(\d{2})-)");
  const auto match = stamp.match(fileName(path));
  if (!match) return std::nullopt;
  const std::string text = std::string(*match->group(1)) + "T" + std::string(*match->group(2)) + ":" +
                           std::string(*match->group(3)) + ":" + std::string(*match->group(4));
  return Instant::parseIso8601(text);
}

std::optional<std::string> codexSessionIdFromPath(std::string_view path) {
  // Anchored at both ends, unlike the start time pattern above, so a name with anything before
  // "rollout-" or after ".jsonl" gives none. The timestamp has to be spelled out because it
  // contains hyphens just as the id does.
  static const Regex name(
      R"(^rollout-\d{4}-\d{2}-\d{2}T\d{2}-\d{2}-\d{2}-([0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12})\.jsonl$)");
  const auto match = name.match(fileName(path));
  if (!match) return std::nullopt;
  return std::string(*match->group(1));
}

// Prints for every path on its input what the plain sh form prints with
// head, tail and grep, byte for byte, in one process instead of several
// per file.
constexpr std::string_view kScanReaderPython = R"PY(
head_bytes, tail_count, probe = (int(value) for value in sys.argv[1:4])
exchange = re.compile(sys.argv[4].encode())
out = sys.stdout.buffer
for raw in sys.stdin.buffer:
    path = raw.rstrip(b"\n")
    if not path:
        continue
    out.write(b"###FILE:" + path + b"\n")
    try:
        with open(path, "rb") as f:
            head = f.read(head_bytes)
    except OSError:
        head = b""
    newline = head.find(b"\n")
    out.write((head if newline < 0 else head[:newline + 1]) + b"\n")
    out.write(b"###TAIL\n" + tail_bytes(path, tail_count) + b"\n")
    if probe:
        out.write(b"###REPLY\n" + bounded_grep(path, exchange) + b"\n")
)PY";

std::string codexScanDiscoveryCommand(const std::vector<AgentCliProfile>& profiles, bool exchangeProbe) {
  // The plain sh form for one file. Its output must stay the same as that of the Python reader,
  // since the host decides which one runs and one parser reads both. The printf after each part
  // ends a line that was cut short, without which the next marker could stick to it and not be
  // found.
  std::string perFile = "printf '###FILE:%s\\n' \"$f\"; head -c " + std::to_string(kHeadBytes) +
                        " \"$f\" 2>/dev/null | head -1; printf '\\n'; " + printMarkerLine("###TAIL") +
                        "; tail -c " + std::to_string(kTailBytes) + " \"$f\" 2>/dev/null; printf '\\n'; ";
  if (exchangeProbe) {
    perFile += printMarkerLine("###REPLY") + "; " + boundedExchangeGrep("\"$f\"", codexExchangeRegex()) +
               "; printf '\\n'; ";
  }
  // The name from "rollout-" on sorts by start time across every home.
  const std::string candidates =
      "for root in " + codexRootWords(profiles) +
      "; do [ -d \"$root/sessions\" ] || continue; find \"$root/sessions\" -type f -path '*/rollout-*.jsonl'; "
      "done 2>/dev/null | awk '{ n = $0; sub(/.*\\/rollout-/, \"\", n); print n \"|\" $0 }' | sort -r | head -n " +
      std::to_string(kCodexScanMaxFiles) + " | cut -d '|' -f 2-";
  // The arguments follow the order in which the reader takes them: head bytes, tail bytes, probe
  // flag, pattern.
  const std::string reader = pythonCommand(pythonProgram(kScanReaderPython)) + " " +
                             std::to_string(kHeadBytes) + " " + std::to_string(kTailBytes) + " " +
                             (exchangeProbe ? "1" : "0") + " " + shellQuote(codexExchangeRegex());
  return "if command -v python3 >/dev/null 2>&1; then " + candidates + " | " + reader + "; else " + candidates +
         " | while IFS= read -r f; do " + perFile + "done; fi";
}

std::vector<AgentSessionRef> parseCodexScanDiscovery(std::string_view output, std::string_view projectPath,
                                                     const std::vector<std::string>& excludedPaths) {
  std::vector<AgentSessionRef> refs;
  std::set<std::string> seen;
  for (const std::string_view section : sectionsAfter(output, "###FILE:")) {
    // The command lists the newest files first, so stopping here keeps the newest sessions.
    // Dropped sections and repeated ids do not count towards the limit, and for a repeated id the
    // first section wins.
    if (refs.size() >= kCodexScanMaxRefs) break;
    auto ref = scanSection(section, projectPath, excludedPaths);
    if (ref && seen.insert(ref->id).second) refs.push_back(std::move(*ref));
  }
  return refs;
}

std::string codexSessionMetaCommand(std::string_view rolloutPath) {
  std::string home = "$HOME/.codex";
  // The home is what precedes "/sessions/": "/h/.codex/sessions/2025/r.jsonl" gives "/h/.codex",
  // and so the config.toml of the home that holds the rollout. Other paths fall back to the
  // default home.
  if (const std::size_t at = rolloutPath.find("/sessions/"); at != std::string_view::npos) {
    home = std::string(rolloutPath.substr(0, at));
  }
  const std::string path = expandableShellPath(rolloutPath);
  // The sections are printed in the order HEAD, SESSION, SETTINGS, CONFIG, and the parser ignores
  // a section whose markers come in another order.
  return printMarkerLine("===HEAD===") + "; head -c " + std::to_string(kHeadBytes) + " " + path +
         " 2>/dev/null | grep -m1 '\"type\":\"session_meta\"' 2>/dev/null; " + printMarkerLine("===SESSION===") +
         "; " + lastLineHolding(path, "\"type\":\"turn_context\"") + printMarkerLine("===SETTINGS===") + "; " +
         lastLineHolding(path, "\"type\":\"thread_settings_applied\"") + printMarkerLine("===CONFIG===") +
         "; cat " + expandableShellPath(home + "/config.toml") + " 2>/dev/null";
}

CodexSessionMeta parseCodexSessionMeta(std::string_view output) {
  CodexSessionMeta meta;
  const std::size_t head = output.find("===HEAD===");
  const std::size_t session = output.find("===SESSION===");
  const std::size_t settings = output.find("===SETTINGS===");
  const std::size_t config = output.find("===CONFIG===");
  constexpr std::size_t npos = std::string_view::npos;

  if (head != npos && session != npos && head < session) {
    // The 10 is the length of "===HEAD===". The offsets 13, 14 and 12 below are likewise the
    // lengths of the SESSION, SETTINGS and CONFIG markers and must change with them.
    const std::string_view text = trimWhiteSpace(output.substr(head + 10, session - head - 10));
    std::optional<std::string_view> lastLine;
    forEachLineBackwards(text, [&](std::string_view line) {
      lastLine = line;
      return true;
    });
    const auto json = lastLine ? tryJson(*lastLine) : std::nullopt;
    const Json* payload = json ? jsonMember(*json, "payload") : nullptr;
    if (payload && payload->is_object()) {
      meta.cwd = textOf(*payload, "cwd");
      const Json* git = jsonMember(*payload, "git");
      if (git && git->is_object()) meta.gitBranch = textOf(*git, "branch");
    }
  }

  std::string_view sessionText;
  // Without SESSION and CONFIG markers in order, the whole output is read as config text.
  std::string_view configText = output;
  if (session != npos && config != npos && session < config) {
    // When the SETTINGS marker is missing or out of place, the session part runs on to CONFIG.
    const std::size_t sessionEnd = settings != npos && settings > session && settings < config ? settings : config;
    sessionText = output.substr(session + 13, sessionEnd - session - 13);
    configText = output.substr(config + 12);
  }
  std::string_view settingsText;
  if (settings != npos && config != npos && settings < config) {
    settingsText = output.substr(settings + 14, config - settings - 14);
  }
  sessionText = trimWhiteSpace(sessionText);
  settingsText = trimWhiteSpace(settingsText);
  configText = trimWhiteSpace(configText);

  const auto turn = settingsRow(sessionText, "turn_context");
  auto applied = settingsRow(settingsText, "event_msg");
  // "event_msg" is only the outer type, so the payload's own type has to confirm that the row is
  // about settings.
  if (applied && !jsonEqualsText(applied->payload, "type", "thread_settings_applied")) applied.reset();
  const SettingsRow* chosen = nullptr;
  if (turn && applied) {
    // The applied settings win only with a time strictly later than the turn's, or when the turn
    // has none. On equal times, or when the applied row has no time, the turn wins.
    const bool appliedLater = applied->at && (!turn->at || *applied->at > *turn->at);
    chosen = appliedLater ? &*applied : &*turn;
  } else if (turn) {
    chosen = &*turn;
  } else if (applied) {
    chosen = &*applied;
  }
  if (chosen) {
    meta.observedAt = chosen->at;
    const Json* nested = jsonMember(chosen->payload, "thread_settings");
    // Settings may sit under `thread_settings` or directly in the payload. The reference points
    // into `turn` or `applied`, which both live to the end of the function.
    const Json& values = nested && nested->is_object() ? *nested : chosen->payload;
    meta.sandboxPolicy = sandboxOf(values);
    meta.model = textOf(values, "model");
    // The presence of `effort` decides, not its value: an empty `effort` leaves the level none
    // even when `reasoning_effort` is set.
    meta.thinkingLevel = jsonMember(values, "effort") ? textOf(values, "effort") : textOf(values, "reasoning_effort");
    meta.approvalPolicy = textOf(values, "approval_policy");
  }
  // The config only fills gaps, and only when no turn row was read. With a turn row a missing
  // value stays none, even if the applied settings were chosen, so a default is not passed off as
  // what the turn ran with.
  if (!turn) {
    if (!meta.model) meta.model = tomlString(configText, "model");
    if (!meta.thinkingLevel) meta.thinkingLevel = tomlString(configText, "model_reasoning_effort");
    if (!meta.sandboxPolicy) meta.sandboxPolicy = tomlString(configText, "sandbox_mode");
    if (!meta.approvalPolicy) meta.approvalPolicy = tomlString(configText, "approval_policy");
  }
  // Read from the config in every case, as neither kind of row is asked for it.
  meta.searchEnabled = tomlBool(configText, "search");
  return meta;
}

}  // namespace vessa
