#include "domain/routes/iroh_presence_descriptor.h"

#include <gtest/gtest.h>

namespace vessa {
namespace {

// A host record keeps the descriptor its presence handed over; the record is
// republished only when it compares unequal, so the comparison must look into
// the descriptor's members and not stop at the device.
TEST(IrohPresenceDescriptor, equal_only_for_the_same_device_with_the_same_descriptor) {
  const IrohPresenceDescriptor base{"mac-1", Json::parse(R"({"node":"n1","relay":{"url":"https://r1"}})")};
  EXPECT_EQ(base, (IrohPresenceDescriptor{"mac-1", Json::parse(R"({"node":"n1","relay":{"url":"https://r1"}})")}));
  EXPECT_NE(base, (IrohPresenceDescriptor{"mac-2", base.descriptor}));
  EXPECT_NE(base, (IrohPresenceDescriptor{"mac-1", Json::parse(R"({"node":"n1","relay":{"url":"https://r2"}})")}));
  EXPECT_NE(base, (IrohPresenceDescriptor{"mac-1", Json::object()}));
}

}  // namespace
}  // namespace vessa
