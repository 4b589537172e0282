/*
 * Checks what becomes of a saved model or effort when the current options no longer offer it.
 */
#include "domain/chat/model_probe/model_selection.h"

#include <gtest/gtest.h>

namespace vessa {
namespace {

// Repeated ids are deliberate: the first opus lists no efforts, so its lookup must go on to the
// second.
const std::vector<ModelOption> kOptions = {
    ModelOption{"sonnet", "Sonnet", {}, std::nullopt},
    ModelOption{"opus", "Opus", {}, std::nullopt},
    ModelOption{"opus", "Opus", {"low", "medium", "high"}, "medium"},
    ModelOption{"gpt-5", "GPT 5", {"low", "medium", "high"}, std::nullopt},
    ModelOption{"odd", "Odd", {"low"}, "max"},
    ModelOption{"odd", "Odd", {"high"}, "low"},
};

TEST(ModelSelection, a_dropped_model_becomes_the_first_listed_one) {
  struct Case {
    std::vector<ModelOption> options;
    std::string chosen;
    std::string expected;
  };
  // An empty choice stays empty instead of becoming the first model. Matching is case-sensitive,
  // so Opus counts as dropped.
  const std::vector<Case> cases = {
      {kOptions, "", ""},
      {kOptions, "opus", "opus"},
      {kOptions, "haiku", "sonnet"},
      {kOptions, "Opus", "sonnet"},
      {{}, "haiku", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(resolveModelSelection(c.options, c.chosen), c.expected) << c.chosen;
}

TEST(ModelSelection, an_effort_the_model_does_not_take_falls_back_to_its_default) {
  struct Case {
    std::string model;
    std::string effort;
    std::string expected;
  };
  // Without listed efforts there is nothing to check against, so sonnet and missing keep xhigh.
  // gpt-5 lists efforts but has no default, so it falls back to empty. For odd, the first entry
  // offers just low, which rules out both high and its default max.
  const std::vector<Case> cases = {
      {"opus", "", ""},
      {"opus", "high", "high"},
      {"opus", "xhigh", "medium"},
      {"opus", "High", "medium"},
      {"gpt-5", "xhigh", ""},
      {"sonnet", "xhigh", "xhigh"},
      {"missing", "xhigh", "xhigh"},
      // The first option's default lies outside the offered efforts; the
      // second one's does not.
      {"odd", "high", "low"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(resolveEffortSelection(kOptions, c.model, c.effort), c.expected) << c.model << " " << c.effort;
  }
}

}  // namespace
}  // namespace vessa
