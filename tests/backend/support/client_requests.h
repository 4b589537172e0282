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

// A keyring diagnostic as the Linux client files it.
inline Json keyringPayload(const Json& user, const Json& code, const std::string& detail) {
  return Json{{"payload", Json{{"user_id", user},
                              {"installation_id", "inst-a"},
                              {"app_build", 264},
                              {"platform", "linux"},
                              {"desktop", "GNOME"},
                              {"session_type", "wayland"},
                              {"gnome_keyring_running", false},
                              {"secret_service_present", false},
                              {"code", code},
                              {"detail", detail}}}};
}

// An idea written over the version the device last saw (a number, or any
// JSON a client might send for one); a deletion keeps no content.
inline Json ideaParams(const std::string& id, const Json& expected, const std::string& project = "project-a",
                       const Json& content = Json{{"n", "n"}, {"c", "c"}, {"v", 1}},
                       const Json& deletedAt = nullptr) {
  return Json{{"p_id", id},
              {"p_project_id", project},
              {"p_key_machine_id", "machine-1"},
              {"p_content_sealed", deletedAt.is_null() ? content : Json(nullptr)},
              {"p_sealed_key_version", deletedAt.is_null() ? Json(1) : Json(nullptr)},
              {"p_origin_installation_id", "inst-a"},
              {"p_expected_version", expected},
              {"p_created_at", "2026-12-01T10:00:00.000Z"},
              {"p_deleted_at", deletedAt}};
}

}  // namespace vessa::backend_test
