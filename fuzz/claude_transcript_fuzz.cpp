// Throws arbitrary text at the Claude transcript parser, as a host could hand
// it a damaged or half-written file. The parser must never throw or crash,
// and what it hands between segments must keep its promises. Block ids are
// not checked for repeats: two entries without a uuid may name one tool-use id.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "domain/chat/claude_transcript_parser.h"

namespace {

using namespace vessa;

void require(bool condition, const char* what, std::string_view input) {
  if (condition) return;
  std::fprintf(stderr, "invariant broken: %s (input of %zu bytes)\n", what, input.size());
  std::abort();
}

bool sameBlocks(const ChatBlocks& a, const ChatBlocks& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](const ChatBlockPtr& x, const ChatBlockPtr& y) { return *x == *y; });
}

void checkCarry(const ClaudeParserCarry& carry, const std::optional<ClaudeParserCarry>& incoming,
                std::string_view text) {
  const auto& uuids = carry.recentUuids;
  require(uuids.size() <= ClaudeParserCarry::kMaxRecentUuids, "carry holds at most 512 uuids", text);
  require(std::set<std::string>(uuids.begin(), uuids.end()).size() == uuids.size(), "carry holds each uuid once",
          text);
  if (!incoming) return;
  // The carried uuids are the newest and stay at the end, whole.
  const auto& carried = incoming->recentUuids;
  require(uuids.size() >= carried.size() && std::equal(carried.begin(), carried.end(), uuids.end() - carried.size()),
          "incoming carry ends the outgoing one", text);
}

void checkParse(std::string_view text, bool includeSidechain) {
  const ClaudeSessionParseResult plain = parseClaudeTranscriptSegment(text, includeSidechain, false);
  checkCarry(plain.carry, std::nullopt, text);
  require(!plain.data.truncatedHead, "truncatedHead copied", text);

  // The whole-file entry point is the segment parse without a carry.
  const ChatSessionData whole = parseClaudeTranscript(text, false, includeSidechain);
  require(sameBlocks(*whole.blocks, *plain.data.blocks), "whole parse equals carry-less segment parse", text);
  require(*whole.worktimeIntervals == *plain.data.worktimeIntervals, "same worktime either way", text);
  require(whole.sessionId == plain.data.sessionId, "same session id either way", text);

  const auto [background, subagents] = countRunningFooterTools(*plain.data.blocks);
  require(plain.data.runningBackgroundCount.value_or(0) == background &&
              plain.data.runningSubagentCount.value_or(0) == subagents,
          "running counts match the blocks", text);

  // A small carry made of the text's own first uuids, as if a newer segment
  // had read those entries already.
  ClaudeParserCarry small;
  const auto& own = plain.carry.recentUuids;
  small.recentUuids.assign(own.begin(), own.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(own.size(), 8)));
  const std::optional<ClaudeParserCarry> incoming = small;
  const ClaudeSessionParseResult older = parseClaudeTranscriptSegment(text, includeSidechain, true, incoming);
  checkCarry(older.carry, incoming, text);
  require(older.data.truncatedHead, "truncatedHead copied", text);

  // Handed back its own uuids, a parse finds nothing new to remember.
  if (own.size() < ClaudeParserCarry::kMaxRecentUuids) {
    const std::optional<ClaudeParserCarry> everything = plain.carry;
    const ClaudeSessionParseResult again = parseClaudeTranscriptSegment(text, includeSidechain, true, everything);
    require(again.carry == plain.carry, "every entry already seen", text);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  checkParse(text, false);
  checkParse(text, true);
  return 0;
}
