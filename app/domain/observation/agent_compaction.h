#pragma once

#include <string>
#include <string_view>

#include "core/base/instant.h"
#include "domain/chat/chat_compaction.h"
#include "domain/chat/chat_models.h"

namespace vessa {

enum class CompactionTrigger { automatic, manual };

// When a compaction started, on the host's clock (UTC) and the same moment on
// this device's clock.
struct CompactionObservation {
  Instant hostStartedAt;
  Instant startedAt;
  CompactionTrigger trigger = CompactionTrigger::automatic;

  bool operator==(const CompactionObservation&) const = default;
};

struct CompactionInProgress {
  Instant startedAt;
  CompactionTrigger trigger = CompactionTrigger::automatic;

  bool operator==(const CompactionInProgress&) const = default;
};

struct ContextPressure {
  // The agent itself warns that context is low.
  bool low = false;
  // Context left before automatic compaction, 0 to 100.
  int remainingPercent = 0;

  bool operator==(const ContextPressure&) const = default;
};

struct CompactionProbeReading {
  Instant hostNow;
  // The session's @vessa_compact value, trimmed.
  std::optional<std::string> marker;

  bool operator==(const CompactionProbeReading&) const = default;
};

std::optional<ContextPressure> parseContextPressure(std::string_view paneText);
std::string contextPressureLabel(const ContextPressure& pressure);

// The probe section after "__VESSA_COMPACTION__": the option value, the clock
// marker line and the host's epoch seconds.
std::optional<CompactionProbeReading> parseCompactionProbe(std::string_view section);
// A marker is "<trigger> <epoch seconds>"; one dated more than a minute ahead
// of the host clock or ten minutes behind it is stale.
std::optional<CompactionObservation> parseCompactionMarker(std::string_view marker, Instant hostNow, Instant localNow);

// Whether a compaction is still running: an observed one until the chat
// moves on past its start or the compact command completes; else a "/compact"
// prompt sent in the last 10 seconds with nothing after it.
std::optional<CompactionInProgress> resolveCompaction(const ChatBlocks& blocks,
                                                      const std::optional<CompactionObservation>& observation,
                                                      Instant now,
                                                      const std::optional<Instant>& pendingCompactPromptAt);

// An estimate that passes 50 % after about a minute and never reaches 100.
int compactionProgressPercent(ChatDuration elapsed);

}  // namespace vessa
