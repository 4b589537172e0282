/*
 * Builds two host scripts and parses their output: one prints a line per plugin job file, from
 * which an index by thread, task, sub-agent and parent session is made, the other looks up a
 * single task id. The lookup falls back from the job file to the job's log, and then to rollouts
 * whose clock lies close to the one in the task id. Both scripts end with a marker, and without it
 * the parsers give none, so a broken run is not mistaken for an empty result. A lookup can then be
 * turned into a status text.
 */
#include "domain/discovery_codex/codex_spawn_index.h"

#include "core/text/ascii_text.h"
#include "core/base/errors.h"
#include "core/text/json.h"
#include "core/text/regex.h"
#include "core/io/shell_quote.h"
#include "core/text/text_trim.h"
#include "core/text/utf16.h"
#include "domain/agent_cli/agent_path_prefix.h"
#include "domain/host_output/marker_output.h"

namespace vessa {
namespace {

constexpr std::string_view kJobMarker = "###SPAWNJOB:";
constexpr std::string_view kIndexOkMarker = "###SPAWNIDX_OK";
// This is also the beginning of the end marker below, so a search for it must include the line
// break that follows.
constexpr std::string_view kTaskJobMarker = "###CODEXTASK_JOB";
constexpr std::string_view kTaskJobEndMarker = "###CODEXTASK_JOB_END";
constexpr std::string_view kTaskRolloutMarker = "###CODEXTASK_ROLLOUT:";
constexpr std::string_view kTaskOkMarker = "###CODEXTASK_OK";

// Double-quoted so that $HOME expands on the host.
constexpr std::string_view kStateDirectory = "\"$HOME/.claude/plugins/data/codex-openai-codex/state\"";

// One line per job file. The first line holding a key gives its value, up
// to the next double quote: an escaped quote cuts it, which the lookup,
// decoding the whole file, does not suffer from.
constexpr std::string_view kIndexAwk = R"AWK(
function flush(   clean) {
  if (file == "") return
  clean = values["summary"]
  gsub(/[\001-\037]/, "", clean)
  gsub(/\|/, " ", clean)
  printf "%s%s|%s|%s|%s|%s|%s\n", marker, jobDir, task, values["threadId"], values["sessionId"], values["status"], substr(clean, 1, 160)
}
BEGIN { split("threadId sessionId status summary", keys, " ") }
FNR == 1 {
  flush()
  file = FILENAME
  count = split(file, parts, "/")
  jobDir = count > 2 ? parts[count - 2] : ""
  task = parts[count]
  sub(/\.json$/, "", task)
  split("", found)
  split("", values)
}
{
  for (k = 1; k <= 4; k++) {
    key = keys[k]
    if (!(key in found) && match($0, "\"" key "\"[ \t]*:[ \t]*\"")) {
      found[key] = 1
      rest = substr($0, RSTART + RLENGTH)
      end = index(rest, "\"")
      values[key] = end ? substr(rest, 1, end - 1) : rest
    }
  }
}
END { flush() }
)AWK";

// The Codex session of a task from the rollouts of the task's day: the
// session whose start (its id) or, for sessions Claude Code started, one of
// whose turns began the soonest after the task's clock, within a minute.
constexpr std::string_view kRolloutAwk = R"AWK(
function base36(text,   i, digit, result) {
  text = tolower(text)
  result = 0
  for (i = 1; i <= length(text); i++) {
    digit = index("0123456789abcdefghijklmnopqrstuvwxyz", substr(text, i, 1))
    if (!digit) return -1
    result = result * 36 + digit - 1
  }
  return length(text) ? result : -1
}
function value(line, key,   rest, end) {
  if (!match(line, "\"" key "\"[ \t]*:[ \t]*\"")) return ""
  rest = substr(line, RSTART + RLENGTH)
  end = index(rest, "\"")
  return end ? substr(rest, 1, end - 1) : rest
}
function idClock(id,   hex, i, digit, result) {
  hex = tolower(id)
  gsub(/-/, "", hex)
  if (length(hex) < 12) return -1
  result = 0
  for (i = 1; i <= 12; i++) {
    digit = index("0123456789abcdef", substr(hex, i, 1))
    if (!digit) return -1
    result = result * 16 + digit - 1
  }
  return result
}
function offer(id,   clock, distance) {
  clock = idClock(id)
  if (clock < 0 || target < 0) return
  distance = clock - target
  if (distance < 0 || distance > 60000 || distance >= best) return
  best = distance
  bestSession = session
}
BEGIN {
  split(task, parts, "-")
  target = base36(parts[2])
  best = 60001
}
FNR == 1 { session = ""; byClaude = 0 }
/"type"[ \t]*:[ \t]*"session_meta"/ {
  session = value($0, "id")
  byClaude = value($0, "originator") == "Claude Code"
  if (byClaude) offer(session)
}
byClaude && /"type"[ \t]*:[ \t]*"turn_context"/ { offer(value($0, "turn_id")) }
END { if (best < 60001) printf "%d|%s\n", best, bestSession }
)AWK";

