#pragma once

// Claude Code transcript lines written by tests into fake agent homes,
// stamped with UTC times given in epoch seconds.

#include <string>

#include "core/base/instant.h"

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

// The model `claude-x` calling the tool `name` with `input` (a JSON object).
inline std::string claudeToolUseLine(const std::string& toolUseId, const std::string& name, const std::string& input,
                                     long long seconds) {
  return R"({"type":"assistant","timestamp":")" + claudeTimestamp(seconds) +
         R"(","message":{"id":"m-)" + toolUseId + R"(","role":"assistant","model":"claude-x","content":[{"type":"tool_use",)"
         R"("id":")" + toolUseId + R"(","name":")" + name + R"(","input":)" + input + "}]}}\n";
}

// The tool's result; `toolUseResult`, a JSON object, is what the CLI adds
// about it (a sub-agent names itself there).
inline std::string claudeToolResultLine(const std::string& toolUseId, long long seconds,
                                        const std::string& toolUseResult = "{}") {
  return R"({"type":"user","timestamp":")" + claudeTimestamp(seconds) +
         R"(","message":{"role":"user","content":[{"type":"tool_result","tool_use_id":")" + toolUseId +
         R"(","content":"done","is_error":false}]},"toolUseResult":)" + toolUseResult + "}\n";
}

// The CLI's note that a turn of `seconds` ended at `end`; a sub-agent's turns
// are sidechain ones.
inline std::string claudeTurnDurationLine(long long end, int seconds, bool sidechain = false) {
  return R"({"type":"system","subtype":"turn_duration","isSidechain":)" + std::string(sidechain ? "true" : "false") +
         R"(,"timestamp":")" + claudeTimestamp(end) + R"(","durationMs":)" + std::to_string(seconds * 1000) + "}\n";
}

}  // namespace vessa::test
