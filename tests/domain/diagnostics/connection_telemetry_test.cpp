#include "domain/diagnostics/connection_telemetry.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace vessa {
namespace {

struct DetailsCase {
  std::string name;
  Json details;
  Json expected;
};

TEST(TelemetryEventDetails, keeps_known_words_and_rewrites_unknown_error_words) {
  const std::vector<DetailsCase> cases = {
      {"error words kept",
       {{"error_detail", "SSHAuthFailError"}, {"error_cause", "iroh:udpBlocked"}, {"deny_reason", "unknown_403"}},
       {{"error_detail", "SSHAuthFailError"}, {"error_cause", "iroh:udpBlocked"}, {"deny_reason", "unknown_403"}}},
      {"free error text never leaves",
       {{"error_detail", "connect to 192.168.1.20 refused"}, {"error_cause", "sshauthfailerror"}},
       {{"error_detail", "unknown"}, {"error_cause", "unknown"}}},
      {"an error word that is not text is still reported as unknown",
       {{"deny_reason", 403}, {"error_detail", nullptr}},
       {{"deny_reason", "unknown"}, {"error_detail", "unknown"}}},
      {"phase, origin, pin and host key words",
       {{"failure_phase", "app_auth"},
        {"error_origin", "p5_upgrade"},
        {"pin_check", "algorithm_mismatch"},
        {"host_key_algorithm", "ecdsa-sha2-nistp521"},
        {"host_key_current_match", "not_configured"}},
       {{"failure_phase", "app_auth"},
        {"error_origin", "p5_upgrade"},
        {"pin_check", "algorithm_mismatch"},
        {"host_key_algorithm", "ecdsa-sha2-nistp521"},
        {"host_key_current_match", "not_configured"}}},
      {"unknown phase, origin, pin and host key words are dropped, not rewritten",
       {{"failure_phase", "dns"},
        {"error_origin", "tls"},
        {"pin_check", "MATCHED"},
        {"host_key_algorithm", "ssh-dss"},
        {"host_key_current_match", "maybe"}},
       Json::object()},
      {"route words, including the older camel-case relay name",
       {{"route_name", "accountRelay"}, {"old_route", "lan"}, {"new_route", "user_relay"}, {"reason", "lost_race"}},
       {{"route_name", "accountRelay"}, {"old_route", "lan"}, {"new_route", "user_relay"}, {"reason", "lost_race"}}},
      {"unlisted route and reason words",
       {{"route_name", "hosted_relay"}, {"new_route", "p0"}, {"reason", "user_cancelled"}},
       Json::object()},
      {"flags and short fingerprints",
       {{"suspended_during_attempt", false}, {"pin_expected_fp8", "0a1b2c3d"}, {"pin_observed_fp8", "ffffffff"}},
       {{"suspended_during_attempt", false}, {"pin_expected_fp8", "0a1b2c3d"}, {"pin_observed_fp8", "ffffffff"}}},
      {"a flag as text and fingerprints of the wrong form",
       {{"suspended_during_attempt", "true"},
        {"pin_expected_fp8", "0A1B2C3D"},
        {"pin_observed_fp8", "0a1b2c3"},
        {"pin_check_fp8", "0a1b2c3d"}},
       Json::object()},
      {"anything not on the list",
       {{"host", "desk.local"}, {"ip", "10.0.0.5"}, {"route", "lan"}, {"message", "Connection reset"}},
       Json::object()},
  };
  for (const auto& c : cases) EXPECT_EQ(telemetryEventDetails(c.details), c.expected) << c.name;
}

TEST(TelemetryEventDetails, drops_codes_out_of_range_but_clamps_durations_and_counts) {
  const auto huge = std::numeric_limits<std::uint64_t>::max();
  const std::vector<DetailsCase> cases = {
      {"codes at their bounds",
       {{"http_status", 100}, {"close_code", 4999}, {"socket_errno", 65535}},
       {{"http_status", 100}, {"close_code", 4999}, {"socket_errno", 65535}}},
      {"codes past their bounds are dropped, not clamped",
       {{"http_status", 600}, {"close_code", 5000}, {"socket_errno", -1}},
       Json::object()},
      {"a status below 100", {{"http_status", 99}, {"socket_errno", 0}}, {{"socket_errno", 0}}},
      {"durations clamp to an hour",
       {{"probe_ms", -5}, {"ssh_ms", 3600001}, {"handoff_ms", huge}, {"at_ms", 1500}},
       {{"probe_ms", 0}, {"ssh_ms", 3600000}, {"handoff_ms", 3600000}, {"at_ms", 1500}}},
      {"every duration key is recognised",
       {{"tcp_ms", 1},
        {"app_auth_ms", 2},
        {"budget_ms", 3},
        {"timer_late_ms", 4},
        {"deadline_ms", 5},
        {"ssh_authenticated_ms", 6},
        {"prepare_ms", 7}},
       {{"tcp_ms", 1},
        {"app_auth_ms", 2},
        {"budget_ms", 3},
        {"timer_late_ms", 4},
        {"deadline_ms", 5},
        {"ssh_authenticated_ms", 6},
        {"prepare_ms", 7}}},
      {"counts clamp to their own ranges",
       {{"candidate_index", 300}, {"raw_count", 100001}, {"truncated_count", -3}},
       {{"candidate_index", 255}, {"raw_count", 100000}, {"truncated_count", 0}}},
      {"numbers that are not integers are dropped",
       {{"probe_ms", 12.5}, {"http_status", 200.0}, {"candidate_index", "1"}, {"raw_count", true}},
       Json::object()},
  };
  for (const auto& c : cases) EXPECT_EQ(telemetryEventDetails(c.details), c.expected) << c.name;
}

TEST(TelemetryEventDetails, gives_an_empty_object_for_anything_but_an_object) {
  for (const Json& value : {Json(nullptr), Json("error_detail"), Json::array({Json{{"at_ms", 1}}})}) {
    EXPECT_EQ(telemetryEventDetails(value), Json::object()) << value.dump();
  }
}

}  // namespace
}  // namespace vessa
