/*
 * Checks two decisions of the reconnect logic by table: how long to wait after a run of failures,
 * and whether an error means that the link itself is gone. Both tests pass their rows one by one
 * through a single call and stream the row's name into a non-fatal expectation, so a bad row is
 * reported by name and the later rows still run.
 */
#include "services/connection/backoff.h"

#include <gtest/gtest.h>

#include <vector>

#include "services/connection/dead_link.h"
#include "services/ssh/ssh_handle.h"

namespace vessa {
namespace {

TEST(BackoffDelayTest, doubles_from_the_base_with_the_power_capped_at_eight_and_the_result_at_the_ceiling) {
  struct Case {
    const char* name;
    Duration base;
    int failures;
    Duration ceiling;
    Duration expected;
  };
  // The wait is the base times 2^failures, then cut to the ceiling: four failures give 16 s, five
  // give 32 s and so 30 s. The 10 ms rows have a ceiling of an hour, so that the cap on the power
  // is what stops them, at 10 ms * 256 = 2560 ms.
  const std::vector<Case> cases = {
      {"negative count gives the base", seconds(1), -3, seconds(30), seconds(1)},
      {"zero gives the base", seconds(1), 0, seconds(30), seconds(1)},
      {"one doubles", seconds(1), 1, seconds(30), seconds(2)},
      {"four", seconds(1), 4, seconds(30), seconds(16)},
      {"five meets the ceiling", seconds(1), 5, seconds(30), seconds(30)},
      {"power stops at eight", milliseconds(10), 8, hours(1), milliseconds(2560)},
      {"beyond eight stays at 2^8", milliseconds(10), 40, hours(1), milliseconds(2560)},
      {"huge count does not overflow", seconds(1), 1 << 30, seconds(30), seconds(30)},
      {"base above the ceiling is capped once doubled", seconds(60), 1, seconds(30), seconds(30)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(backoffDelay(c.base, c.failures, c.ceiling), c.expected) << c.name;
  }
}

TEST(ErrorSuggestsDeadLinkTest, only_socket_timeout_and_closed_transport_errors_mean_a_dead_link) {
  struct Case {
    const char* name;
    std::exception_ptr error;
    bool dead;
  };
  // The type decides, not the text: "Transport is closed" counts as a dead link in an
  // SshTransportClosedError but not in the three other types that carry it here. The last two rows
  // hold a thrown int and a null pointer, which must give false; rethrowing a null exception_ptr
  // is undefined.
  const std::vector<Case> cases = {
      {"socket error", std::make_exception_ptr(SshSocketError("Connection reset by peer")), true},
      {"time-out", std::make_exception_ptr(TimeoutError("liveness probe did not complete")), true},
      {"transport closed", std::make_exception_ptr(SshTransportClosedError("Transport is closed")), true},
      {"connection closed by the server",
       std::make_exception_ptr(SshTransportClosedError("Connection closed: Socket error: disconnected")), true},
      {"other state error of the SSH client", std::make_exception_ptr(SshStateError("Channel not open")), false},
      {"SSH state error with the text of a closed transport",
       std::make_exception_ptr(SshStateError("Transport is closed")), false},
      {"SSH state error saying the connection closed",
       std::make_exception_ptr(SshStateError("exec failed: Connection closed by remote")), false},
      {"plain state error with the same text", std::make_exception_ptr(StateError("Transport is closed")), false},
      {"channel refused", std::make_exception_ptr(SshChannelError("administratively prohibited")), false},
      {"authentication", std::make_exception_ptr(SshAuthenticationError("denied")), false},
      {"not an application error", std::make_exception_ptr(std::runtime_error("Transport is closed")), false},
      {"non-standard throw", std::make_exception_ptr(42), false},
      {"no error", std::exception_ptr(), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(errorSuggestsDeadLink(c.error), c.dead) << c.name;
  }
}

}  // namespace
}  // namespace vessa