// Milliseconds since the epoch in base 36, rounded to whole seconds; prints
// nothing for a character outside the digits.
constexpr std::string_view kTaskSecondsAwk = R"AWK(
{
  text = tolower($0)
  if (text == "") exit
  result = 0
  for (i = 1; i <= length(text); i++) {
    digit = index("0123456789abcdefghijklmnopqrstuvwxyz", substr(text, i, 1))
    if (!digit) exit
    result = result * 36 + digit - 1
  }
  printf "%.0f\n", result / 1000
}
)AWK";

// "task-" and lower-case letters or digits, then "-" groups of them.
const Regex& taskIdPattern() {
  // Anchored at both ends and with at least two groups after "task": task-abc-x1 passes, while
  // task-abc, Task-abc-x1 and text around an id do not.
  static const Regex pattern("^task-[a-z0-9]+(?:-[a-z0-9]+)+$");
  return pattern;
}

const Regex& agentJobDirectoryPattern() {
  // The first group is greedy, so just the last hexadecimal part is cut off: agent-x-12-ab gives
  // x-12.
  static const Regex pattern("^agent-(.+)-[0-9a-fA-F]+$");
  return pattern;
}

std::optional<std::string> nonEmpty(std::string_view text) {
  if (text.empty()) return std::nullopt;
  return std::string(text);
}

// A member as trimmed text; absent, null or empty gives none.
std::optional<std::string> memberText(const Json& object, const char* key) {
  const auto found = object.find(key);
  if (found == object.end() || found->is_null()) return std::nullopt;
  // A value that is not a string is kept as its JSON text, so a status of 3 becomes "3".
  const std::string text = found->is_string() ? found->get<std::string>() : toJsonText(*found);
  return nonEmpty(trimWhiteSpace(text));
}

}  // namespace

bool isCodexTaskId(std::string_view text) { return taskIdPattern().test(text); }

std::string codexSpawnIndexCommand() {
  // find may pass many files to one awk run, which is why the script flushes a job whenever a new
  // file begins and once more at the end. The marker is printed whatever find returns, so a host
  // without the state directory gives an empty index rather than none.
  return agentPathPrefix() + "LC_ALL=C find " + std::string(kStateDirectory) +
         " -type f -path '*/jobs/*.json' -exec awk -v " + shellQuote("marker=" + std::string(kJobMarker)) + " " +
         shellQuote(kIndexAwk) + " {} + 2>/dev/null; " + printMarkerLine(kIndexOkMarker);
}

