#pragma once

// Claude Code transcript lines written by tests into fake agent homes,
// stamped with UTC times given in epoch seconds.

#include <string>

#include "core/instant.h"

namespace vessa::test {

inline std::string claudeTimestamp(long long seconds) {
  return Instant::fromSecondsSinceEpoch(seconds, true).toIso8601();
}

inline std::string claudePromptLine(const std::string& text, long long seconds) {
  return R"({"type":"user","timestamp":")" + claudeTimestamp(seconds) +
         R"(","message":{"role":"user","content":")" + text + "\"}}\n";
}

// A final reply (stop reason end_turn) of the model `claude-x`.
inline std::string claudeReplyLine(const std::string& text, long long seconds) {
  return R"({"type":"assistant","timestamp":")" + claudeTimestamp(seconds) +
         R"(","message":{"id":"m","role":"assistant","model":"claude-x","stop_reason":"end_turn",)"
         R"("content":[{"type":"text","text":")" + text + "\"}]}}\n";
}

}  // namespace vessa::test
