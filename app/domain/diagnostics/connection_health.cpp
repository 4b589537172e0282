/*
 * Builds a host's connection health snapshot, lists the account's client keys in it and checks
 * whether a snapshot is acceptable. The small health functions reduce program output and
 * environment values to fixed words; connectionHealthSnapshot lays such findings out, and
 * addConnectionHealthClientKeys then fills the key list, which starts empty. Validation stands
 * apart: entryValid holds the allowed words and ranges, so a new key or word must be added there
 * too, or connectionHealthValid rejects the whole snapshot. Both size limits are measured by
 * connectionHealthBytes.
 */
#include "domain/diagnostics/connection_health.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/base/build_info.h"
#include "core/text/base64.h"
#include "core/text/text_trim.h"
#include "core/text/utf8.h"
#include "domain/devices/device_envelope_crypto.h"
#include "domain/diagnostics/telemetry_values.h"
#include "domain/ssh/authorized_keys.h"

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
// Below the validation limit, so a listed snapshot keeps room to be sent.
constexpr std::size_t kMaxListedSnapshotBytes = 8100;

bool clientKeyValid(const Json& entry) {
  // Exactly three members plus the three lookups below leave no room for an extra one, which would
  // make the entry invalid.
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

// Holds the rule for each known key. An unknown key reaches the final false, which fails the
// snapshot as a whole instead of dropping the entry.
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
  // The replace handler substitutes invalid UTF-8 instead of throwing, so broken text can still be
  // measured. With ASCII escaping off, a non-ASCII character counts as its UTF-8 bytes, not as a
  // longer escape.
  return snapshot.dump(1, ' ', false, Json::error_handler_t::replace).size();
}

bool connectionHealthValid(const Json& snapshot) {
  if (snapshot.is_null()) return true;
  if (!snapshot.is_object()) return false;
  const auto version = snapshot.find("v");
  // entryValid only checks "v" against the wide millisecond range, so the exact version is settled
  // here.
  if (version == snapshot.end() || !version->is_number_integer() || *version != 1) return false;
  // These two must be there along with "v"; the other known keys may be absent, but are checked
  // when present.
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

bool healthLoginNameUsable(std::string_view name) {
  // The ranges are spelled out so that the locale plays no part; a space, comma, equals sign or
  // non-ASCII byte makes the name unusable.
  return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
           c == '-';
  });
}

std::optional<std::string> healthLoginUser(const std::optional<HealthProgramAnswer>& idAnswer) {
  if (!idAnswer || idAnswer->exitStatus != 0) return std::nullopt;
  // Blank output gives an empty name rather than none; healthSshdConfig then answers "unknown", as
  // an empty name is not usable.
  return std::string(trimWhiteSpace(idAnswer->output));
}

std::string healthLoginUserMatch(const std::optional<std::string>& loginUser,
                                 const std::optional<std::string>& expectedUser) {
  if (!loginUser || !expectedUser) return "unknown";
  return *loginUser == *expectedUser ? "yes" : "no";
}

std::string healthSshdConfig(const std::optional<std::string>& loginUser,
                             const std::optional<HealthProgramAnswer>& sshdAnswer) {
  if (!sshdAnswer || sshdAnswer->exitStatus != 0 || !loginUser || !healthLoginNameUsable(*loginUser)) {
    return "unknown";
  }
  constexpr std::string_view kKeysKeyword = "authorizedkeysfile ";
  std::optional<std::string_view> keysLine;
  bool publicKeysOn = false;
  std::string_view rest = sshdAnswer->output;
  while (!rest.empty()) {
    // On a last line without a newline, find gives npos and the minimum turns it into the
    // remaining length; the minimum below likewise keeps the prefix removal within the text.
    const std::size_t end = std::min(rest.find('\n'), rest.size());
    std::string_view line = rest.substr(0, end);
    rest.remove_prefix(std::min(end + 1, rest.size()));
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // The first matching line wins. The keyword ends in a space, so a longer keyword with the same
    // beginning does not match, and the comparison is lowercase, the form sshd prints in its dump.
    if (!keysLine && line.starts_with(kKeysKeyword)) keysLine = line.substr(kKeysKeyword.size());
    if (line == "pubkeyauthentication yes") publicKeysOn = true;
  }
  // Without a keys line the dump cannot answer the question, so this comes before the verdict on
  // public key login.
  if (!keysLine) return "unknown";
  if (!publicKeysOn) return "different";
  std::string_view files = *keysLine;
  while (true) {
    // Walks the file names one by one. For ".ssh/authorized_keys .ssh/authorized_keys2" the first
    // name already gives "expected"; for "/etc/ssh/keys/%u" the rest runs empty and gives
    // "different". Each pass removes a non-empty name, so the loop ends.
    files = trimLeadingWhiteSpace(files);
    if (files.empty()) return "different";
    const std::size_t end = std::min(files.find_first_of(" \t"), files.size());
    const std::string_view file = files.substr(0, end);
    if (file == ".ssh/authorized_keys" || file == "%h/.ssh/authorized_keys") return "expected";
    files.remove_prefix(end);
  }
}

