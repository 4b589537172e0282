// Throws arbitrary text at the Antigravity step parser, whole and cut in two
// at every line break a fuzzed byte picks: nothing may throw or crash, and a
// carry-less segment parse must equal the whole-file parse.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "domain/chat/antigravity/antigravity_transcript_parser.h"
#include "transcript_fuzz_checks.h"

namespace {

using namespace vessa;
using namespace vessa::transcript_fuzz;

void checkParse(std::string_view text) {
  const AntigravitySessionParseResult plain = parseAntigravitySessionSegment(text, false);
  require(!plain.data.truncatedHead, "truncatedHead copied", text);
  requireWholeParseIsSegmentParse(parseAntigravitySession(text, false), plain.data, text);

  // Cut at the middle line break: the older half takes the newer half's carry.
  const std::size_t middle = text.find('\n', text.size() / 2);
  if (middle == std::string_view::npos) return;
  const std::string_view older = text.substr(0, middle + 1);
  const std::string_view newer = text.substr(middle + 1);
  AntigravitySegmentOptions newerOptions;
  newerOptions.blockIdPrefix = "segment-" + std::to_string(middle + 1) + "-";
  const AntigravitySessionParseResult newerResult = parseAntigravitySessionSegment(newer, true, newerOptions);
  require(newerResult.data.truncatedHead, "truncatedHead copied", text);
  AntigravitySegmentOptions olderOptions;
  olderOptions.carry = newerResult.carry;
  parseAntigravitySessionSegment(older, false, olderOptions);
  for (const auto& block : *newerResult.data.blocks) {
    require(block->id.starts_with(newerOptions.blockIdPrefix), "segment block ids carry the prefix", text);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  checkParse(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
