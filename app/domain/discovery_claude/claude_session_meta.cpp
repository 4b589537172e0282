/*
 * Reads one host output cut up by section markers into a ClaudeSessionMeta, and builds and
 * recognises sub-agent transcript paths. parseClaudeSessionMeta slices the output first and then
 * reads each slice by itself, so bad JSON in one slice leaves the values of the others intact. The
 * process slice is a line of text rather than JSON, and its elapsed column goes on to
 * parseProcessElapsed. No state is kept between calls apart from the compiled regexes.
 */
#include "domain/discovery_claude/claude_session_meta.h"

#include <cmath>

#include "core/text/ascii_text.h"
#include "core/base/errors.h"
#include "core/text/json.h"
#include "core/text/regex.h"
#include "core/text/text_trim.h"
#include "domain/discovery/agent_session_discovery.h"
#include "domain/host_output/marker_output.h"

namespace vessa {
namespace {

// The slicing relies on the markers coming in this order, with the desktop application's JSON
// ahead of the first one.
constexpr std::string_view kSettings = "===SETTINGS===";
constexpr std::string_view kStart = "===START===";
constexpr std::string_view kProc = "===PROC===";

// Valid JSON that is not an object, such as a list, also gives none, so callers can look up keys
// without checking the type.
std::optional<Json> jsonObject(std::string_view text) {
  try {
    Json value = parseJson(text);
    if (value.is_object()) return value;
  } catch (const FormatError&) {
    // a missing or cut file gives none for its values
  }
  return std::nullopt;
}

// The pointer goes into `object`, which must outlive its use.
const Json* member(const Json& object, const char* key) {
  const auto found = object.find(key);
  return found == object.end() ? nullptr : &*found;
}

// The text from after `from` to `to` (or the end); empty when `from` is
// missing or the markers stand out of order.
std::string_view sectionBetween(std::string_view output, std::string_view from, std::string_view to) {
  const std::size_t start = output.find(from);
  if (start == std::string_view::npos) return {};
  const std::size_t begin = start + from.size();
  // The search for `to` covers the whole output, so a `to` that stands before `from` gives an end
  // below `begin`. The check below catches that before the subtraction can wrap around.
  std::size_t end = to.empty() ? std::string_view::npos : output.find(to);
  if (end == std::string_view::npos) end = output.size();
  if (end < begin) return {};
  return trimWhiteSpace(output.substr(begin, end - begin));
}

std::string_view firstLine(std::string_view text) { return text.substr(0, text.find('\n')); }

}  // namespace

std::optional<std::chrono::seconds> parseProcessElapsed(std::string_view etime) {
  const auto parts = splitText(etime, "-");
  if (parts.size() > 2) return std::nullopt;
  std::int64_t days = 0;
  if (parts.size() == 2) {
    const auto parsed = parseDecimalInt64(parts[0]);
    if (!parsed) return std::nullopt;
    days = *parsed;
  }
  const auto pieces = splitText(parts.back(), ":");
  if (pieces.size() != 2 && pieces.size() != 3) return std::nullopt;
  std::int64_t values[3] = {0, 0, 0};
  // Aligns the pieces to the right: "04:05" fills minutes and seconds and leaves hours 0, giving
  // 245 seconds. "2-03:04:05" gives 172800 + 10800 + 240 + 5 = 183845.
  const std::size_t offset = 3 - pieces.size();
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    const auto parsed = parseDecimalInt64(pieces[i]);
    if (!parsed) return std::nullopt;
    values[offset + i] = *parsed;
  }
  return std::chrono::seconds(days * 86400 + values[0] * 3600 + values[1] * 60 + values[2]);
}

ClaudeSessionMeta parseClaudeSessionMeta(std::string_view output) {
  ClaudeSessionMeta meta;
  const std::size_t settingsAt = output.find(kSettings);
  const std::string_view prefix =
      trimWhiteSpace(settingsAt == std::string_view::npos ? output : output.substr(0, settingsAt));
  const std::string_view settings = sectionBetween(output, kSettings, kStart);
  const std::string_view start = sectionBetween(output, kStart, kProc);
  const std::string_view proc = sectionBetween(output, kProc, {});

  if (!proc.empty()) {
    static const Regex withPid(R"(^\s*(\d+)\s+(\S+)\s+(.*)$)");
    static const Regex withoutPid(R"(^\s*(\S+)\s+(.*)$)");
    const std::string_view line = firstLine(proc);
    std::optional<std::string_view> elapsed;
    std::optional<std::string_view> command;
    // The form with a pid must be tried first, since the looser one would also match "123 04:05
    // claude" and take "123" as the elapsed time. A line starting with "04:05" fails here because
    // of its colon.
    if (const auto match = withPid.match(line)) {
      meta.procPid = parseDecimalInt64(*match->group(1));
      elapsed = match->group(2);
      command = match->group(3);
    } else if (const auto other = withoutPid.match(line)) {
      elapsed = other->group(1);
      command = other->group(2);
    }
    if (elapsed) meta.procElapsed = parseProcessElapsed(*elapsed);
    if (command) {
      // Accepts both "--effort high" and "--effort=high".
      static const Regex effort(R"(--effort[ =](\S+))");
      if (const auto match = effort.match(*command); match && !match->group(1)->empty()) {
        meta.procEffort = std::string(*match->group(1));
      }
    }
  }
  if (!start.empty()) {
    if (const auto json = jsonObject(firstLine(start))) {
      const Json* timestamp = member(*json, "timestamp");
      if (timestamp && timestamp->is_number()) {
        const double milliseconds = std::trunc(timestamp->get<double>());
        // Checked before the cast, because converting a NaN, an infinity or a double too large for
        // the integer type is undefined.
        if (std::isfinite(milliseconds) && std::fabs(milliseconds) <= 8.64e15) {
          meta.startedAt = Instant::fromMillisecondsSinceEpoch(static_cast<std::int64_t>(milliseconds));
        }
      }
    }
  }
  if (!prefix.empty()) {
    if (const auto json = jsonObject(prefix)) {
      meta.model = nonEmptyString(member(*json, "model"));
      meta.sessionEffort = nonEmptyString(member(*json, "effort"));
    }
  }
  if (!settings.empty()) {
    if (const auto json = jsonObject(settings)) meta.settingsEffort = nonEmptyString(member(*json, "effortLevel"));
  }
  return meta;
}

std::string claudeSubagentTranscriptPath(std::string_view parentPath, std::string_view subagentId) {
  std::string_view base = parentPath;
  // A path without the suffix is used whole as the folder name.
  if (base.ends_with(".jsonl")) base.remove_suffix(6);
  return std::string(base) + "/subagents/agent-" + std::string(subagentId) + ".jsonl";
}

bool isClaudeSubagentPath(std::string_view path) { return path.find("/subagents/agent-") != std::string_view::npos; }

}  // namespace vessa
