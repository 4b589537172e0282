// Throws arbitrary text at the Claude transcript parser, as a host could hand
// it a damaged or half-written file. The parser must never throw or crash,
// and what it hands between segments must keep its promises. Block ids are
// not checked for repeats: two entries without a uuid may name one tool-use id.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "domain/chat/claude/claude_transcript_parser.h"
#include "transcript_fuzz_checks.h"

namespace {

using namespace vessa;
using namespace vessa::transcript_fuzz;

void checkCarry(const ClaudeParserCarry& carry, const std::optional<ClaudeParserCarry>& incoming,
                std::string_view text) {
  requireRecentIds(carry.recentUuids, ClaudeParserCarry::kMaxRecentUuids, incoming ? &incoming->recentUuids : nullptr,
                   text);
}

void checkParse(std::string_view text, bool includeSidechain) {
  const ClaudeSessionParseResult plain = parseClaudeTranscriptSegment(text, includeSidechain, false);
  checkCarry(plain.carry, std::nullopt, text);
  require(!plain.data.truncatedHead, "truncatedHead copied", text);

  const ChatSessionData whole = parseClaudeTranscript(text, false, includeSidechain);
  requireWholeParseIsSegmentParse(whole, plain.data, text);
  requireRunningCountsOfTheBlocks(plain.data, text);

  // A small carry made of the text's own first uuids, as if a newer segment
  // had read those entries already.
  ClaudeParserCarry small;
  const auto& own = plain.carry.recentUuids;
  small.recentUuids.assign(own.begin(),
                           own.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(own.size(), 8)));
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
