#include "domain/files/nul_fields.h"

namespace vessa {

LeadingNulFields leadingNulFields(std::string_view output) {
  LeadingNulFields head;
  head.whole = output;
  std::size_t start = 0;
  while (head.count < head.fields.size()) {
    const auto nul = output.find('\0', start);
    if (nul == std::string_view::npos) break;
    head.fields[head.count++] = output.substr(start, nul - start);
    start = nul + 1;
  }
  head.rest = output.substr(start);
  return head;
}

std::optional<std::string_view> LeadingNulFields::errorWord() const {
  const std::string_view first = count > 0 ? fields[0] : whole;
  if (first != "VCERR") return std::nullopt;
  return count > 1 ? fields[1] : count == 1 ? rest : std::string_view();
}

}  // namespace vessa
