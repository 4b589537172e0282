#include "services/devices/local_verification.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "support/log_capture.h"
#include "support/loop_test.h"
#include "support/pkexec_stand_in.h"

namespace vessa {
namespace {

class LocalVerificationTest : public test::LoopTest {};

TEST_F(LocalVerificationTest, only_a_zero_exit_of_the_polkit_check_verifies_the_user) {
  test::PkexecStandIn pkexec(0);
  EXPECT_TRUE(localAuthAvailable(pkexec.program()));
  EXPECT_TRUE(run(authenticateLocal(pkexec.program())));
  EXPECT_EQ(pkexec.callsMade(), "/bin/true\n") << "the harmless program is its only argument";
  // pkexec exits with 126 when the dialog is dismissed and 127 when authorisation is not obtained;
  // 1 covers an ordinary failure status.
  for (int refused : {126, 127, 1}) {
    pkexec.answer(refused);
    EXPECT_FALSE(run(authenticateLocal(pkexec.program()))) << refused;
  }
}

TEST_F(LocalVerificationTest, a_missing_or_unrunnable_program_is_unavailable_and_verifies_nobody) {
  test::LogCapture quiet;
  test::PkexecStandIn pkexec(0);
  ::chmod(pkexec.program().c_str(), 0600);
  // The file still exists but has no execute bit, so finding it is not enough to call the check
  // available.
  EXPECT_FALSE(localAuthAvailable(pkexec.program()));
  pkexec.remove();
  EXPECT_FALSE(localAuthAvailable(pkexec.program()));
  EXPECT_FALSE(run(authenticateLocal(pkexec.program())));
}

}  // namespace
}  // namespace vessa
