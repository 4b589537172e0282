#pragma once

// Requests as the program's clients fill them in, shared by the local
// backend's tests and the side-by-side ones.

#include <string>

#include "core/text/json.h"

namespace vessa::backend_test {

// What the Linux client sends on every device report.
inline Json deviceReportParams(const std::string& installationId) {
  return Json{{"device_installation_id", installationId},
              {"device_name", "Work laptop"},
              {"device_platform", "linux"},
              {"device_public_key", "ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIDevKey dev@laptop"},
              {"device_can_host", true},
              {"device_ssh_username", "dev"},
              {"device_ssh_port", 22},
              {"device_setup_state", Json{{"tmux", "ready"}}},
              {"device_app_build", 264}};
}

// A connection report the way a device fills it in: a first try of its
// series, the host's health as it published it, and two event rows.
inline Json connectionReport(const std::string& attemptId, const std::string& installation = "inst-a") {
  return Json{{"attempt_id", attemptId},
              {"attempt_series_id", "0f6b2c1e-9d3a-4f7b-8e21-5c4d3b2a1f00"},
              {"retry_index", 0},
              {"represented_attempts", 1},
              {"retry_source", "user"},
              {"retry_delay_ms", 0},
              {"client_key_fp8", "5e4d3c2b"},
              {"registered_key_match", "unknown"},
              {"host_health_snapshot", Json{{"v", 1}, {"observed_at_ms", 1797500000000}, {"host_app_build", 264}}},
              {"installation_id", installation},
              {"app_build", 264},
              {"platform", "linux"},
              {"host_installation_id", "host-1"},
              {"trigger", "manual"},
              {"outcome", "winner"},
              {"winner", "p1"},
              {"elapsed_ms", 420},
              {"events", Json::array({Json{{"at_ms", 0}, {"stage", "start"}, {"result", "snapshot"}},
                                      Json{{"at_ms", 410},
                                           {"stage", "final_winner"},
                                           {"result", "selected"},
                                           {"route_class", "p1"},
                                           {"transport", "ssh"},
                                           {"duration_ms", 410}}})},
              {"occurred_at", "2026-12-17T09:05:00.000Z"},
              {"schema_version", 1}};
}

}  // namespace vessa::backend_test
