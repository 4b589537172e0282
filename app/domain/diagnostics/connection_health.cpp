#include "domain/diagnostics/connection_health.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/text/utf8.h"
#include "domain/diagnostics/telemetry_values.h"

namespace vessa {

namespace {

using telemetry_values::integerIn;
using telemetry_values::isFingerprint8;
using telemetry_values::textAmong;

constexpr std::size_t kMaxSnapshotBytes = 8192;
constexpr std::size_t kMaxClientKeys = 128;
constexpr std::size_t kMaxInstallationIdCharacters = 256;
constexpr std::int64_t kMaxMillis = 9999999999999;
constexpr std::int64_t kMaxBuild = 2147483647;

bool clientKeyValid(const Json& entry) {
  if (!entry.is_object() || entry.size() != 3) return false;
  const auto id = entry.find("installation_id");
  const auto fingerprint = entry.find("key_fp8");
  const auto present = entry.find("present");
  if (id == entry.end() || fingerprint == entry.end() || present == entry.end()) return false;
  if (!id->is_string()) return false;
  const std::size_t characters = utf8CodePointCount(id->get_ref<const std::string&>());
  return characters >= 1 && characters <= kMaxInstallationIdCharacters && isFingerprint8(*fingerprint) &&
         present->is_boolean();
}

bool entryValid(const std::string& key, const Json& value) {
  if (key == "v" || key == "observed_at_ms" || key == "iroh_last_ok_ms") return integerIn(value, 0, kMaxMillis);
  if (key == "host_app_build" || key == "managed_version") return integerIn(value, 1, kMaxBuild);
  if (key == "keys_truncated") return value.is_boolean();
  if (key == "host_key_md5_fp8") return isFingerprint8(value);
  if (key == "client_keys") {
    return value.is_array() && value.size() <= kMaxClientKeys &&
           std::all_of(value.begin(), value.end(), clientKeyValid);
  }
  if (key == "run_mode") return textAmong(value, {"gui", "systemd", "headless", "unknown"});
  if (key == "iroh_state") {
    return textAmong(value, {"disabled_compile", "disabled_platform", "disabled_account", "inactive", "listener_failed",
                             "runtime_failed", "bind_failed", "identity_failed", "sign_failed", "track_failed",
                             "published", "starting", "unknown"});
  }
  if (key == "iroh_detail") {
    return textAmong(value, {"permission_denied", "timeout", "library_missing", "bind_conflict",
                             "signing_key_unavailable", "invalid_signal", "unknown"});
  }
  if (key == "presence_state") return textAmong(value, {"subscribed", "disconnected", "unknown"});
  if (key == "sshd_loopback" || key == "sshd_advertised") {
    return textAmong(value, {"ok", "refused", "timeout", "unknown"});
  }
  if (key == "managed_state") {
    return textAmong(value, {"ok", "missing", "malformed", "write_failed", "read_failed", "unknown"});
  }
  if (key == "managed_permissions") return textAmong(value, {"ok", "bad", "unknown"});
  if (key == "sshd_config") return textAmong(value, {"expected", "different", "unknown"});
  if (key == "login_user_match") return textAmong(value, {"yes", "no", "unknown"});
  return false;
}

}  // namespace

std::size_t connectionHealthBytes(const Json& snapshot) {
  return snapshot.dump(1, ' ', false, Json::error_handler_t::replace).size();
}

bool connectionHealthValid(const Json& snapshot) {
  if (snapshot.is_null()) return true;
  if (!snapshot.is_object()) return false;
  const auto version = snapshot.find("v");
  if (version == snapshot.end() || !version->is_number_integer() || *version != 1) return false;
  if (!snapshot.contains("observed_at_ms") || !snapshot.contains("host_app_build")) return false;
  for (auto item = snapshot.begin(); item != snapshot.end(); ++item) {
    if (!entryValid(item.key(), item.value())) return false;
  }
  return connectionHealthBytes(snapshot) <= kMaxSnapshotBytes;
}

Json sanitizeConnectionHealth(const Json& snapshot) {
  if (!snapshot.is_object() || !connectionHealthValid(snapshot)) return nullptr;
  return snapshot;
}

}  // namespace vessa
