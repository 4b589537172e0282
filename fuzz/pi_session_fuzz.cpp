// Throws arbitrary text at the Pi session parser, as a host could hand it a
// damaged or half-written session file. Unusable values in an entry of the
// shown branch may fail the parse, but only with InvalidDataError, which its
// callers catch; nothing else may escape, and nothing may crash.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/errors.h"
#include "domain/chat/pi/pi_session_parser.h"
#include "transcript_fuzz_checks.h"

namespace {

using namespace vessa;
using namespace vessa::transcript_fuzz;

template <class Parse>
void expectOnlyInvalidData(Parse parse, std::string_view text) {
  expectOnly<InvalidDataError>(parse, "only InvalidDataError escapes", text);
}

void checkParse(std::string_view text) {
  std::optional<PiParserCarry> newest;
  expectOnlyInvalidData(
      [&] {
        const PiSessionParseResult plain = parsePiSessionSegment(text, std::nullopt, PiFlavor::pi, false);
        newest = plain.carry;
        // The whole-file entry point is the segment parse without a carry.
        requireWholeParseIsSegmentParse(parsePiSession(text, false), plain.data, text);
      },
      text);
  // The same text as the older segment of itself, along whatever the walk
  // left at, and as an OMP file with a configuration root for image blobs.
  if (newest) {
    expectOnlyInvalidData([&] { parsePiSessionSegment(text, std::nullopt, PiFlavor::pi, true, newest); }, text);
  }
  PiParserCarry elsewhere;
  elsewhere.parentId = std::string(text.substr(0, 8));
  const std::optional<PiParserCarry> carry = elsewhere;
  expectOnlyInvalidData([&] { parsePiSessionSegment(text, "/tmp/omp-config", PiFlavor::omp, true, carry); }, text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  checkParse(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
