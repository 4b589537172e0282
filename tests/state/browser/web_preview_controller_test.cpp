#include "state/browser/web_preview_controller.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "support/loop_test.h"

namespace vessa {
namespace {

WebPreviewStatus at(std::string address) {
  WebPreviewStatus status;
  status.address = std::move(address);
  return status;
}

TEST(WebPreviewController, updates_in_one_turn_reach_listeners_once_as_the_last) {
  test::LoopDriver driver;
  WebPreviewController controller;
  std::vector<std::optional<std::string>> heard;
  auto listening = controller.addListener([&] { heard.push_back(controller.value().address); });
  controller.update(at("http://localhost:3000/a"));
  controller.update(at("http://localhost:3000/b"));
  EXPECT_TRUE(heard.empty()) << "told before the current work ended";
  driver.runUntilIdle();
  ASSERT_EQ(heard.size(), 1u);
  EXPECT_EQ(heard[0], "http://localhost:3000/b");

  // Back to the shown status within a turn is no change at all.
  controller.update(at("http://localhost:3000/c"));
  controller.update(at("http://localhost:3000/b"));
  controller.update(at("http://localhost:3000/b"));
  driver.runUntilIdle();
  EXPECT_EQ(heard.size(), 1u);
}

TEST(WebPreviewController, detaching_empties_the_status_and_a_disposed_one_tells_nobody) {
  test::LoopDriver driver;
  WebPreviewController controller;
  int told = 0;
  auto listening = controller.addListener([&] { ++told; });
  int backs = 0;
  controller.attachActions({.goBack = [&]() -> Task<void> {
                              ++backs;
                              co_return;
                            },
                            .pageOwn = []() -> Task<void> { co_return; }});
  EXPECT_TRUE(controller.pageAttached());
  driver.run(controller.goBack());
  EXPECT_EQ(backs, 1);
  controller.update(at("http://localhost:8000/"));
  driver.runUntilIdle();
  controller.detachActions();
  driver.runUntilIdle();
  EXPECT_FALSE(controller.pageAttached());
  EXPECT_EQ(controller.value(), WebPreviewStatus{});
  EXPECT_EQ(told, 2);
  driver.run(controller.goBack());
  EXPECT_EQ(backs, 1) << "went back without a page";
  EXPECT_EQ(driver.run(controller.currentTitle()), std::nullopt);

  controller.update(at("http://localhost:8000/x"));
  controller.dispose();
  driver.runUntilIdle();
  EXPECT_EQ(told, 2);
  EXPECT_FALSE(controller.value().address);
}

}  // namespace
}  // namespace vessa
