/*
 * Pins down how model ids are turned into labels, matched against a list of options and split into
 * family and effort. ModelOption equality looks at the id alone, so tests that care about labels
 * or efforts compare through sameModelOptionFields instead of EXPECT_EQ. Several lookups share one
 * rule: an alias such as opus may stand for a full id, but two candidates make it ambiguous and
 * the alias match is dropped.
 */
#include "domain/chat/model_probe/model_labels.h"

#include <gtest/gtest.h>

#include "core/base/errors.h"

namespace vessa {
namespace {

ModelOption option(std::string value, std::string label, std::vector<std::string> efforts = {},
                   std::optional<std::string> defaultEffort = std::nullopt) {
  return ModelOption{std::move(value), std::move(label), std::move(efforts), std::move(defaultEffort)};
}

// Equal options must hash alike or unordered containers would break, so the hash has to ignore the
// label and efforts just as equality does. Ids are compared with case, which keeps opus and Opus
// apart.
TEST(ModelOptionRecord, equal_by_id_alone_and_read_leniently_from_json) {
  EXPECT_EQ(option("opus", "Opus", {"high"}, "high"), option("opus", "Other"));
  EXPECT_NE(option("opus", "Opus"), option("Opus", "Opus"));
  EXPECT_EQ(std::hash<ModelOption>{}(option("opus", "A")), std::hash<ModelOption>{}(option("opus", "B", {"x"})));
  EXPECT_EQ(option("gpt-5", "GPT 5").toString(), "ModelOption(gpt-5: GPT 5)");

  const auto written = option("m", "M", {"low", "high"}).toJson();
  // The exact text also fixes the key order and shows that a missing default effort is written as
  // null, not left out.
  EXPECT_EQ(toJsonText(written), R"({"value":"m","label":"M","efforts":["low","high"],"defaultEffort":null})");
  EXPECT_TRUE(sameModelOptionFields(ModelOption::fromJson(written), option("m", "M", {"low", "high"})));

  // Inside efforts, entries that are not strings are skipped, so ["low",3,null] leaves low. A null
  // list reads as empty.
  const auto lenient = ModelOption::fromJson(parseJson(R"({"value":"m","label":"M","efforts":["low",3,null]})"));
  EXPECT_TRUE(sameModelOptionFields(lenient, option("m", "M", {"low"})));
  EXPECT_TRUE(ModelOption::fromJson(parseJson(R"({"value":"m","label":"M","efforts":null})")).efforts.empty());
  // Leniency stops at value and label: both must be present as strings, and the JSON must be an
  // object.
  for (const char* broken : {R"({"label":"M"})", R"({"value":3,"label":"M"})", R"({"value":"m","label":null})", "[]"}) {
    EXPECT_THROW(ModelOption::fromJson(parseJson(broken)), InvalidDataError) << broken;
  }
}

// Neighbouring number pieces join with a dot and a trailing date is dropped, so
// claude-opus-4-1-20250805 ends in 4.1. An id that is nothing but a date keeps it, since the label
// would otherwise be empty. 120b is not a plain number and stays a word of its own.
TEST(ModelLabels, ids_read_as_words_with_joined_versions) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"claude-sonnet-4-6", "Claude Sonnet 4.6"},
      {"claude-opus-4-1-20250805", "Claude Opus 4.1"},
      {"gpt-5.3-codex-spark", "GPT 5.3 Codex Spark"},
      {"glm-4.7", "GLM 4.7"},
      {"deepseek-v4-flash", "DeepSeek V4 Flash"},
      {"gpt-oss-120b-medium", "GPT Oss 120b Medium"},
      {"20250805", "20250805"},
      {"gpt-5-1", "GPT 5.1"},
      {"GPT-4", "GPT 4"},
      {"", ""},
      {"---", ""},
      {"-opus--4-", "Opus 4"},
  };
  for (const auto& [id, label] : cases) EXPECT_EQ(idToLabel(id), label) << id;
}

TEST(ModelLabels, display_label_prefers_the_catalogue_then_a_single_alias_sibling) {
  // The padded, mixed-case id checks that catalogue ids are normalised before they are compared.
  // The empty label on sonnet must not be shown as a name.
  const std::vector<ModelOption> catalogue = {option("sonnet", ""), option(" Claude-Sonnet-4-6 ", "Sonnet 4.6"),
                                              option("claude-fable-1", "Fable")};
  const std::vector<ModelOption> twoOpus = {option("claude-opus-4-6", "Opus 4.6"), option("claude-opus-4-1", "Opus 4.1")};
  struct Case {
    std::string id;
    std::vector<ModelOption> catalogue;
    std::string label;
  };
  // fable[1m] has no entry of its own but shares its alias with one labelled option, so it borrows
  // Fable. With two opus siblings neither label can be chosen, and the id's own words are used, as
  // with an empty catalogue.
  const std::vector<Case> cases = {
      {"  claude-sonnet-4-6 ", catalogue, "Sonnet 4.6"},
      {"sonnet", {option("sonnet", "")}, "Sonnet"},
      {"fable[1m]", catalogue, "Fable"},
      {"opus", twoOpus, "Opus"},
      {"opus", {}, "Opus"},
      {"  ", catalogue, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(modelDisplayLabel(c.id, c.catalogue), c.label) << c.id;
}

// An alias must be a whole piece of the id: opusplan has none, while the bracketed suffix in
// opus[1m] does not get in the way.
TEST(ModelLabels, claude_aliases_are_whole_pieces) {
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"claude-opus-4-6", "opus"},  {"opus", "opus"},      {"opus[1m]", "opus"},
      {" Claude-Sonnet-4-5-20250929 ", "sonnet"}, {"opusplan", std::nullopt}, {"gpt-5", std::nullopt},
      {"claude-fable-1", "fable"},
  };
  for (const auto& [id, alias] : cases) EXPECT_EQ(claudeAliasOf(id), alias) << id;
  EXPECT_TRUE(sharesClaudeAlias("opus", "claude-opus-4-6"));
  EXPECT_FALSE(sharesClaudeAlias("opus", "sonnet"));
  // Two ids without an alias share nothing, even when they are identical.
  EXPECT_FALSE(sharesClaudeAlias("gpt-5", "gpt-5"));
}

