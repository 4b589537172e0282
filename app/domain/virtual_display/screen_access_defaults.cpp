#include "domain/virtual_display/screen_access_defaults.h"

#include "core/base/errors.h"
#include "core/text/json.h"

namespace vessa {

std::map<std::string, bool> decodeScreenAccessDefaults(const std::optional<std::string>& text) {
  std::map<std::string, bool> defaults;
  if (!text || text->empty()) return defaults;
  Json value;
  try {
    value = parseJson(*text);
  } catch (const FormatError&) {
    // A damaged leftover holds nothing to migrate.
    return defaults;
  }
  if (!value.is_object()) return defaults;
  for (const auto& [key, flag] : value.items()) {
    if (flag.is_boolean()) defaults.emplace(key, flag.get<bool>());
  }
  return defaults;
}

}  // namespace vessa
