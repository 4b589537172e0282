#include "domain/reachable/reachable_listener_snapshot.h"

#include <gtest/gtest.h>

namespace vessa {
namespace {

// The presence service republishes only when the snapshot compares unequal:
// the same addresses found in another order or on another interface are
// the same listener.
TEST(ReachableListenerSnapshot, equal_for_the_same_port_epoch_and_address_set) {
  const ReachableGua first{"2001:db9::1", "eth0"};
  const ReachableGua second{"2001:db9::2", "eth0"};
  const auto base = ReachableListenerSnapshot::of({first, second}, "ZXBvY2gtMTc", 50000);
  EXPECT_EQ(base.fingerprint.size(), 64U);
  EXPECT_EQ(base, ReachableListenerSnapshot::of({second, first}, "ZXBvY2gtMTc", 50000));
  EXPECT_EQ(base, ReachableListenerSnapshot::of({{"2001:db9::1", "wlan0"}, second}, "ZXBvY2gtMTc", 50000));
  EXPECT_NE(base, ReachableListenerSnapshot::of({first}, "ZXBvY2gtMTc", 50000));
  EXPECT_NE(base, ReachableListenerSnapshot::of({first, second}, "ZXBvY2gtMTg", 50000));
  EXPECT_NE(base, ReachableListenerSnapshot::of({first, second}, "ZXBvY2gtMTc", 50001));
  EXPECT_NE(reachableGuaFingerprint({{"22001:db9::1", "eth0"}}), reachableGuaFingerprint({first, {"2", "eth0"}}))
      << "addresses are kept apart, not run together";
}

}  // namespace
}  // namespace vessa