std::string healthAdvertisedOutcome(const std::vector<std::string>& outcomes) {
  // Ordered from best to worst, so one address that answers outweighs the others: "refused" and
  // "ok" together give "ok", "refused" and "timeout" give "timeout".
  for (const char* best : {"ok", "timeout", "refused"}) {
    if (std::find(outcomes.begin(), outcomes.end(), best) != outcomes.end()) return best;
  }
  return "unknown";
}

std::string healthRunMode(const std::optional<std::string>& invocationId,
                          const std::optional<std::string>& headless) {
  // systemd sets INVOCATION_ID for every unit it starts.
  if (invocationId && !invocationId->empty()) return "systemd";
  // Only the exact text "1" counts; an unset value compares unequal and falls through to "gui".
  if (headless == "1") return "headless";
  return "gui";
}

Json connectionHealthSnapshot(const ConnectionHealthFindings& findings, const Json& runtimeHealth) {
  Json snapshot = Json::object();
  snapshot["v"] = 1;
  snapshot["observed_at_ms"] = findings.observedAtMs;
  snapshot["host_app_build"] = appBuildNumber;
  snapshot["run_mode"] = findings.runMode;
  snapshot["iroh_state"] = "unknown";
  snapshot["iroh_detail"] = "unknown";
  snapshot["presence_state"] = "unknown";
  if (runtimeHealth.is_object()) {
    // The live fields get "unknown" first so that an entry missing from the runtime health still
    // has a value. The probe findings written further down replace runtime entries of the same
    // name.
    for (auto item = runtimeHealth.begin(); item != runtimeHealth.end(); ++item) snapshot[item.key()] = item.value();
  }
  snapshot["sshd_loopback"] = findings.sshdLoopback;
  snapshot["sshd_advertised"] = findings.sshdAdvertised;
  if (findings.hostKeyMd5) {
    // Colons go, capitals become small and the first eight digits stay: "AB:CD:EF:01:23" becomes
    // "abcdef01".
    std::string digits;
    for (const char c : *findings.hostKeyMd5) {
      if (c != ':') digits += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    }
    snapshot["host_key_md5_fp8"] = digits.substr(0, 8);
  }
  snapshot["managed_version"] = 1;
  snapshot["managed_state"] = findings.managedState;
  snapshot["managed_permissions"] = findings.managedPermissions;
  snapshot["sshd_config"] = findings.sshdConfig;
  snapshot["login_user_match"] = findings.loginUserMatch;
  snapshot["client_keys"] = Json::array();
  return snapshot;
}

void addConnectionHealthClientKeys(Json& snapshot, const std::set<std::string>& managedBlobs,
                                   const std::map<std::string, std::string>& devicePublicKeys) {
  // Indexing creates a null member when the list is missing, and the next line turns that into an
  // array.
  Json& keys = snapshot["client_keys"];
  if (!keys.is_array()) keys = Json::array();
  for (const auto& [installationId, publicKey] : devicePublicKeys) {
    const auto blob = authorizedKeyBlob(publicKey);
    // Device keys that cannot be listed are passed over without setting "keys_truncated". The id
    // limits match those in clientKeyValid, so an unfit id cannot spoil the snapshot.
    if (!blob) continue;
    const std::size_t characters = utf8CodePointCount(installationId);
    if (characters == 0 || characters > kMaxInstallationIdCharacters) continue;
    const auto keyBytes = base64Decode(*blob);
    if (!keyBytes) continue;
    // Tested after the filters, so the mark means that a usable key was left out: 128 listed keys
    // followed by an unusable one do not set it.
    if (keys.size() >= kMaxClientKeys) {
      snapshot["keys_truncated"] = true;
      return;
    }
    // Presence compares the base64 text of the blobs, while the fingerprint hashes the decoded
    // bytes.
    keys.push_back(Json{{"installation_id", installationId},
                        {"key_fp8", seal_crypto::sha256Hex(*keyBytes).substr(0, 8)},
                        {"present", managedBlobs.contains(*blob)}});
    // The entry is added first and measured in place, then taken back if it goes over. The mark
    // adds about 25 bytes after the measurement, which fits in the 92 bytes between 8100 and 8192.
    if (connectionHealthBytes(snapshot) > kMaxListedSnapshotBytes) {
      keys.erase(keys.size() - 1);
      snapshot["keys_truncated"] = true;
      return;
    }
  }
}

}  // namespace vessa
