#pragma once

// Which tool call of a Claude session started which sub-agent, read from the
// sub-agent meta files beside the transcript on the host.

#include <cstddef>
#include <string>

#include "core/text/hashing.h"
#include "core/providers/providers.h"
#include "core/async/stream.h"
#include "domain/observation/subagent_meta.h"

namespace vessa {

struct TranscriptKey {
  std::string filePath;
  std::string hostId;
  bool operator==(const TranscriptKey&) const = default;
  std::size_t hash() const { return hashValues(filePath, hostId); }
};

inline constexpr auto kSubagentMetaPollInterval = std::chrono::seconds(5);

// Starts empty, then polls every 5 s while the application is visible and
// emits only what differs from the last value; a failed round is tried again
// at the next one, never reported.
Stream<SubagentMeta> buildSubagentAgentIds(Ref ref, const TranscriptKey& key);
extern const ProviderFamily<StreamProvider<SubagentMeta>, TranscriptKey> subagentAgentIdsProvider;

}  // namespace vessa
