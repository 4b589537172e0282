/*
 * Checks the window limit of the session catalog: a window starts at 200, and loadMore on the
 * notifier raises that of one key, which listeners hear as a change.
 */
#include "state/session_catalog/session_catalog_window_limit.h"

#include <gtest/gtest.h>

#include "core/providers/provider_container.h"

namespace vessa {
namespace {

TEST(SessionCatalogWindowLimit, each_load_more_adds_two_hundred_to_its_own_window) {
  ProviderContainer container;
  auto limit = container.read(sessionCatalogWindowLimitProvider.notifier());
  int changes = 0;
  auto subscription = container.listen(sessionCatalogWindowLimitProvider, [&](const auto&, const auto&) { ++changes; });
  const SessionCatalogWindowKey app{"h1", "/w/app"};
  const SessionCatalogWindowKey sameOnOtherHost{"h2", "/w/app"};

  EXPECT_EQ(sessionCatalogWindowLimitFor(*container.read(sessionCatalogWindowLimitProvider), app), 200);
  limit->loadMore(app);
  EXPECT_EQ(sessionCatalogWindowLimitFor(*container.read(sessionCatalogWindowLimitProvider), app), 400);
  limit->loadMore(app);
  const auto limits = container.read(sessionCatalogWindowLimitProvider);
  EXPECT_EQ(sessionCatalogWindowLimitFor(*limits, app), 600);
  // The key holds host and path, so the same path on "h2" still reads the starting 200.
  EXPECT_EQ(sessionCatalogWindowLimitFor(*limits, sameOnOtherHost), 200);
  // Two calls, two notifications: reading a limit adds none.
  EXPECT_EQ(changes, 2);
}

}  // namespace
}  // namespace vessa
