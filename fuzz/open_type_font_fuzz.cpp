// Reads arbitrary bytes as a font file picked for the terminal, as the
// import does before any font library sees it. Any crash, sanitizer report
// or broken invariant below aborts the run.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>

#include <glib.h>

#include "core/text/text_trim.h"
#include "domain/terminal_fonts/nerd_font_variant.h"
#include "domain/terminal_fonts/open_type_font_info.h"

namespace {

using namespace vessa;

void require(bool condition, const char* what, std::size_t size) {
  if (condition) return;
  std::fprintf(stderr, "invariant broken: %s (input of %zu bytes)\n", what, size);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  const auto info = parseOpenTypeFontInfo(bytes);
  if (!info) return 0;
  require(!info->family.empty(), "a family is never empty", size);
  require(info->family.find('\0') == std::string::npos, "a family holds no NUL", size);
  require(g_utf8_validate(info->family.data(), static_cast<gssize>(info->family.size()), nullptr),
          "a family is well-formed UTF-8", size);
  require(trimWhiteSpace(info->family).size() == info->family.size(), "a family is trimmed", size);
  require(info->weight >= 100 && info->weight <= 900, "the weight lies in 100..900", size);
  require(parseOpenTypeFontInfo(bytes) == info, "the same bytes read the same", size);
  nerdFontVariantOf(info->family);
  return 0;
}
