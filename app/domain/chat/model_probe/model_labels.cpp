/*
 * Turns model ids into labels, finds the catalogue option that a typed text or id refers to, and
 * splits Gemini ids into a family and an effort suffix. Lookups go from strict to loose: exact
 * matches come first, and a looser match counts only when a single option fits. idToLabel is the
 * fallback that builds a label from the id alone. The functions keep no state beyond compiled
 * patterns, and the catalogue is passed in by the caller and never changed.
 */
#include "domain/chat/model_probe/model_labels.h"

#include <algorithm>
#include <array>

#include "core/text/regex.h"
#include "core/text/text_trim.h"
#include "core/text/utf8.h"

namespace vessa {
namespace {

// The order and number must agree with the patterns in aliasTest, which is called with an index
// into this list.
constexpr std::array<std::string_view, 3> kClaudeAliases = {"opus", "sonnet", "fable"};
constexpr std::string_view kGeminiPrefix = "gemini-";

const Regex& versionSegment() {
  static const Regex regex(R"(^\d+(?:\.\d+)*$)");
  return regex;
}

const Regex& releaseDateSegment() {
  static const Regex regex(R"(^\d{8}$)");
  return regex;
}

// Group 1 is the effort and the match starts at the dash, so one pattern serves both to read the
// effort and to cut it off.
const Regex& antigravityEffortSuffix() {
  static const Regex regex("-(high|medium|low)$");
  return regex;
}

// The alias must be a whole dash-separated part or stand before a bracket: "claude-opus-4" and
// "opus[1m]" match, "opusplan" does not.
const Regex& aliasTest(std::size_t index) {
  // The aliases are plain letters, so they need no escaping in a pattern.
  static const std::array<Regex, 3> tests = {Regex(R"((^|-)opus(-|\[|$))"), Regex(R"((^|-)sonnet(-|\[|$))"),
                                             Regex(R"((^|-)fable(-|\[|$))")};
  return tests[index];
}

std::string upperFirstAscii(std::string_view text) {
  std::string result(text);
  if (!result.empty() && result[0] >= 'a' && result[0] <= 'z') result[0] = static_cast<char>(result[0] - 'a' + 'A');
  return result;
}

std::string trimmedLower(std::string_view text) { return lowerCaseText(trimWhiteSpace(text)); }

// Lowercases as well, so both sides of a comparison must go through it: "Opus 4.1 (Latest)"
// becomes "opus 4.1".
std::string withoutParenthesisedSuffix(std::string_view text) {
  static const Regex suffix(R"(\s*\([^)]*\)\s*$)");
  return trimmedLower(suffix.replaceAll(text, ""));
}

bool isGemini(std::string_view id) { return id.starts_with(kGeminiPrefix); }

}  // namespace

// "claude-opus-4-1-20250805" splits into five pieces, loses the date, joins 4 and 1 and gives
// "Claude Opus 4.1". An id made only of dashes gives an empty label.
std::string idToLabel(std::string_view id) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  while (start <= id.size()) {
    const std::size_t dash = std::min(id.find('-', start), id.size());
    // Empty pieces from doubled or outer dashes are dropped here, which is what makes piece[0]
    // valid below.
    if (dash > start) pieces.push_back(id.substr(start, dash - start));
    start = dash + 1;
  }
  // Must happen before the numbers are joined, or the date would become part of the version. An id
  // that is nothing but eight digits keeps them.
  if (pieces.size() >= 2 && releaseDateSegment().test(pieces.back())) pieces.pop_back();
  std::vector<std::string> words;
  for (std::string_view piece : pieces) {
    // A joined "4.1" still reads as a version, so a third number is appended to it too.
    if (versionSegment().test(piece) && !words.empty() && versionSegment().test(words.back())) {
      words.back() += ".";
      words.back() += piece;
      continue;
    }
    const std::string lowered = lowerCaseText(piece);
    if (lowered == "gpt" || lowered == "glm") {
      words.push_back(lowered == "gpt" ? "GPT" : "GLM");
    } else if (lowered == "deepseek") {
      words.push_back("DeepSeek");
    } else if (piece[0] >= '0' && piece[0] <= '9') {
      words.emplace_back(piece);
    } else {
      words.push_back(upperFirstAscii(piece));
    }
  }
  std::string label;
  for (const auto& word : words) {
    if (!label.empty()) label += ' ';
    label += word;
  }
  return label;
}

// Tries the option with the same value, then a lone option of the same Claude alias, then the id
// itself. Options without a label are passed over throughout.
std::string modelDisplayLabel(std::string_view id, const std::vector<ModelOption>& catalogue) {
  const std::string_view trimmed = trimWhiteSpace(id);
  if (trimmed.empty()) return {};
  const std::string lowered = lowerCaseText(trimmed);
  for (const auto& option : catalogue) {
    const std::string value = trimmedLower(option.value);
    if (!value.empty() && value == lowered && !option.label.empty()) return option.label;
  }
  const ModelOption* sibling = nullptr;
  int siblings = 0;
  for (const auto& option : catalogue) {
    if (!option.label.empty() && sharesClaudeAlias(option.value, trimmed)) {
      sibling = &option;
      ++siblings;
    }
  }
  // With two or more siblings the label could name the wrong model, so the id is spelled out
  // instead.
  if (siblings == 1) return sibling->label;
  return idToLabel(trimmed);
}

std::optional<std::string> claudeAliasOf(std::string_view id) {
  const std::string lowered = trimmedLower(id);
  for (std::size_t i = 0; i < kClaudeAliases.size(); ++i) {
    if (aliasTest(i).test(lowered)) return std::string(kClaudeAliases[i]);
  }
  return std::nullopt;
}

