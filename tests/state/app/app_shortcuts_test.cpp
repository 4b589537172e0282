#include "state/app/app_shortcuts.h"

#include <gtest/gtest.h>

#include "support/loop_test.h"

namespace vessa {
namespace {

TEST(AppShortcuts, each_kind_runs_its_step_and_files_need_a_selected_project) {
  const std::optional<std::string> project = "p1";
  struct Case {
    AppShortcut kind;
    std::optional<std::string> target;
    AppShortcutStep expected;
  };
  const Case cases[] = {
      {AppShortcut::openApp, project, AppShortcutStep::nothing},
      {AppShortcut::openFiles, project, AppShortcutStep::openFiles},
      {AppShortcut::openFiles, std::nullopt, AppShortcutStep::nothing},
      {AppShortcut::openBrowser, std::nullopt, AppShortcutStep::openBrowser},
      {AppShortcut::showLastScreen, std::nullopt, AppShortcutStep::showLastScreen},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(appShortcutStep(c.kind, c.target), c.expected) << static_cast<int>(c.kind);
  }
}

class AppShortcutRequestsTest : public test::LoopTest {};

TEST_F(AppShortcutRequestsTest, a_repeated_request_of_the_same_kind_still_reaches_the_listener) {
  ProviderContainer container;
  int heard = 0;
  auto listening = container.listen(appShortcutRequestProvider, [&](const auto&, const auto& next) {
    if (*next) ++heard;
  });
  EXPECT_EQ(*container.read(appShortcutRequestProvider), std::nullopt);
  auto requests = container.read(appShortcutRequestProvider.notifier());
  requests->request(AppShortcut::openFiles, 7);
  requests->request(AppShortcut::openFiles, 7);
  EXPECT_EQ(heard, 2);
  EXPECT_EQ((*container.read(appShortcutRequestProvider))->number, 7);
}

}  // namespace
}  // namespace vessa
