#include "domain/reachable/direct_address.h"
#include "domain/reachable/direct_address_map.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "core/base/errors.h"

namespace vessa {

void PrintTo(const DirectAddressEntry& entry, std::ostream* out) {
  *out << "{" << entry.address << " at " << entry.at.toIso8601() << (entry.at.isUtc() ? "" : " local") << "}";
}

namespace {

struct ChannelCase {
  std::string text;
  ConnectionChannel channel;
};

TEST(DirectAddressChannel, tailnet_ranges_are_tailscale_and_everything_else_is_lan) {
  const ChannelCase cases[] = {
      // 100.64.0.0/10 and its edges.
      {"100.64.0.0", ConnectionChannel::tailscale},
      {"100.101.2.3", ConnectionChannel::tailscale},
      {"100.127.255.255", ConnectionChannel::tailscale},
      {"100.63.255.255", ConnectionChannel::lan},
      {"100.128.0.0", ConnectionChannel::lan},
      {"101.64.0.1", ConnectionChannel::lan},
      // fd7a:115c:a1e0::/48 in any spelling, and its neighbours.
      {"fd7a:115c:a1e0::1", ConnectionChannel::tailscale},
      {"FD7A:115C:A1E0:ab12:cd34::53", ConnectionChannel::tailscale},
      {"fd7a:115c:a1e0:ffff:ffff:ffff:ffff:ffff", ConnectionChannel::tailscale},
      {"fd7a:115c:a1e1::1", ConnectionChannel::lan},
      {"fd7a:115c::1", ConnectionChannel::lan},
      {"::ffff:100.64.0.1", ConnectionChannel::lan},
      // Private LAN ranges, link-local and loopback.
      {"10.0.0.4", ConnectionChannel::lan},
      {"172.16.5.9", ConnectionChannel::lan},
      {"192.168.1.20", ConnectionChannel::lan},
      {"169.254.10.1", ConnectionChannel::lan},
      {"127.0.0.1", ConnectionChannel::lan},
      {"fe80::1c2a:3bff:fe4d:5e6f", ConnectionChannel::lan},
      {"fd12:3456:789a::1", ConnectionChannel::lan},
      // Public addresses.
      {"8.8.8.8", ConnectionChannel::lan},
      {"2001:4860:4860::8888", ConnectionChannel::lan},
      // Not a bare address: a tailnet address in disguise is still not one.
      {"", ConnectionChannel::lan},
      {"mac-studio.local", ConnectionChannel::lan},
      {" 100.64.0.1", ConnectionChannel::lan},
      {"100.64.0.1 ", ConnectionChannel::lan},
      {"100.64.0.1/10", ConnectionChannel::lan},
      {"100.64.0.1:22", ConnectionChannel::lan},
      {"100.064.0.1", ConnectionChannel::lan},
      {"100.64.0", ConnectionChannel::lan},
      {"100.64.0.256", ConnectionChannel::lan},
      {"100.64.0.1.5", ConnectionChannel::lan},
      {"fd7a:115c:a1e0::1%eth0", ConnectionChannel::lan},
      {"[fd7a:115c:a1e0::1]", ConnectionChannel::lan},
      {"fd7a:115c:a1e0:::1", ConnectionChannel::lan},
      {std::string("100.64.0.1\0", 11), ConnectionChannel::lan},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(classifyDirectIp(c.text), c.channel) << "'" << c.text << "'";
    EXPECT_EQ(isTailnetAddress(c.text), c.channel == ConnectionChannel::tailscale) << "'" << c.text << "'";
  }
}

Instant at(int hour, int minute = 0) {
  // 2026-01-01 in UTC.
  return Instant::fromSecondsSinceEpoch(1767225600 + hour * 3600 + minute * 60, true);
}

struct KeepCase {
  const char* name;
  std::vector<DirectAddressEntry> entries;
  std::vector<DirectAddressEntry> kept;
};

TEST(KeepLatestPerChannel, keeps_the_latest_address_of_each_channel_newest_first) {
  const KeepCase cases[] = {
      {"nothing", {}, {}},
      {"the later LAN address replaces the earlier; the tailnet one stays beside it",
       {{"192.168.1.20", at(10)}, {"192.168.1.30", at(11)}, {"100.101.2.3", at(9)}},
       {{"192.168.1.30", at(11)}, {"100.101.2.3", at(9)}}},
      {"an earlier entry listed later does not replace",
       {{"192.168.1.30", at(11)}, {"10.0.0.4", at(10)}},
       {{"192.168.1.30", at(11)}}},
      {"a tie keeps the first seen",
       {{"fd7a:115c:a1e0::7", at(8)}, {"100.64.9.9", at(8)}, {"10.0.0.4", at(7)}},
       {{"fd7a:115c:a1e0::7", at(8)}, {"10.0.0.4", at(7)}}},
      {"a newer tailnet address comes first",
       {{"10.0.0.4", at(7)}, {"100.64.9.9", at(8, 30)}},
       {{"100.64.9.9", at(8, 30)}, {"10.0.0.4", at(7)}}},
      {"addresses are trimmed before they are classified; blank ones are dropped",
       {{" \t100.64.9.9\n", at(6)}, {"   ", at(12)}, {"", at(13)}, {" host.lan ", at(5)}},
       {{"100.64.9.9", at(6)}, {"host.lan", at(5)}}},
      {"host names are on the LAN channel",
       {{"mac-studio.local", at(5)}, {"192.168.1.30", at(4)}},
       {{"mac-studio.local", at(5)}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(keepLatestPerChannel(c.entries), c.kept) << c.name;
  }
}

// ---- The stored form

// 2026-01-01T10:00:00Z.
constexpr std::int64_t kTenOClock = 1767261600LL * 1'000'000;

Instant utc(std::int64_t microseconds) { return Instant::fromMicrosecondsSinceEpoch(microseconds, true); }

TEST(DirectAddressMap, writes_one_member_per_address_in_order_with_utc_times) {
  std::vector<DirectAddressEntry> entries = {
      {"192.168.1.30", utc(kTenOClock + 123'000)},
      // A local-time view of a moment is written as that moment in UTC.
      {"100.101.2.3", Instant::fromMicrosecondsSinceEpoch(kTenOClock - 3600'000'000LL + 5, false)},
  };
  EXPECT_EQ(encodeDirectAddressMap(entries),
            R"({"192.168.1.30":"2026-01-01T10:00:00.123Z","100.101.2.3":"2026-01-01T09:00:00.000005Z"})");
  EXPECT_EQ(encodeDirectAddressMap({}), "{}");
}

TEST(DirectAddressMap, reads_back_what_it_wrote) {
  std::vector<DirectAddressEntry> entries = {{"fd7a:115c:a1e0::1", utc(kTenOClock + 1)},
                                             {"10.0.0.4", utc(kTenOClock - 60'000'000)}};
  EXPECT_EQ(decodeDirectAddressMap(encodeDirectAddressMap(entries)), entries);
}

TEST(DirectAddressMap, reads_members_in_document_order_and_skips_what_does_not_parse) {
  auto entries = decodeDirectAddressMap(R"({
    "10.0.0.9": "2026-01-01T12:00:00+02:00",
    "": "2026-01-01T10:00:00Z",
    "10.0.0.5": "yesterday",
    "10.0.0.6": 5,
    "10.0.0.7": null,
    "10.0.0.8": {"at": "2026-01-01T10:00:00Z"},
    " 100.64.0.1 ": "2026-01-01T08:00:00.5Z"
  })");
  std::vector<DirectAddressEntry> expected = {{"10.0.0.9", utc(kTenOClock)},
                                              {" 100.64.0.1 ", utc(kTenOClock - 7200'000'000LL + 500'000)}};
  EXPECT_EQ(entries, expected);
}

TEST(DirectAddressMap, anything_but_an_object_holds_no_entries_and_text_that_is_not_json_fails) {
  for (const char* text : {"[]", R"(["10.0.0.4"])", "\"10.0.0.4\"", "null", "42"}) {
    EXPECT_TRUE(decodeDirectAddressMap(text).empty()) << text;
  }
  EXPECT_THROW(decodeDirectAddressMap(R"({"10.0.0.4": )"), FormatError);
  EXPECT_THROW(decodeDirectAddressMap("10.0.0.4"), FormatError);
}

}  // namespace
}  // namespace vessa
