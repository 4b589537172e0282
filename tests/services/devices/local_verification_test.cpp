#include "services/devices/local_verification.h"

#include <gtest/gtest.h>

#include "support/log_capture.h"
#include "support/loop_test.h"
#include "support/pkexec_stand_in.h"

namespace vessa {
namespace {

class LocalVerificationTest : public test::LoopTest {};

TEST_F(LocalVerificationTest, only_a_zero_exit_of_the_polkit_check_verifies_the_user) {
  test::PkexecStandIn pkexec(0);
  EXPECT_TRUE(run(authenticateLocal()));
  EXPECT_EQ(pkexec.callsMade(), "/bin/true\n");
  for (int refused : {126, 127, 1}) {
    pkexec.answer(refused);
    EXPECT_FALSE(run(authenticateLocal())) << refused;
  }
}

TEST_F(LocalVerificationTest, without_pkexec_nobody_is_verified) {
  test::LogCapture quiet;
  test::PkexecStandIn pkexec;
  pkexec.remove();
  EXPECT_FALSE(run(authenticateLocal()));
}

}  // namespace
}  // namespace vessa