bool sharesClaudeAlias(std::string_view a, std::string_view b) {
  const auto alias = claudeAliasOf(a);
  // Without the first test, two ids that both lack an alias would compare equal and count as
  // related.
  return alias && alias == claudeAliasOf(b);
}

// Values are checked across the whole list before labels, so a text that is one option's value and
// another's label picks the former. Both passes ignore case and outer spaces and take the first
// hit.
std::optional<ModelOption> resolveModelOption(std::string_view text, const std::vector<ModelOption>& options) {
  const std::string_view trimmed = trimWhiteSpace(text);
  if (trimmed.empty()) return std::nullopt;
  const std::string lowered = lowerCaseText(trimmed);
  for (const auto& option : options) {
    if (trimmedLower(option.value) == lowered) return option;
  }
  for (const auto& option : options) {
    if (trimmedLower(option.label) == lowered) return option;
  }
  // Gives up at the second match, so an ambiguous text resolves to nothing rather than to
  // whichever option comes first.
  auto onlyOne = [&](auto&& matches) -> std::optional<ModelOption> {
    const ModelOption* found = nullptr;
    for (const auto& option : options) {
      if (!matches(option)) continue;
      if (found) return std::nullopt;
      found = &option;
    }
    return found ? std::optional<ModelOption>(*found) : std::nullopt;
  };
  const std::string bare = withoutParenthesisedSuffix(trimmed);
  if (auto byLabel = onlyOne([&](const ModelOption& o) { return withoutParenthesisedSuffix(o.label) == bare; })) {
    return byLabel;
  }
  return onlyOne([&](const ModelOption& o) { return sharesClaudeAlias(o.value, trimmed); });
}

// Keeps a current model that the catalogue lacks selectable by appending it with a label made from
// its id. The comparison is exact, so a value differing only in case is added as a separate entry.
std::vector<ModelOption> mergeWithCurrent(const std::vector<ModelOption>& options,
                                          const std::optional<std::string>& current) {
  if (!current || current->empty()) return options;
  for (const auto& option : options) {
    if (option.value == *current) return options;
  }
  std::vector<ModelOption> merged = options;
  merged.push_back(ModelOption{*current, idToLabel(*current), {}, std::nullopt});
  return merged;
}

std::vector<std::string> effortValuesForModel(const std::vector<ModelOption>& options, std::string_view id) {
  for (const auto& option : options) {
    // An option without efforts does not end the search; a later one with the same value can still
    // supply them.
    if (option.value == id && !option.efforts.empty()) return option.efforts;
  }
  return {};
}

std::string effortLabel(std::string_view effort) { return upperFirstAscii(effort); }

std::optional<std::string> antigravityEffortOf(std::string_view id) {
  if (!isGemini(id)) return std::nullopt;
  const auto match = antigravityEffortSuffix().match(id);
  if (!match) return std::nullopt;
  return std::string(*match->group(1));
}

// "gemini-3-pro-high" gives "gemini-3-pro". An id without the Gemini prefix is its own family,
// even if it ends in "-high".
std::string antigravityModelFamily(std::string_view id) {
  if (!isGemini(id)) return std::string(id);
  const auto match = antigravityEffortSuffix().match(id);
  return std::string(match ? id.substr(0, match->start()) : id);
}

std::string antigravityModelWithEffort(std::string_view id, std::string_view effort) {
  const std::string_view trimmed = trimWhiteSpace(effort);
  if (!isGemini(id) || trimmed.empty()) return std::string(id);
  // Going through the family replaces an existing suffix: "gemini-3-pro-low" with "high" gives
  // "gemini-3-pro-high", not a second suffix.
  return antigravityModelFamily(id) + "-" + std::string(trimmed);
}

std::string antigravityFamilyLabel(const std::vector<ModelOption>& options, std::string_view id) {
  static const Regex effortWord(R"(\s+\(?(high|medium|low)\)?$)", RegexOptions{.caseInsensitive = true});
  const std::string family = antigravityModelFamily(trimWhiteSpace(id));
  if (family.empty()) return {};
  for (const auto& option : options) {
    if (option.label.empty() || antigravityModelFamily(option.value) != family) continue;
    // An option whose id carries no effort has its label returned whole; otherwise the effort word
    // is removed, as in "Gemini 3 Pro (High)" to "Gemini 3 Pro".
    if (!antigravityEffortOf(option.value)) return option.label;
    return effortWord.replaceAll(option.label, "");
  }
  return idToLabel(family);
}

// The efforts come in catalogue order, not ranked by strength.
std::vector<std::string> antigravityEffortVariants(const std::vector<ModelOption>& options, std::string_view id,
                                                   std::string_view currentId) {
  const std::string family = antigravityModelFamily(trimWhiteSpace(id));
  std::vector<std::string> variants;
  const auto add = [&variants](const std::string& effort) {
    if (std::find(variants.begin(), variants.end(), effort) == variants.end()) variants.push_back(effort);
  };
  for (const auto& option : options) {
    if (antigravityModelFamily(option.value) != family) continue;
    if (const auto effort = antigravityEffortOf(option.value)) add(*effort);
  }
  const std::string_view current = trimWhiteSpace(currentId);
  // The current id may be absent from the catalogue; its effort is then added last, but only if it
  // belongs to the same family.
  if (const auto effort = antigravityEffortOf(current); effort && antigravityModelFamily(current) == family) add(*effort);
  return variants;
}

}  // namespace vessa
