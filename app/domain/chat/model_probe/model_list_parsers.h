#pragma once

// The model lists the hosts print, one reader per format. None of them
// fails: what cannot be read gives no options.

#include <string_view>
#include <vector>

#include "domain/chat/model_probe/model_option.h"

namespace vessa {

// A vendor's {"data":[...]} list, or the Codex {"models":[...]} cache and
// backend answer (hidden models left out, sorted by priority).
std::vector<ModelOption> parseModelsJson(std::string_view text);
// Grok's models cache, else its "Available models:" listing.
std::vector<ModelOption> parseGrokModels(std::string_view text);
// The table of `pi --list-models`: provider/model ids.
std::vector<ModelOption> parsePiModels(std::string_view text);
// `omp models --json`.
std::vector<ModelOption> parseOmpModels(std::string_view text);
// The tab-separated lines of `agy models`.
std::vector<ModelOption> parseAntigravityModels(std::string_view text);

}  // namespace vessa
