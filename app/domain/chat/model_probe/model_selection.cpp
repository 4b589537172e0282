/*
 * Both resolvers compare a remembered text with the offered options and return it, a fallback
 * taken from the options, or empty text.
 */
#include "domain/chat/model_probe/model_selection.h"

#include <algorithm>

#include "domain/chat/model_probe/model_labels.h"

namespace vessa {

std::string resolveModelSelection(const std::vector<ModelOption>& options, std::string_view chosen) {
  if (chosen.empty()) return {};
  for (const auto& option : options) {
    if (option.value == chosen) return std::string(chosen);
  }
  // A choice that is gone becomes the first option, so the order of the list matters.
  return options.empty() ? std::string() : options.front().value;
}

std::string resolveEffortSelection(const std::vector<ModelOption>& options, std::string_view modelId,
                                   std::string_view chosenEffort) {
  if (chosenEffort.empty()) return {};
  const auto offered = effortValuesForModel(options, modelId);
  auto isOffered = [&](std::string_view effort) {
    return std::find(offered.begin(), offered.end(), effort) != offered.end();
  };
  if (offered.empty() || isOffered(chosenEffort)) return std::string(chosenEffort);
  for (const auto& option : options) {
    // The default counts only if it is itself among the offered values; otherwise the result is
    // empty text.
    if (option.value == modelId && option.defaultEffort && isOffered(*option.defaultEffort)) {
      return *option.defaultEffort;
    }
  }
  return {};
}

}  // namespace vessa
