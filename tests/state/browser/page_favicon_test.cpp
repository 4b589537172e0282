/*
 * Checks where the icon for an origin comes from: a pinned link's stored icon first, then the
 * network, with the outcome remembered. Pins go straight into the database, lookups run through
 * the provider, and the sites' request count tells whether the network was used.
 */
#include "state/browser/page_favicon.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "database/app_database.h"
#include "icon_sites_fixture.h"
#include "services/browser/favicon_service.h"
#include "support/real_time_run.h"
#include "../projects/projects_fixture.h"

namespace vessa {
namespace {

constexpr char kSignedOut[] = "local";

// The per-origin icons over a real database (signed out), the service's
// requests going to the test's sites.
class PageFaviconTest : public test::ProjectsTest<> {
 protected:
  std::vector<ProviderOverride> extraOverrides() override {
    return {faviconServiceProvider.overrideWithValue(sites_.service())};
  }
  // The loop runs in real time because replies come over a real socket. A lookup that ends in an
  // error gives nullopt just like a missing icon; only one that doesn't finish fails the test
  // here.
  std::optional<Blob> iconFor(const std::string& origin) {
    auto future = container_->read(pageFaviconProvider(origin).future());
    EXPECT_TRUE(test::runUntilRealTime(loop(), clock(), [&] { return future.isCompleted(); })) << origin;
    if (!future.isCompleted() || future.hasError()) return std::nullopt;
    return future.value();
  }
  void pinWithIcon(const std::string& url, Blob icon) {
    const auto link = run(database().pinLink(kSignedOut, url, std::nullopt));
    run(database().setPinnedLinkIcon(kSignedOut, link.id, std::move(icon)));
  }

  test::IconSites sites_;
};

TEST_F(PageFaviconTest, a_pinned_link_of_the_same_origin_answers_before_any_request) {
  const Blob dialIcon = {'d', 'i', 'a', 'l'};
  pinWithIcon("http://dial.test/docs/page?x=1", dialIcon);
  pinWithIcon("http://empty.test/", Blob{});
  struct Case {
    std::string origin;
    std::optional<Blob> icon;
    bool requested;
  };
  // Origins are compared after normalizing, so upper case and an explicit port 80 still find the
  // pin, while port 8080 is another origin. An empty stored icon counts as none and leads to a
  // request. Malformed or non-http origins give nothing and cause no request.
  const std::vector<Case> cases = {
      {"http://dial.test", dialIcon, false},
      {"HTTP://Dial.test:80", dialIcon, false},
      {"http://dial.test:8080", sites_.icon, true},
      {"http://empty.test", sites_.icon, true},
      {"http://other.test", sites_.icon, true},
      {"", std::nullopt, false},
      {"ftp://dial.test", std::nullopt, false},
      {"http://", std::nullopt, false},
      {"not an origin", std::nullopt, false},
  };
  for (const auto& c : cases) {
    // Requests add up across the rows, so each row is judged by the increase: the same icon bytes
    // alone wouldn't prove their source.
    const std::size_t before = sites_.requestCount();
    EXPECT_EQ(iconFor(c.origin), c.icon) << c.origin;
    EXPECT_EQ(sites_.requestCount() > before, c.requested) << c.origin;
  }
}

TEST_F(PageFaviconTest, each_origin_is_looked_up_once_even_when_it_has_no_icon) {
  EXPECT_EQ(iconFor("http://held.test"), std::nullopt);
  const std::size_t asked = sites_.requestCount();
  EXPECT_GT(asked, 0u);
  // The pin would now answer for this origin, but the earlier result without an icon is kept, so
  // the late icon isn't seen.
  pinWithIcon("http://held.test/", Blob{'l', 'a', 't', 'e'});
  EXPECT_EQ(iconFor("http://held.test"), std::nullopt);
  EXPECT_EQ(iconFor("http://other.test"), sites_.icon);
  EXPECT_EQ(iconFor("http://other.test"), sites_.icon);
  EXPECT_EQ(sites_.requestCount(), asked + 2) << "the other site's page and its icon, once";
}

}  // namespace
}  // namespace vessa