// The line ###SPAWNJOB:agent-a1-9f|task-x-y|t1|s1|running|Fix records thread t1, maps task-x-y to
// t1, adds t1 to sub-agent a1 and files the job under session s1. A job without a thread id is
// left out entirely. When a task id repeats, the later line wins.
std::optional<CodexSpawnIndex> parseCodexSpawnIndex(std::string_view output) {
  if (output.find(kIndexOkMarker) == std::string_view::npos) return std::nullopt;
  CodexSpawnIndex index;
  for (const std::string_view rawLine : splitText(output, "\n")) {
    const std::string_view line = trimWhiteSpace(rawLine);
    if (!line.starts_with(kJobMarker)) continue;
    const auto fields = splitText(line.substr(kJobMarker.size()), "|");
    // The awk script replaces separators in the summary, so its lines have six fields. Three
    // fields are accepted too and fill the id maps without adding a job.
    if (fields.size() != 3 && fields.size() != 6) continue;
    const auto field = [&](std::size_t i) { return std::string(trimWhiteSpace(fields[i])); };
    const std::string jobDirectory = field(0);
    const std::string taskId = field(1);
    const std::string threadId = field(2);
    if (threadId.empty()) continue;
    index.threadIds.insert(threadId);
    if (!taskId.empty()) index.threadByTaskId[taskId] = threadId;
    if (const auto match = agentJobDirectoryPattern().match(jobDirectory)) {
      index.threadsByAgentId[std::string(*match->group(1))].push_back(threadId);
    }
    if (fields.size() == 6 && !field(3).empty()) {
      index.jobsBySessionId[field(3)].push_back(
          CodexSpawnJob{.taskId = taskId, .threadId = threadId, .sessionId = field(3), .status = field(4),
                        .summary = field(5)});
    }
  }
  return index;
}

std::optional<std::string> codexTaskLookupCommand(std::string_view taskId) {
  if (!isCodexTaskId(taskId)) return std::nullopt;
  // The id is checked above and quoted anyway: it came from agent output.
  const std::string task = shellQuote(taskId);
  // On macOS date -r takes seconds; GNU date expects a file name there, so the second form with -d
  // takes over when the first fails.
  const std::string dayOf =
      "{ date -r \"$1\" +%Y/%m/%d 2>/dev/null || date -d \"@$1\" +%Y/%m/%d 2>/dev/null; }";
  // For task-abc-x1 the clock is abc, which is 13368 in base 36: milliseconds, rounded to 13
  // seconds to find the day folder. The day 60 seconds later is searched too, because a session
  // may start just after midnight. The rollout awk prints distance|session for each folder it
  // reads, sort takes the smallest distance over the homes, and the distance is then stripped. A
  // thread id from the log skips this search and has no distance in front.
  return agentPathPrefix() + "state=" + std::string(kStateDirectory) + "; task=" + task +
         "; job_file=$(LC_ALL=C find \"$state\" -type f -path \"*/jobs/$task.json\" -print -quit 2>/dev/null); "
         "if [ -n \"$job_file\" ]; then " +
         printMarkerLine(kTaskJobMarker) + "; cat \"$job_file\"; printf '\\n'; " +
         printMarkerLine(kTaskJobEndMarker) +
         "; else "
         "thread=$(LC_ALL=C find \"$state\" -type f -path \"*/jobs/$task.log\" -exec sed -n "
         "'s/.*Thread ready (\\([0-9a-fA-F-]*\\)).*/\\1/p' {} + 2>/dev/null | head -n 1); "
         "if [ -z \"$thread\" ]; then "
         "vessa_day() " + dayOf + "; "
         "clock=${task#task-}; clock=${clock%%-*}; "
         "task_seconds=$(printf '%s\\n' \"$clock\" | awk " + shellQuote(kTaskSecondsAwk) + "); "
         "task_day=; next_day=; "
         "if [ -n \"$task_seconds\" ]; then task_day=$(vessa_day \"$task_seconds\"); "
         "next_day=$(vessa_day \"$((task_seconds + 60))\"); fi; "
         "thread=$(for home in \"$HOME/.codex\" \"${CODEX_HOME:-}\" "
         "\"$HOME/Library/Application Support/skerra/codex-runtime-home/home\"; do "
         "[ -n \"$home\" ] && [ -d \"$home/sessions\" ] || continue; "
         "for day in \"$task_day\" \"$next_day\"; do "
         "[ -n \"$day\" ] && [ -d \"$home/sessions/$day\" ] || continue; "
         "LC_ALL=C awk -v task=\"$task\" " + shellQuote(kRolloutAwk) +
         " \"$home/sessions/$day\"/rollout-*.jsonl 2>/dev/null; "
         "done; done | LC_ALL=C sort -n | head -n 1); thread=${thread#*|}; fi; "
         "if [ -n \"$thread\" ]; then printf '" + std::string(kTaskRolloutMarker) +
         "%s\\n' \"$thread\"; fi; fi; " + printMarkerLine(kTaskOkMarker);
}

