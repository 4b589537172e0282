// Throws arbitrary JSON at the chat projection decoder, as the hosted backend
// or anyone between could send a damaged snapshot: the decoder must fail only
// with FormatError, and never crash.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/base/errors.h"
#include "core/text/json.h"
#include "domain/chat/chat_render_codec.h"
#include "transcript_fuzz_checks.h"

namespace {

using namespace vessa;
using namespace vessa::transcript_fuzz;

template <class Decode>
void expectOnlyFormatError(Decode decode, std::string_view text) {
  expectOnly<FormatError>(decode, "only FormatError escapes", text);
}

void checkDecode(std::string_view text) {
  Json value;
  try {
    value = parseJson(text);
  } catch (const FormatError&) {
    return;
  }
  expectOnlyFormatError([&] { decodeChatSession(value); }, text);
  // Blocks are also decoded one by one, from a list or on their own.
  expectOnlyFormatError([&] { decodeChatBlock(value); }, text);
  if (value.is_array()) {
    for (const Json& element : value) expectOnlyFormatError([&] { decodeChatBlock(element); }, text);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  checkDecode(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
