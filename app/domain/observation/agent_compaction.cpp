/*
 * Reads signs of context compaction from terminal text and a host probe, and decides whether a
 * compaction is running. A probe section splits into the host's clock and an optional marker; the
 * marker, checked against that clock, becomes an observation, which is then weighed against the
 * chat blocks. Without an observation, a recently sent compact prompt can stand in for it. The
 * remaining functions give the context warning and an estimated progress.
 */
#include "domain/observation/agent_compaction.h"

#include <charconv>
#include <cmath>
#include <vector>

#include "core/text/regex.h"
#include "core/text/text_trim.h"
#include "domain/host_output/marker_output.h"

namespace vessa {
namespace {

// Far enough for any real clock, small enough that seconds fit in microseconds.
constexpr std::int64_t kMaxEpochSeconds = 8'640'000'000'000;

std::optional<std::int64_t> epochSeconds(std::string_view text) {
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must be digits: trailing characters, empty text and overflow are refused. The
  // upper limit keeps the later conversion within 64 bits, as 8.64e12 seconds are 8.64e18
  // microseconds.
  if (error != std::errc() || end != text.data() + text.size() || value < 0 || value > kMaxEpochSeconds) {
    return std::nullopt;
  }
  return value;
}

std::optional<int> percentIn(const Regex& pattern, std::string_view line) {
  const auto found = pattern.match(line);
  if (!found) return std::nullopt;
  // The patterns capture one to three digits, so stoi cannot fail or overflow; values such as 250
  // are refused below.
  const int value = std::stoi(std::string(*found->group(1)));
  if (value > 100) return std::nullopt;
  return value;
}

// Blocks that say nothing about whether the agent went on after a compaction, so the search looks
// past them.
bool passedOverByCompaction(const ChatBlock& block) {
  if (block.is<TurnBoundaryBlock>()) return true;
  if (const auto* divider = block.as<DividerBlock>()) return divider->kind == DividerKind::dateChange;
  if (const auto* notice = block.as<NoticeBlock>()) return notice->kind == NoticeKind::info;
  return false;
}

}  // namespace

std::optional<ContextPressure> parseContextPressure(std::string_view paneText) {
  static const Regex contextLow("Context low\\s*\\((\\d{1,3})%\\s*remaining\\)");
  static const Regex untilCompact("(\\d{1,3})%\\s*until auto-compact");
  std::vector<std::string_view> lines;
  for (const std::string_view line : splitText(paneText, "\n")) {
    const std::string_view trimmed = trimTrailingWhiteSpace(line);
    if (!trimWhiteSpace(trimmed).empty()) lines.push_back(trimmed);
  }
  // Blank lines are already gone, so this keeps the last 20 lines with text, and older output
  // further up cannot raise a warning.
  if (lines.size() > 20) lines.erase(lines.begin(), lines.end() - 20);
  // From the bottom up, so the newest reading wins; "Context low (5% remaining)" gives low with 5.
  for (auto line = lines.rbegin(); line != lines.rend(); ++line) {
    if (const auto low = percentIn(contextLow, *line)) return ContextPressure{true, *low};
    if (const auto until = percentIn(untilCompact, *line)) return ContextPressure{false, *until};
  }
  return std::nullopt;
}

std::string contextPressureLabel(const ContextPressure& pressure) {
  const std::string text = std::to_string(pressure.remainingPercent) + "% until auto-compact";
  return pressure.low ? "context low · " + text : text;
}

std::optional<CompactionProbeReading> parseCompactionProbe(std::string_view section) {
  const std::vector<std::string_view> parts = splitText(section, "__VESSA_COMPACTION_CLOCK__");
  // The clock separator must occur exactly once; a cut-off or doubled section gives no reading.
  if (parts.size() != 2) return std::nullopt;
  const auto seconds = epochSeconds(trimWhiteSpace(parts[1]));
  if (!seconds) return std::nullopt;
  CompactionProbeReading reading{Instant::fromSecondsSinceEpoch(*seconds, true), std::nullopt};
  // An empty marker part is still a valid reading: the clock is known and no marker was present.
  if (const std::string_view marker = trimWhiteSpace(parts[0]); !marker.empty()) reading.marker = std::string(marker);
  return reading;
}

std::optional<CompactionObservation> parseCompactionMarker(std::string_view marker, Instant hostNow,
                                                           Instant localNow) {
  static const Regex shape("^(\\S+) ([0-9]+)$");
  const auto found = shape.match(trimWhiteSpace(marker));
  if (!found) return std::nullopt;
  const auto seconds = epochSeconds(*found->group(2));
  if (!seconds) return std::nullopt;
  const Instant started = Instant::fromSecondsSinceEpoch(*seconds, true);
  // The age is taken on the host's clock alone, then subtracted from local time, so a difference
  // between the two clocks cancels out. Started at 940 with the host at 1000 gives 60 seconds, and
  // a local 5000 becomes 4940.
  const auto age = hostNow - started;
  // Up to a minute in the future is tolerated; a marker older than ten minutes is treated as left
  // over.
  if (age < -std::chrono::seconds(60) || age > std::chrono::seconds(600)) return std::nullopt;
  return CompactionObservation{started, localNow - age,
                               *found->group(1) == "manual" ? CompactionTrigger::manual : CompactionTrigger::automatic};
}

std::optional<CompactionInProgress> resolveCompaction(const ChatBlocks& blocks,
                                                      const std::optional<CompactionObservation>& observation,
                                                      Instant now,
                                                      const std::optional<Instant>& pendingCompactPromptAt) {
  if (observation) {
    const CompactionInProgress running{observation->startedAt, observation->trigger};
    // Newest first: a completed compact command, or the first dated block that counts, settles the
    // answer.
    for (auto it = blocks.rbegin(); it != blocks.rend(); ++it) {
      const ChatBlock& block = **it;
      if (passedOverByCompaction(block)) continue;
      if (const auto* user = block.as<UserTextBlock>(); user && user->commandCompleted && isCompactCommand(*user)) {
        return std::nullopt;
      }
      if (!block.createdAt) continue;
      // Block times are compared with the host's start time, not the local one. Anything more than
      // a second later shows that the chat has moved on.
      if (*block.createdAt - observation->hostStartedAt > std::chrono::seconds(1)) return std::nullopt;
      return running;
    }
    return running;
  }
  // The prompt stands in for at most ten seconds; after that only an observation can report a
  // compaction.
  if (!pendingCompactPromptAt || now - *pendingCompactPromptAt > std::chrono::seconds(10)) return std::nullopt;
  for (const ChatBlockPtr& block : blocks) {
    // A user message dated after the prompt ends the assumption.
    if (block->is<UserTextBlock>() && block->createdAt && *block->createdAt > *pendingCompactPromptAt) {
      return std::nullopt;
    }
  }
  return CompactionInProgress{*pendingCompactPromptAt, CompactionTrigger::manual};
}

// An estimate from time alone that rises quickly and then flattens: 0 at the start, 39 after 45
// seconds, 63 after 90. The cap of 95 keeps it from looking finished, and negative times count as
// 0.
int compactionProgressPercent(ChatDuration elapsed) {
  const auto milliseconds = std::max<std::int64_t>(
      0, std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
  const double seconds = static_cast<double>(milliseconds) / 1000.0;
  const auto percent = static_cast<int>(std::lround(100.0 * (1.0 - std::exp(-seconds / 90.0))));
  return std::min(percent, 95);
}

}  // namespace vessa