std::optional<CodexTaskLookup> parseCodexTaskLookup(std::string_view output) {
  if (output.find(kTaskOkMarker) == std::string_view::npos) return std::nullopt;
  // With the line break included, the end marker cannot be taken for the start. The script prints
  // a line break after the job file, so the search for the end works even when the file lacks a
  // final one.
  const std::string jobStart = std::string(kTaskJobMarker) + "\n";
  if (const auto start = output.find(jobStart); start != std::string_view::npos) {
    const std::string_view rest = output.substr(start + jobStart.size());
    const auto end = rest.find("\n" + std::string(kTaskJobEndMarker));
    if (end == std::string_view::npos) return std::nullopt;
    Json job;
    try {
      // An empty or half-written job file fails to parse and gives none, like an output that was
      // cut short.
      job = parseJson(rest.substr(0, end));
    } catch (const FormatError&) {
      return std::nullopt;
    }
    if (!job.is_object()) return std::nullopt;
    return CodexTaskLookup{.threadId = memberText(job, "threadId"), .jobFound = true,
                           .status = memberText(job, "status"), .phase = memberText(job, "phase"),
                           .errorMessage = memberText(job, "errorMessage")};
  }
  for (const std::string_view rawLine : splitText(output, "\n")) {
    const std::string_view line = trimWhiteSpace(rawLine);
    if (!line.starts_with(kTaskRolloutMarker)) continue;
    return CodexTaskLookup{.threadId = nonEmpty(trimWhiteSpace(line.substr(kTaskRolloutMarker.size())))};
  }
  // The script finished but found neither a job nor a session, which differs from none: the lookup
  // is there, with its fields unset.
  return CodexTaskLookup{};
}

std::string codexTaskStatusMessage(const CodexTaskLookup& lookup) {
  // value_or gives a temporary: keep the texts the views point into.
  const std::string statusText = lookup.status.value_or("");
  const std::string phaseText = lookup.phase.value_or("");
  const std::string_view status = trimWhiteSpace(statusText);
  const std::string_view phase = trimWhiteSpace(phaseText);
  // The status wins and the phase fills in when it is empty. Lower case serves the comparisons,
  // while the final message keeps the original spelling.
  const std::string_view state = status.empty() ? phase : status;
  const std::string stateLower = lowerCaseAscii(state);
  const std::string phaseLower = lowerCaseAscii(phase);
  if (stateLower == "failed" || phaseLower == "failed") {
    std::string message = collapseWhiteSpace(lookup.errorMessage.value_or(""));
    if (message.empty()) return "Task failed";
    // 157 units and three dots make 160 again.
    if (utf16Length(message) > 160) message = std::string(utf16Truncate(message, 157)) + "...";
    return "Task failed: " + message;
  }
  const auto starting = [](std::string_view value) { return value == "queued" || value == "starting"; };
  // Either value is enough: a status of running with a phase of starting still reads as starting.
  if (starting(stateLower) || starting(phaseLower)) return "Task is starting, try again shortly";
  if (state.empty()) return "Task status unavailable";
  return "Task status: " + std::string(state);
}

}  // namespace vessa
