/*
 * Checks how localDataPane turns a recovery state into what the pane shows: a retry button or a
 * reconnecting ring, and the error's text if there is any.
 */
#include "state/frame/local_data_pane.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace vessa {
namespace {

// An empty error text leaves the exception pointer null, which is a state without an error and not
// one with a blank message.
LocalDataRecoveryState recovery(int attempt, bool retrying, bool exhausted, std::string error = "") {
  LocalDataRecoveryState state;
  state.attempt = attempt;
  state.retrying = retrying;
  state.exhausted = exhausted;
  if (!error.empty()) state.error = std::make_exception_ptr(std::runtime_error(error));
  return state;
}

TEST(LocalDataPane, the_ring_shows_only_while_an_automatic_retry_is_on_its_way) {
  struct Case {
    const char* name;
    LocalDataRecoveryState state;
    bool button;
    bool ring;
  };
  // Button and ring exclude each other in each row. Retrying alone gives the ring, but exhausted
  // outweighs it: (3, true, true) still shows the button.
  const Case cases[] = {
      {"first retry pending", recovery(0, true, false), false, true},
      {"second retry pending", recovery(1, true, false), false, true},
      {"retries used up", recovery(3, false, true), true, false},
      // A timer armed again after exhaustion does not hide the button.
      {"exhausted but armed", recovery(3, true, true), true, false},
      {"nothing scheduled", recovery(0, false, false), true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto model = localDataPane(c.state);
    EXPECT_EQ(model.retryButton, c.button);
    EXPECT_EQ(model.reconnecting, c.ring);
  }
}

TEST(LocalDataPane, the_error_is_its_text_trimmed_and_a_blank_one_is_none) {
  // White space goes at both ends, while the spaces between the words stay.
  EXPECT_EQ(localDataPane(recovery(1, true, false, "  \n database is locked\t\n")).error, "database is locked");
  EXPECT_EQ(localDataPane(recovery(1, true, false, " \n\t ")).error, std::nullopt);
  EXPECT_EQ(localDataPane(recovery(1, true, false)).error, std::nullopt);
}

}  // namespace
}  // namespace vessa
