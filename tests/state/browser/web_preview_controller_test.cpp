/*
 * Checks how the preview controller passes status from a page to its listeners and actions from
 * its owner to the page. Updates are gathered and told on a later turn of the loop, so each test
 * runs the loop before it counts notifications. Page actions run while a page is attached;
 * detaching empties the status and tells the listeners, whereas disposing empties it silently and
 * for good.
 */
#include "state/browser/web_preview_controller.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "support/loop_test.h"

namespace vessa {
namespace {

// A status with the address set and the other fields at their defaults, so whole statuses can be
// compared.
WebPreviewStatus at(std::string address) {
  WebPreviewStatus status;
  status.address = std::move(address);
  return status;
}

TEST(WebPreviewController, updates_in_one_turn_reach_listeners_once_as_the_last) {
  test::LoopDriver driver;
  WebPreviewController controller;
  std::vector<std::optional<std::string>> heard;
  // The listener gets no argument and reads the value when it is told, which is how the test sees
  // the state at that moment.
  auto listening = controller.addListener([&] { heard.push_back(controller.value().address); });
  controller.update(at("http://localhost:3000/a"));
  controller.update(at("http://localhost:3000/b"));
  EXPECT_TRUE(heard.empty()) << "told before the current work ended";
  driver.runUntilIdle();
  ASSERT_EQ(heard.size(), 1u);
  EXPECT_EQ(heard[0], "http://localhost:3000/b");

  // An update equal to the shown status is ignored, so the pending one
  // still reaches the listeners.
  controller.update(at("http://localhost:3000/c"));
  // At this point b is the shown status and c is waiting. Since b equals the shown one, it does
  // not replace c.
  controller.update(at("http://localhost:3000/b"));
  driver.runUntilIdle();
  ASSERT_EQ(heard.size(), 2u);
  EXPECT_EQ(heard[1], "http://localhost:3000/c");

  // Alone, an update to the shown status tells nobody.
  controller.update(at("http://localhost:3000/c"));
  driver.runUntilIdle();
  EXPECT_EQ(heard.size(), 2u);
}

TEST(WebPreviewController, copy_with_replaces_only_the_fields_given) {
  const auto loading = at("http://localhost:3000/").copyWith({.canGoBack = true, .loading = true});
  EXPECT_EQ(loading.address, "http://localhost:3000/");
  EXPECT_TRUE(loading.canGoBack);
  EXPECT_TRUE(loading.loading);
  EXPECT_FALSE(loading.crashed);
  // A field given as false is still given: loading is cleared, while canGoBack, left out, stays
  // true.
  const auto moved = loading.copyWith({.address = "http://localhost:3000/b", .loading = false});
  EXPECT_EQ(moved, at("http://localhost:3000/b").copyWith({.canGoBack = true}));
  EXPECT_EQ(moved.copyWith({}), moved);
}

TEST(WebPreviewController, a_disposed_controller_runs_no_page_action) {
  test::LoopDriver driver;
  WebPreviewController controller;
  int told = 0;
  auto listening = controller.addListener([&] { ++told; });
  std::vector<std::string> loaded;
  int backs = 0;
  auto load = [&](std::string uri) -> Task<void> {
    loaded.push_back(std::move(uri));
    co_return;
  };
  auto back = [&]() -> Task<void> {
    ++backs;
    co_return;
  };
  // Attached before disposal, and the first load proves the action is wired, so the later silence
  // is due to dispose().
  controller.attachActions({.goBack = back, .pageOwn = []() -> Task<void> { co_return; }, .loadUrl = load});
  driver.run(controller.loadUrl("http://localhost:3000/"));
  EXPECT_EQ(loaded.size(), 1u);

  controller.dispose();
  controller.update(at("http://localhost:3000/after"));
  driver.run(controller.loadUrl("http://localhost:3000/after"));
  driver.run(controller.goBack());
  // Attaching again must not revive a disposed controller: the goBack below leaves the count at
  // zero.
  controller.attachActions({.goBack = back, .pageOwn = []() -> Task<void> { co_return; }, .loadUrl = load});
  driver.run(controller.goBack());
  driver.runUntilIdle();
  EXPECT_EQ(loaded.size(), 1u);
  EXPECT_EQ(backs, 0);
  EXPECT_EQ(told, 0);
  EXPECT_EQ(controller.value(), WebPreviewStatus{});
  EXPECT_FALSE(controller.pageAttached());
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
  // Lets the update be told by itself. Without this turn the update and the detaching could merge
  // into one notification.
  driver.runUntilIdle();
  controller.detachActions();
  driver.runUntilIdle();
  EXPECT_FALSE(controller.pageAttached());
  EXPECT_EQ(controller.value(), WebPreviewStatus{});
  // One for the update to port 8000 and one for the emptied status after detaching.
  EXPECT_EQ(told, 2);
  driver.run(controller.goBack());
  EXPECT_EQ(backs, 1) << "went back without a page";
  EXPECT_EQ(driver.run(controller.currentTitle()), std::nullopt);

  controller.update(at("http://localhost:8000/x"));
  // The update just above is still waiting, and disposal drops it: the count stays at two and the
  // address is gone.
  controller.dispose();
  driver.runUntilIdle();
  EXPECT_EQ(told, 2);
  EXPECT_FALSE(controller.value().address);
}

}  // namespace
}  // namespace vessa
