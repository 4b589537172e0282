/*
 * Feeds sample output from several model sources to the parser for each and compares the resulting
 * options field by field. The tables go through expectCases, which takes the parser as a function
 * pointer. Output that cannot be understood must give an empty list instead of an exception, and a
 * bad entry is skipped without losing its neighbours.
 */
#include "domain/chat/model_probe/model_list_parsers.h"

#include <gtest/gtest.h>

namespace vessa {
namespace {

using Efforts = std::vector<std::string>;

// The Grok samples contain no efforts, so the parser itself must attach this list, in this order,
// to each model it returns.
const Efforts kGrokEfforts = {"none", "minimal", "low", "medium", "high", "xhigh", "max"};
// Differs from the Grok list in its first value, off in place of none.
const Efforts kPiEfforts = {"off", "minimal", "low", "medium", "high", "xhigh", "max"};

ModelOption option(std::string value, std::string label, Efforts efforts = {},
                   std::optional<std::string> defaultEffort = std::nullopt) {
  return ModelOption{std::move(value), std::move(label), std::move(efforts), std::move(defaultEffort)};
}

struct ParseCase {
  const char* name;
  std::string text;
  std::vector<ModelOption> expected;
};

// Each parser must match this exact signature; a function with a further defaulted parameter would
// not convert to the pointer type.
void expectCases(const std::vector<ParseCase>& cases, std::vector<ModelOption> (*parse)(std::string_view)) {
  for (const auto& c : cases) {
    const auto parsed = parse(c.text);
    // The comparison yields a bare bool, so the case name and option count are printed to help
    // place a failure.
    EXPECT_TRUE(sameModelOptionFields(parsed, c.expected)) << c.name << ": " << parsed.size() << " options";
  }
}

TEST(ModelListParsers, vendor_lists_and_the_codex_cache) {
  // An effort is kept when its own supported flag is true, even an unfamiliar one like ultra, but
  // a false flag on the whole effort object drops them all, as for m2. Codex entries sort by
  // whole-number priority: first (1), third (3), then unranked and float (1.5) in their original
  // order. The hidden model is left out despite priority 0.
  expectCases(
      {
          {"plain_vendor_member", R"({"data":[{"id":"x"}]})", {option("x", "X")}},
          {"vendor_names_and_efforts",
           R"({"data":[{"id":"claude-opus-4-6","display_name":"Opus 4.6","capabilities":{"effort":{"supported":true,)"
           R"("low":{"supported":true},"max":{"supported":true},"high":{"supported":false},"ultra":{"supported":true}}}},)"
           R"({"id":"","display_name":"skipped"},{"display_name":"no id"},"text",)"
           R"({"id":"m2","display_name":"","capabilities":{"effort":{"supported":false,"low":{"supported":true}}}}]})",
           {option("claude-opus-4-6", "Opus 4.6", {"low", "max", "ultra"}), option("m2", "M2")}},
          {"codex_priorities_visibility_and_levels",
           R"({"client_version":"0.50.0","models":[)"
           R"({"slug":"third","priority":3},{"slug":"unranked"},{"slug":"first","priority":1,"display_name":"First",)"
           R"("supported_reasoning_levels":[{"effort":"low"},{"effort":""},{"x":1},{"effort":"high"}],)"
           R"("default_reasoning_level":"high"},{"slug":"hidden","priority":0,"visibility":"hide"},)"
           R"({"slug":"float","priority":1.5},{"priority":2}]})",
           {option("first", "First", {"low", "high"}, "high"), option("third", "Third"),
            option("unranked", "Unranked"), option("float", "Float")}},
          {"not_json", "curl: (22) 401", {}},
          {"not_an_object", "[1,2]", {}},
          {"neither_shape", R"({"models":{}})", {}},
      },
      parseModelsJson);
}

TEST(ModelListParsers, grok_cache_then_its_listing) {
  // In the cache, info.id wins over the key, which serves as the fallback; hidden models and
  // entries without info are skipped. In the listing, lines count from the heading on, blank lines
  // do not end it, and the bullet and (default) mark are stripped, so the second grok-4.5 is a
  // repeat and is dropped.
  expectCases(
      {
          {"cache",
           R"({"models":{"grok-4":{"info":{"id":"grok-4-0709","name":"Grok 4"}},"grok-code":{"info":{}},)"
           R"("old":{"info":{"hidden":true}},"broken":{"noinfo":1}}})",
           {option("grok-4-0709", "Grok 4", kGrokEfforts), option("grok-code", "Grok Code", kGrokEfforts)}},
          {"empty_cache_is_the_answer", R"({"models":{}})", {}},
          {"listing",
           "Checking...\ngrok-ignored\nAvailable models:\n  * grok-4.5 (default)\n\n  grok-code-fast-1\n"
           "  not a model line\n  grok-4.5\n",
           {option("grok-4.5", "Grok 4.5", kGrokEfforts), option("grok-code-fast-1", "Grok Code Fast 1", kGrokEfforts)}},
          {"no_heading", "grok-4\n", {}},
      },
      parseGrokModels);
}

TEST(ModelListParsers, pi_table_omp_json_and_antigravity_lines) {
  // The header also has six columns, so it must be skipped or it would become a model. Provider
  // and model form the value, the label comes from the model alone, and efforts depend on yes
  // under thinking. Rows with five columns are dropped.
  expectCases(
      {
          {"table",
           "provider    model              context  max-out  thinking  images\n"
           "anthropic   claude-sonnet-4-5  200K     64K      yes       yes\n"
           "openai      gpt-5-1            400K     128K     no        yes\n"
           "anthropic   claude-sonnet-4-5  200K     64K      yes       yes\n"
           "short       row  x  y  z\n",
           {option("anthropic/claude-sonnet-4-5", "Claude Sonnet 4.5", kPiEfforts), option("openai/gpt-5-1", "GPT 5.1")}},
          {"five_columns", "h\nanthropic  claude  200K  64K  yes\n", {}},
      },
      parsePiModels);
  // The label falls back from name to id to selector, which is why x/y-z reads X/y Z. Thinking
  // entries that are not strings are dropped.
  expectCases(
      {
          {"models",
           R"({"models":[{"selector":"anthropic/opus","name":"Opus","thinking":["low",2,"high"]},)"
           R"({"selector":"openai/gpt-5-1","id":"gpt-5-1"},{"selector":"x/y-z"},{"selector":""},{"name":"none"}]})",
           {option("anthropic/opus", "Opus", {"low", "high"}), option("openai/gpt-5-1", "GPT 5.1"),
            option("x/y-z", "X/y Z")}},
          {"not_json", "omp: command not found", {}},
          {"models_not_a_list", R"({"models":{}})", {}},
      },
      parseOmpModels);
  // Fields are split at tabs and those after the second are ignored. An empty label is built from
  // the id; a line without an id or a tab is skipped.
  expectCases(
      {
          {"lines",
           "gemini-3.1-pro-high\tGemini 3.1 Pro (High)\textra\n"
           "gemini-3-flash\t\n"
           "\tno id\n"
           "no-tab-line\n",
           {option("gemini-3.1-pro-high", "Gemini 3.1 Pro (High)"), option("gemini-3-flash", "Gemini 3 Flash")}},
      },
      parseAntigravityModels);
}

}  // namespace
}  // namespace vessa