TEST(ModelLabels, printed_names_resolve_to_the_option_meant) {
  const std::vector<ModelOption> options = {option("claude-opus-4-6", "Opus 4.6"),
                                            option("claude-sonnet-4-5", "Sonnet 4.5"), option("gpt-5", "GPT 5"),
                                            option("glm-a", "GLM"), option("glm-b", "GLM (fast)")};
  // Matching ignores case and outer spaces, and a bracketed note may be dropped: Sonnet 4.5
  // (thinking) finds Sonnet 4.5. GLM (slow) would fit both GLM options that way, so it resolves to
  // nothing.
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {" CLAUDE-OPUS-4-6 ", "claude-opus-4-6"},
      {"gpt 5", "gpt-5"},
      {"Sonnet 4.5 (thinking)", "claude-sonnet-4-5"},
      {"opus", "claude-opus-4-6"},
      {"GLM (slow)", std::nullopt},
      {"Haiku", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [text, value] : cases) {
    const auto found = resolveModelOption(text, options);
    EXPECT_EQ(found ? std::optional(found->value) : std::nullopt, value) << text;
  }
  EXPECT_EQ(resolveModelOption("opus", {option("claude-opus-4-6", "A"), option("claude-opus-4-1", "B")}),
            std::nullopt);
}

// A missing or empty current model adds nothing. The check is case-sensitive, so Opus is appended
// after opus, with a label made from its id.
TEST(ModelLabels, the_current_model_is_appended_when_the_list_lacks_it_exactly) {
  const std::vector<ModelOption> options = {option("opus", "Opus")};
  EXPECT_TRUE(sameModelOptionFields(mergeWithCurrent(options, std::nullopt), options));
  EXPECT_TRUE(sameModelOptionFields(mergeWithCurrent(options, std::string()), options));
  EXPECT_TRUE(sameModelOptionFields(mergeWithCurrent(options, std::string("opus")), options));
  EXPECT_TRUE(sameModelOptionFields(mergeWithCurrent(options, std::string("Opus")),
                                    {option("opus", "Opus"), option("Opus", "Opus")}));
  EXPECT_TRUE(sameModelOptionFields(mergeWithCurrent({}, std::string("gpt-5-1")), {option("gpt-5-1", "GPT 5.1")}));
}

TEST(ModelLabels, efforts_come_from_the_first_listing_option) {
  const std::vector<ModelOption> options = {option("m", "M"), option("m", "M again", {"low", "high"}),
                                            option("m", "M third", {"max"})};
  // The first m lists no efforts and is passed over; the third is not merged in, so max stays out.
  EXPECT_EQ(effortValuesForModel(options, "m"), (std::vector<std::string>{"low", "high"}));
  EXPECT_TRUE(effortValuesForModel(options, "M").empty());
  EXPECT_EQ(effortLabel("high"), "High");
  EXPECT_EQ(effortLabel("xhigh"), "Xhigh");
  EXPECT_EQ(effortLabel(""), "");
}

TEST(ModelLabels, antigravity_efforts_switch_sibling_ids) {
  struct Case {
    std::string id;
    std::optional<std::string> effort;
    std::string family;
  };
  // The last id ends in an effort word, yet it has no effort variants here, so medium stays part
  // of the family name.
  const std::vector<Case> cases = {
      {"gemini-3.1-pro-high", "high", "gemini-3.1-pro"},
      {"gemini-3.1-pro", std::nullopt, "gemini-3.1-pro"},
      {"gemini-3-flash-low", "low", "gemini-3-flash"},
      {"claude-sonnet-4-6", std::nullopt, "claude-sonnet-4-6"},
      {"gpt-oss-120b-medium", std::nullopt, "gpt-oss-120b-medium"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(antigravityEffortOf(c.id), c.effort) << c.id;
    EXPECT_EQ(antigravityModelFamily(c.id), c.family) << c.id;
  }
  // An existing effort suffix is replaced, a missing one is appended after trimming, and a blank
  // effort leaves the id as it was. An id without effort variants also comes back unchanged.
  EXPECT_EQ(antigravityModelWithEffort("gemini-3.1-pro-high", "low"), "gemini-3.1-pro-low");
  EXPECT_EQ(antigravityModelWithEffort("gemini-3.1-pro", " medium "), "gemini-3.1-pro-medium");
  EXPECT_EQ(antigravityModelWithEffort("gemini-3.1-pro-high", "   "), "gemini-3.1-pro-high");
  EXPECT_EQ(antigravityModelWithEffort("claude-sonnet-4-6", "high"), "claude-sonnet-4-6");
}

}  // namespace
}  // namespace vessa
