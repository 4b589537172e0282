// Throws arbitrary text at the Codex rollout parser, as a host could hand it
// a damaged or half-written rollout. The parser must never throw or crash,
// and what it hands between segments must keep its promises.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "domain/chat/codex/codex_rollout_parser.h"
#include "transcript_fuzz_checks.h"

namespace {

using namespace vessa;
using namespace vessa::transcript_fuzz;

void checkCarry(const CodexParserCarry& carry, const std::optional<CodexParserCarry>& incoming, std::string_view text) {
  requireRecentIds(carry.recentRowIds, CodexParserCarry::kMaxRecentRowIds, incoming ? &incoming->recentRowIds : nullptr,
                   text);
}

void checkParse(std::string_view text) {
  const CodexSessionParseResult plain = parseCodexRolloutSegment(text, false);
  checkCarry(plain.carry, std::nullopt, text);
  require(!plain.data.truncatedHead, "truncatedHead copied", text);

  const ChatSessionData whole = parseCodexRollout(text, false);
  requireWholeParseIsSegmentParse(whole, plain.data, text);
  requireRunningCountsOfTheBlocks(plain.data, text);

  // A small carry made of the text's own first row ids, as if a newer
  // segment had taken those rows already.
  CodexParserCarry small;
  const auto& own = plain.carry.recentRowIds;
  small.recentRowIds.assign(own.begin(),
                            own.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(own.size(), 8)));
  const std::optional<CodexParserCarry> incoming = small;
  const CodexSessionParseResult older = parseCodexRolloutSegment(text, true, std::nullopt, incoming, "segment-0-");
  checkCarry(older.carry, incoming, text);
  require(older.data.truncatedHead, "truncatedHead copied", text);

  // Handed back its own carry, a parse takes no row again and its waiting
  // outputs still find no call.
  if (own.size() < CodexParserCarry::kMaxRecentRowIds) {
    const std::optional<CodexParserCarry> everything = plain.carry;
    const CodexSessionParseResult again = parseCodexRolloutSegment(text, true, std::nullopt, everything, "segment-0-");
    require(again.carry == plain.carry, "every row already taken", text);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  checkParse(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
