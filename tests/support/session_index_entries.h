#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "domain/discovery/session_index.h"

namespace vessa::test {

// A session whose transcript /t/<id>.jsonl of 100 bytes was last active at
// `activityMs` (UTC), as a host's catalog stores it.
inline SessionIndexEntry indexEntryAt(AgentKind agent, const std::string& id, std::int64_t activityMs,
                                      std::optional<PiFlavor> piFlavor = std::nullopt) {
  SessionIndexEntry made;
  made.ref.agent = agent;
  made.ref.piFlavor = piFlavor;
  made.ref.id = id;
  made.ref.filePath = "/t/" + id + ".jsonl";
  made.ref.activityAt = Instant::fromMillisecondsSinceEpoch(activityMs, true);
  made.mtimeMs = activityMs;
  made.size = 100;
  return made;
}

}  // namespace vessa::test
