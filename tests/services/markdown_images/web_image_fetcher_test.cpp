#include "services/markdown_images/web_image_fetcher.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/base/errors.h"
#include "support/image_server_stand_in.h"
#include "support/loop_test.h"
#include "support/real_time_run.h"

namespace vessa {
namespace {

class WebImageFetcherTest : public test::LoopTest {
 protected:
  // The outcome of one fetch: the body, or none when it failed.
  std::optional<std::string> fetched(WebImageFetcher& fetcher, const std::string& uri,
                                     std::vector<WebImageProgress>* progress = nullptr) {
    auto future = fetcher.fetch(uri, [progress](WebImageProgress step) {
                                  if (progress) progress->push_back(step);
                                }).start();
    EXPECT_TRUE(test::runUntilRealTime(loop(), clock(), [&] { return future.isCompleted(); }))
        << uri << " never ended";
    if (!future.isCompleted()) return std::nullopt;
    if (future.hasError()) {
      const std::exception_ptr error = future.error();
      EXPECT_NE(errorAs<WebImageFetchError>(error), nullptr) << describeError(error);
      return std::nullopt;
    }
    return future.value();
  }
  test::ImageServerStandIn server;
};

TEST_F(WebImageFetcherTest, each_address_ends_with_its_bytes_or_a_fetch_error) {
  struct Case {
    const char* path;
    bool loads;
  };
  const std::vector<Case> cases = {
      {"/image.png", true}, {"/redirect", true}, {"/missing", false}, {"/loop", false}, {"/huge", false},
  };
  WebImageFetcher fetcher;
  for (const auto& c : cases) {
    const auto body = fetched(fetcher, server.url(c.path));
    EXPECT_EQ(body.has_value(), c.loads) << c.path;
    if (body && c.loads) {
      EXPECT_EQ(*body, test::ImageServerStandIn::pngBytes()) << c.path;
    }
  }
  EXPECT_EQ(server.requestsTo("/loop"), 4) << "the first request and three redirects";
  EXPECT_LT(server.hugeBytesSent(), 40u * 1024 * 1024) << "the transfer stops near the 16 MiB cap";
}

TEST_F(WebImageFetcherTest, a_stalled_body_fails_at_the_time_limit) {
  WebImageFetcher fetcher(WebImageFetchLimits{.timeout = std::chrono::seconds(1)});
  EXPECT_EQ(fetched(fetcher, server.url("/stall")), std::nullopt);
}

TEST_F(WebImageFetcherTest, refuses_addresses_that_are_not_plain_web_addresses) {
  WebImageFetcher fetcher;
  const std::vector<std::string> refused = {"file:///etc/passwd", "ftp://127.0.0.1/x.png",
                                            "http://user:secret@127.0.0.1:1/x.png", "not an address"};
  for (const auto& uri : refused) {
    EXPECT_EQ(fetched(fetcher, uri), std::nullopt) << uri;
  }
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(WebImageFetcherTest, reports_progress_against_the_length_the_server_gives) {
  WebImageFetcher fetcher;
  std::vector<WebImageProgress> progress;
  ASSERT_TRUE(fetched(fetcher, server.url("/image.png"), &progress));
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.back().received, test::ImageServerStandIn::pngBytes().size());
  EXPECT_EQ(progress.back().expected, test::ImageServerStandIn::pngBytes().size());
}

}  // namespace
}  // namespace vessa
