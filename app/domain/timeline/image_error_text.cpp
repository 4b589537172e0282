/*
 * Removes the prefix once and only at the very start; with an empty prefix or no match the text
 * comes back unchanged.
 */
#include "domain/timeline/image_error_text.h"

namespace vessa {

std::string imageErrorText(std::string_view errorText, std::string_view badStatePrefix) {
  if (!badStatePrefix.empty() && errorText.starts_with(badStatePrefix)) errorText.remove_prefix(badStatePrefix.size());
  return std::string(errorText);
}

}  // namespace vessa
