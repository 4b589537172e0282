#pragma once

// Invariants every transcript parser fuzz target checks. A broken one
// aborts, so the fuzzer keeps the input.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "domain/chat/chat_models.h"

namespace vessa::transcript_fuzz {

inline void require(bool condition, const char* what, std::string_view input) {
  if (condition) return;
  std::fprintf(stderr, "invariant broken: %s (input of %zu bytes)\n", what, input.size());
  std::abort();
}

// Runs `action`; an exception other than `Allowed` breaks the invariant.
template <class Allowed, class Action>
void expectOnly(Action action, const char* what, std::string_view input) {
  try {
    action();
  } catch (const Allowed&) {
    // The documented failure.
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s\n", error.what());
    require(false, what, input);
  } catch (...) {
    require(false, what, input);
  }
}

inline bool sameBlocks(const ChatBlocks& a, const ChatBlocks& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](const ChatBlockPtr& x, const ChatBlockPtr& y) { return *x == *y; });
}

// A carry's remembered ids: bounded, each once, and the ones carried in
// (the newest) still at the end, whole.
inline void requireRecentIds(const std::vector<std::string>& ids, std::size_t limit,
                             const std::vector<std::string>* carriedIn, std::string_view text) {
  require(ids.size() <= limit, "carry holds a bounded number of ids", text);
  require(std::set<std::string>(ids.begin(), ids.end()).size() == ids.size(), "carry holds each id once", text);
  if (carriedIn == nullptr) return;
  require(ids.size() >= carriedIn->size() &&
              std::equal(carriedIn->begin(), carriedIn->end(), ids.end() - carriedIn->size()),
          "incoming carry ends the outgoing one", text);
}

// The whole-file entry point is the segment parse without a carry.
inline void requireWholeParseIsSegmentParse(const ChatSessionData& whole, const ChatSessionData& segment,
                                            std::string_view text) {
  require(sameBlocks(*whole.blocks, *segment.blocks), "whole parse equals carry-less segment parse", text);
  require(*whole.worktimeIntervals == *segment.worktimeIntervals, "same worktime either way", text);
  require(whole.sessionId == segment.sessionId, "same session id either way", text);
}

// For parsers that count the running tools themselves.
inline void requireRunningCountsOfTheBlocks(const ChatSessionData& data, std::string_view text) {
  const auto [background, subagents] = countRunningFooterTools(*data.blocks);
  require(data.runningBackgroundCount.value_or(0) == background && data.runningSubagentCount.value_or(0) == subagents,
          "running counts match the blocks", text);
}

}  // namespace vessa::transcript_fuzz
