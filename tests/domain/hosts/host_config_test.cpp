/*
 * Checks that the stored names of the auth and transport values convert both ways and that lookup
 * is exact, with no case folding or trimming.
 */
#include "domain/hosts/host_config.h"

#include <gtest/gtest.h>

namespace vessa {
namespace {

TEST(HostConfigNames, every_value_reads_back_by_its_stored_name_and_nothing_else_matches) {
  for (auto auth : {HostAuth::password, HostAuth::key}) EXPECT_EQ(hostAuthNamed(hostAuthName(auth)), auth);
  for (auto transport : {HostTransport::direct, HostTransport::cloudflare, HostTransport::local}) {
    EXPECT_EQ(hostTransportNamed(hostTransportName(transport)), transport);
  }
  // The round trip would still pass if both directions were renamed together, so literal names pin
  // the stored text.
  EXPECT_EQ(hostAuthName(HostAuth::key), "key");
  EXPECT_EQ(hostTransportName(HostTransport::cloudflare), "cloudflare");
  for (const char* unknown : {"", "Password", "KEY", "certificate", "password "}) {
    EXPECT_EQ(hostAuthNamed(unknown), std::nullopt) << unknown;
  }
  for (const char* unknown : {"", "Direct", "relay", "tailscale", " local"}) {
    EXPECT_EQ(hostTransportNamed(unknown), std::nullopt) << unknown;
  }
}

}  // namespace
}  // namespace vessa
