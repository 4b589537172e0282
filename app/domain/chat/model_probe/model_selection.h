#pragma once

// A remembered model and effort against the list a host offers now, so a
// launch never names a model the host dropped nor an effort the model does
// not take. The empty text is the CLI's own default.

#include <string>
#include <string_view>
#include <vector>

#include "domain/chat/model_probe/model_option.h"

namespace vessa {

std::string resolveModelSelection(const std::vector<ModelOption>& options, std::string_view chosen);

// An effort for a model the list does not hold (yet) is kept, so it applies
// again once the list names the model.
std::string resolveEffortSelection(const std::vector<ModelOption>& options, std::string_view modelId,
                                   std::string_view chosenEffort);

}  // namespace vessa
