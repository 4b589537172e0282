/*
 * Checks how SupabaseRouteState picks between the backend's direct and proxy addresses. A failure
 * opens a timed bad window for one route, the windows decide the order in which the routes are
 * offered, and a later success closes a window early. The tests move time with advance, so window
 * lengths come out as exact seconds. Address rewriting is tested apart from this, on states with
 * no failures.
 */
#include "config/backend_client/supabase_route.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "support/loop_test.h"

namespace vessa {
namespace {

using namespace std::chrono_literals;
using test::LoopTest;

constexpr const char* kDirect = "https://abcd.backend.example";
constexpr const char* kProxy = "https://makers.example/sb";

class SupabaseRouteTest : public LoopTest {};

TEST_F(SupabaseRouteTest, repeated_failures_widen_the_bad_window_until_a_quiet_spell_resets_it) {
  SupabaseRouteState state(kDirect, kProxy);
  std::vector<std::int64_t> windows;
  // Each failure lands just after the previous window ended.
  for (int i = 0; i < 6; ++i) {
    // One failure per pass: 60 s doubles up to 480 s, and the next step, 960 s, is held at 600 s.
    // isBad turns false exactly at a window's end, so the seconds counted equal its length.
    state.markUnreachable(SupabaseRoute::direct);
    std::int64_t seconds = 0;
    while (state.isBad(SupabaseRoute::direct)) {
      advance(1s);
      ++seconds;
    }
    windows.push_back(seconds);
  }
  EXPECT_EQ(windows, (std::vector<std::int64_t>{60, 120, 240, 480, 600, 600}));

  // 600 s or more after the last window ended, the count starts again.
  advance(600s);
  state.markUnreachable(SupabaseRoute::direct);
  advance(59s);
  EXPECT_TRUE(state.isBad(SupabaseRoute::direct));
  advance(1s);
  EXPECT_FALSE(state.isBad(SupabaseRoute::direct));
}

TEST_F(SupabaseRouteTest, orders_routes_by_which_is_bad_and_which_recovers_sooner) {
  SupabaseRouteState state(kDirect, kProxy);
  using R = SupabaseRoute;
  EXPECT_EQ(state.ordered(), (std::array<R, 2>{R::direct, R::proxy}));
  state.markUnreachable(R::direct);
  EXPECT_EQ(state.ordered(), (std::array<R, 2>{R::proxy, R::direct}));
  EXPECT_TRUE(state.preferProxy());
  // Both bad with the same end: direct first.
  state.markUnreachable(R::proxy);
  SupabaseRouteState tie(kDirect, kProxy);
  tie.markUnreachable(R::direct);
  tie.markUnreachable(R::proxy);
  EXPECT_EQ(tie.ordered(), (std::array<R, 2>{R::direct, R::proxy}));
  // The proxy's window ends sooner once direct has a second strike.
  advance(61s);
  state.markUnreachable(R::direct);
  state.markUnreachable(R::proxy);
  advance(1s);
  // Both second strikes were recorded at 61 s and last 120 s, to 181 s. This mark at 62 s falls
  // inside direct's open window and must still move its end later; if it were ignored, the tie
  // would put direct first.
  state.markUnreachable(R::direct);
  EXPECT_EQ(state.ordered(), (std::array<R, 2>{R::proxy, R::direct}));
}

TEST_F(SupabaseRouteTest, a_success_that_started_before_the_failure_does_not_clear_it) {
  SupabaseRouteState state(kDirect, kProxy);
  const Instant early = state.beginAttempt();
  advance(1s);
  state.markUnreachable(SupabaseRoute::direct);
  state.markReachable(SupabaseRoute::direct, early);
  EXPECT_TRUE(state.isBad(SupabaseRoute::direct));
  // The clock has not moved since the failure: beginning after it is enough to clear it.
  state.markReachable(SupabaseRoute::direct, state.beginAttempt());
  EXPECT_FALSE(state.isBad(SupabaseRoute::direct));
  // Cleared means the next failure is a first strike again.
  state.markUnreachable(SupabaseRoute::direct);
  // A second strike would last 120 s and still be open here.
  advance(60s);
  EXPECT_FALSE(state.isBad(SupabaseRoute::direct));
}

TEST_F(SupabaseRouteTest, rewrites_backend_addresses_onto_the_proxy_base) {
  struct Case {
    const char* proxy;
    const char* uri;
    const char* expected;
  };
  // Path and query are carried over unchanged, `%20` included, and a base ending in a slash adds
  // no second one. The proxy decides whether the result is encrypted, the request whether it is a
  // WebSocket: wss onto an http base gives ws.
  const Case cases[] = {
      {kProxy, "https://abcd.backend.example/rest/v1/devices?select=*&id=eq.a%20b",
       "https://makers.example/sb/rest/v1/devices?select=*&id=eq.a%20b"},
      {"https://makers.example/sb/", "https://abcd.backend.example/auth/v1/health",
       "https://makers.example/sb/auth/v1/health"},
      {kProxy, "wss://abcd.backend.example/realtime/v1/websocket?vsn=1.0.0",
       "wss://makers.example/sb/realtime/v1/websocket?vsn=1.0.0"},
      {"http://127.0.0.1:8080/sb", "wss://abcd.backend.example/realtime/v1/websocket",
       "ws://127.0.0.1:8080/sb/realtime/v1/websocket"},
      {"http://127.0.0.1:8080/sb", "https://abcd.backend.example/functions/v1/x",
       "http://127.0.0.1:8080/sb/functions/v1/x"},
      {"https://[::1]:9443/sb", "https://abcd.backend.example/rest/v1/t", "https://[::1]:9443/sb/rest/v1/t"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.uri);
    SupabaseRouteState state(kDirect, c.proxy);
    EXPECT_EQ(state.toProxy(c.uri), c.expected);
    EXPECT_EQ(state.resolve(c.uri, SupabaseRoute::proxy), c.expected);
    EXPECT_EQ(state.resolve(c.uri, SupabaseRoute::direct), c.uri);
  }
  EXPECT_EQ(SupabaseRouteState(kDirect, kProxy).directHost(), "abcd.backend.example");
}

}  // namespace
}  // namespace vessa
