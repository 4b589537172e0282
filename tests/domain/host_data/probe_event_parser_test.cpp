#include "domain/host_data/probe_event_parser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/base/errors.h"

namespace vessa {
namespace {

std::vector<ProbeEvent> eventsOf(const std::vector<std::string>& lines, std::size_t cap = 1024) {
  ProbeEventParser parser(cap);
  std::vector<ProbeEvent> events;
  for (const auto& line : lines) {
    if (auto event = parser.feed(line)) events.push_back(*event);
  }
  return events;
}

const ProbeEvent kRevoked{ProbeEvent::Kind::revoked, 0};
ProbeEvent hint(std::int64_t seq) { return {ProbeEvent::Kind::hint, seq}; }

TEST(ProbeEventParserTest, hints_revocations_and_ignored_lines) {
  const std::vector<std::pair<std::vector<std::string>, std::vector<ProbeEvent>>> cases = {
      {{"data: {\"seq\":\"4\"}", ""}, {hint(4)}},
      {{"data:   {\"seq\":", "data:\"12\"}", ""}, {hint(12)}},
      {{"id: 7", "retry: 100", ": comment", "data:{\"seq\":\"1\"}", ""}, {hint(1)}},
      {{"event:  access_revoked ", ""}, {kRevoked}},
      {{"event: access_revoked", "data: not json", ""}, {kRevoked}},
      // Without data nothing happens, and the name stays for the next event.
      {{"event: ping", "", "data: {\"seq\":\"2\"}", ""}, {hint(2)}},
      {{"event: access_revoked", "", "", ""}, {kRevoked, kRevoked, kRevoked}},
      {{"event: update", "data: {\"seq\":\"3\"}", "", "event: access_revoked", ""}, {hint(3), kRevoked}},
  };
  for (const auto& [lines, expected] : cases) {
    SCOPED_TRACE(lines.front());
    EXPECT_EQ(eventsOf(lines), expected);
  }
}

TEST(ProbeEventParserTest, malformed_hints_and_oversized_data_break_the_stream) {
  const std::vector<std::vector<std::string>> cases = {
      {"data: [1]", ""},
      {"data: {\"seq\":3}", ""},
      {"data: {\"seq\":\"03\"}", ""},
      {"data: {\"other\":\"3\"}", ""},
      {"data: {", ""},
      {"data: " + std::string(600, 'x'), "data: " + std::string(600, 'x')},
  };
  for (const auto& lines : cases) {
    SCOPED_TRACE(lines.front().substr(0, 40));
    EXPECT_THROW(eventsOf(lines), FormatError);
  }
}

}  // namespace
}  // namespace vessa
