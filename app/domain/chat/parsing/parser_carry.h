#pragma once

// What one segment's parse hands to the parse of the adjacent older segment.
// Transcripts are parsed newest segment first.

#include <algorithm>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "domain/chat/chat_models.h"

namespace vessa {

struct ChatParserCarry {
  virtual ~ChatParserCarry() = default;
};

// The ids a segment's parse passes on: the ids it met first, then the ids it
// was handed, of which only the last `limit` remain.
// What a segment's parse passes on of things met nearest the cut: its own,
// then the ones it was handed, of which only the first `limit` remain.
template <class T>
std::vector<T> nearestFirstForCarry(const std::vector<T>& own, const std::vector<T>& carried, std::size_t limit) {
  std::vector<T> kept(own.begin(), own.begin() + static_cast<std::ptrdiff_t>(std::min(own.size(), limit)));
  for (std::size_t i = 0; i < carried.size() && kept.size() < limit; ++i) kept.push_back(carried[i]);
  return kept;
}

std::vector<std::string> recentIdsForCarry(const std::vector<std::string_view>& fresh,
                                           const std::vector<std::string>& carried, std::size_t limit);

struct ClaudeParserCarry final : ChatParserCarry {
  // At most kMaxRecentUuids entry uuids, newest segment's last; order matters.
  std::vector<std::string> recentUuids;
  // Tool results the newer segments held without their call: tool-use id
  // and the status the result gives, nearest the cut first.
  std::vector<std::pair<std::string, ToolStatus>> completedToolCalls;
  // Texts of the prompts the newer segments show, nearest the cut first: a
  // queued copy of one in this segment was delivered there.
  std::vector<std::string> laterPromptTexts;
  // The newer segments show blocks, so no queued prompt here is the last.
  bool laterBlocks = false;
  // What the newer segments did to a turn this one leaves open: its last
  // activity there, and whether they end it (by a prompt or interrupt, or
  // by a duration entry that measures it).
  std::optional<Instant> laterTurnActivity;
  bool laterTurnEnd = false;
  bool laterTurnMeasured = false;

  static constexpr std::size_t kMaxRecentUuids = 512;
  static constexpr std::size_t kMaxCompletedToolCalls = 512;
  static constexpr std::size_t kMaxLaterPromptTexts = 64;

  bool operator==(const ClaudeParserCarry& other) const {
    return recentUuids == other.recentUuids && completedToolCalls == other.completedToolCalls &&
           laterPromptTexts == other.laterPromptTexts && laterBlocks == other.laterBlocks &&
           laterTurnActivity == other.laterTurnActivity && laterTurnEnd == other.laterTurnEnd &&
           laterTurnMeasured == other.laterTurnMeasured;
  }
};

struct CodexParserCarry final : ChatParserCarry {
  // Tool outputs whose call the segment did not hold: call id -> output
  // text, in the order they were first met.
  std::vector<std::pair<std::string, std::string>> pendingOutputs;
  // At most kMaxRecentRowIds stable row ids; order matters.
  std::vector<std::string> recentRowIds;

  static constexpr std::size_t kMaxRecentRowIds = 512;

  // Maps compare as maps: same keys with equal values, in any order.
  bool operator==(const CodexParserCarry& other) const;
  // Agrees with ==: the outputs' order does not count, the row ids' does.
  std::size_t hash() const;
};

struct PiParserCarry final : ChatParserCarry {
  // Where the branch walk goes on in the older segment; none once it
  // reached the branch's root.
  std::optional<std::string> parentId;
  std::optional<std::string> configRoot;

  // Spelled out: a defaulted one would need the base to compare too.
  bool operator==(const PiParserCarry& other) const {
    return parentId == other.parentId && configRoot == other.configRoot;
  }
};

struct AntigravityParserCarry final : ChatParserCarry {
  // Output of a tool step that opened the newer segment; its call is the
  // last one of the older segment.
  std::optional<std::string> pendingToolOutput;

  bool operator==(const AntigravityParserCarry& other) const {
    return pendingToolOutput == other.pendingToolOutput;
  }
};

}  // namespace vessa

template <>
struct std::hash<vessa::CodexParserCarry> {
  std::size_t operator()(const vessa::CodexParserCarry& carry) const noexcept { return carry.hash(); }
};
