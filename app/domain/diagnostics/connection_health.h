#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/text/json.h"

namespace vessa {

// The UTF-8 length of the snapshot's JSON text pretty-printed with a
// one-space indent; the size every health limit is measured in.
std::size_t connectionHealthBytes(const Json& snapshot);

// Whether a host's connection health snapshot may be stored, sent or
// trusted. Null stands for an absent snapshot and is valid; anything else
// must be a version-1 object of known keys with allowed values, at most
// 8192 bytes by `connectionHealthBytes`.
bool connectionHealthValid(const Json& snapshot);

// A copy of a valid snapshot object; null for anything else.
Json sanitizeConnectionHealth(const Json& snapshot);

// What a program said: its exit status and standard output. Callers hold
// none for a program that could not start or overran its limit.
struct HealthProgramAnswer {
  int exitStatus = 0;
  std::string output;

  bool operator==(const HealthProgramAnswer&) const = default;
};

// A login name that may go unquoted into the connection parameters of
// "sshd -C", which it splits at commas and equals signs.
bool healthLoginNameUsable(std::string_view name);

// The trimmed output of "id -un", when it ran and exited 0.
std::optional<std::string> healthLoginUser(const std::optional<HealthProgramAnswer>& idAnswer);

// "yes", "no", or "unknown" when either name is not known.
std::string healthLoginUserMatch(const std::optional<std::string>& loginUser,
                                 const std::optional<std::string>& expectedUser);

// Whether sshd's effective configuration (its "-T" dump for `loginUser`)
// reads the managed authorized_keys file: "expected", "different" or
// "unknown".
std::string healthSshdConfig(const std::optional<std::string>& loginUser,
                             const std::optional<HealthProgramAnswer>& sshdAnswer);

// The best outcome of the advertised-address probes; "unknown" for none.
std::string healthAdvertisedOutcome(const std::vector<std::string>& outcomes);

// From INVOCATION_ID and VESSACODE_HEADLESS (none when unset).
std::string healthRunMode(const std::optional<std::string>& invocationId,
                          const std::optional<std::string>& headless);

// The probes' findings, each already one word of the snapshot's lists.
struct ConnectionHealthFindings {
  std::int64_t observedAtMs = 0;
  std::string runMode = "unknown";
  std::string sshdLoopback = "unknown";
  std::string sshdAdvertised = "unknown";
  // The host key's MD5 fingerprint as hex, colons allowed; none if unread.
  std::optional<std::string> hostKeyMd5;
  std::string managedState = "unknown";
  std::string managedPermissions = "unknown";
  std::string sshdConfig = "unknown";
  std::string loginUserMatch = "unknown";
};

// The snapshot in its key order, with the runtime health's entries laid
// over the three live fields and an empty key list.
Json connectionHealthSnapshot(const ConnectionHealthFindings& findings, const Json& runtimeHealth);

// Lists the account's device keys (installation id to public key text) in
// the snapshot, marking those among the managed key blobs, while at most 128
// fit and the snapshot text stays within 8100 bytes; otherwise sets
// "keys_truncated".
void addConnectionHealthClientKeys(Json& snapshot, const std::set<std::string>& managedBlobs,
                                   const std::map<std::string, std::string>& devicePublicKeys);

}  // namespace vessa
