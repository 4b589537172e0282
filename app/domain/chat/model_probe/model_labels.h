#pragma once

// Names of models as the user reads them, and the efforts a model takes.
// Pure: the catalogues passed in are whatever the host listed.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "domain/chat/model_probe/model_option.h"

namespace vessa {

// claude-sonnet-4-6 reads "Claude Sonnet 4.6": a trailing release date is
// dropped and neighbouring version pieces join with a point.
std::string idToLabel(std::string_view id);

// The catalogue's label for the id (exactly, then by the one Claude alias
// it shares), else idToLabel.
std::string modelDisplayLabel(std::string_view id, const std::vector<ModelOption>& catalogue = {});

// "opus", "sonnet" or "fable" when the id names one as a whole piece
// (claude-opus-4-6, opus[1m]); opusplan names none.
std::optional<std::string> claudeAliasOf(std::string_view id);
bool sharesClaudeAlias(std::string_view a, std::string_view b);

// The option an agent meant by a name it printed: an id, a label, or a
// label with a remark in parentheses; none when it is not unambiguous.
std::optional<ModelOption> resolveModelOption(std::string_view text, const std::vector<ModelOption>& options);

// The model the agent runs with is always listed, even when the probe did
// not report it.
std::vector<ModelOption> mergeWithCurrent(const std::vector<ModelOption>& options,
                                          const std::optional<std::string>& current);

// The efforts of the first option with this id that lists any.
std::vector<std::string> effortValuesForModel(const std::vector<ModelOption>& options, std::string_view id);
std::string effortLabel(std::string_view effort);

// Antigravity's Gemini ids carry the effort as their last piece, so an
// effort is chosen by switching to a sibling id.
std::optional<std::string> antigravityEffortOf(std::string_view id);
std::string antigravityModelFamily(std::string_view id);
std::string antigravityModelWithEffort(std::string_view id, std::string_view effort);
// The catalogue's label of the id's family without its effort word, else
// one made from the family id.
std::string antigravityFamilyLabel(const std::vector<ModelOption>& options, std::string_view id);
// The efforts the catalogue lists for the id's family, in its order, plus
// the current id's own when the catalogue lacks it.
std::vector<std::string> antigravityEffortVariants(const std::vector<ModelOption>& options, std::string_view id,
                                                   std::string_view currentId);

}  // namespace vessa
