#include "domain/projects/idea_content.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace vessa {
namespace {

TEST(IdeaContent, decoding_needs_a_text_body_and_reads_the_rest_leniently) {
  const auto pinned = Instant::parseIso8601("2026-12-01T10:00:00Z");
  ASSERT_TRUE(pinned.has_value());
  auto content = [](std::optional<std::string> title, std::string body, std::string status,
                    std::optional<Instant> pinnedAt) {
    return IdeaContent{std::move(title), std::move(body), std::move(status), pinnedAt};
  };
  struct Case {
    const char* name;
    Json opened;
    std::optional<IdeaContent> decoded;
  };
  const std::vector<Case> cases = {
      {"everything",
       {{"title", "Plan"}, {"body", "Write it"}, {"status", "done"}, {"pinned_at", "2026-12-01T10:00:00Z"}},
       content("Plan", "Write it", "done", pinned)},
      {"empty title is none", {{"title", ""}, {"body", "b"}, {"status", "idea"}},
       content(std::nullopt, "b", "idea", std::nullopt)},
      {"missing title and status", {{"body", "b"}}, content(std::nullopt, "b", "idea", std::nullopt)},
      {"empty status is an idea", {{"body", "b"}, {"status", ""}}, content(std::nullopt, "b", "idea", std::nullopt)},
      {"a time that does not parse is not pinned", {{"body", "b"}, {"pinned_at", "yesterday"}},
       content(std::nullopt, "b", "idea", std::nullopt)},
      {"empty body still decodes", {{"body", ""}}, content(std::nullopt, "", "idea", std::nullopt)},
      {"no body", {{"title", "Plan"}}, std::nullopt},
      {"a body that is no text", {{"body", 3}}, std::nullopt},
      {"no object", Json::array(), std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decodeIdeaContent(c.opened), c.decoded) << c.name;
  }
}

}  // namespace
}  // namespace vessa
