#include "domain/settings/local_data_failure.h"

#include <gtest/gtest.h>

#include "core/text/json.h"

namespace vessa {
namespace {

TEST(LocalDataFailureRecord, keeps_2000_characters_of_the_error_and_20_lines_of_the_stack) {
  std::string stack;
  for (int line = 1; line <= 50; ++line) stack += "#" + std::to_string(line) + " frame\n";
  const auto at = Instant::fromSecondsSinceEpoch(1767225600, false);
  const auto record = Json::parse(localDataFailureRecord(at, 264, std::string(5000, 'e'), stack));
  EXPECT_EQ(record.dump().substr(0, 6), R"({"at":)");
  EXPECT_EQ(record["at"], "2026-01-01T00:00:00.000Z");
  EXPECT_EQ(record["error"].get<std::string>(), std::string(2000, 'e'));
  const auto kept = record["stack"].get<std::string>();
  EXPECT_TRUE(kept.starts_with("#1 frame\n"));
  EXPECT_TRUE(kept.ends_with("\n#20 frame"));
  EXPECT_FALSE(Json::parse(localDataFailureRecord(at, 264, "x", std::nullopt)).contains("stack"));
}

}  // namespace
}  // namespace vessa
