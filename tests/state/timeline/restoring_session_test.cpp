#include "state/timeline/restoring_session.h"

#include <gtest/gtest.h>

#include "state/navigation/nav_context.h"

namespace vessa {
namespace {

TEST(RestoringSession, waits_only_for_a_selected_session_without_a_tab) {
  struct Case {
    bool hasTab;
    std::optional<std::string> kind;
    std::optional<std::string> id;
    std::optional<std::string> expect;
  };
  const Case cases[] = {
      {false, "agent", "abc123", "abc123"},
      {false, "tmux", "dev", "dev"},
      {true, "agent", "abc123", std::nullopt},
      {false, "new", "draft-1", std::nullopt},
      {false, "agent", std::nullopt, std::nullopt},
      {false, "agent", "", std::nullopt},
  };
  for (const auto& row : cases) {
    NavContext navigation;
    navigation.selectedSessionKind = row.kind;
    navigation.selectedSessionId = row.id;
    EXPECT_EQ(restoringSessionId(row.hasTab, navigation), row.expect) << row.id.value_or("(none)");
  }
}

}  // namespace
}  // namespace vessa
