#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "domain/worktime/worktime_interval.h"

namespace vessa {

// What is known of one sub-agent transcript, so that a later pass starts
// where this one stopped.
struct WorktimeLedgerEntry {
  // Bytes already turned into intervals; always ends at a line end.
  std::int64_t processedLength = 0;
  // Finished and read to the end: never read again.
  bool sealed = false;
  std::vector<WorktimeInterval> intervals;
  bool operator==(const WorktimeLedgerEntry&) const = default;
};

struct WorktimeLedger {
  static constexpr int kVersion = 1;
  int version = kVersion;
  // Keyed by sub-agent id, in insertion order; a replaced id keeps its place.
  std::vector<std::pair<std::string, WorktimeLedgerEntry>> sources;

  const WorktimeLedgerEntry* find(std::string_view id) const;
  void put(std::string id, WorktimeLedgerEntry entry);
  bool operator==(const WorktimeLedger&) const = default;
};

std::string encodeWorktimeLedger(const WorktimeLedger& ledger);

// None unless every part of the text is valid: one bad member or interval
// discards the whole ledger, which is then rebuilt from the transcripts.
std::optional<WorktimeLedger> decodeWorktimeLedger(std::string_view text);

}  // namespace vessa
