#pragma once

#include <filesystem>
#include <optional>
#include <string>

struct ssh_session_struct;

namespace vessa {

class PathProvider;

// Where host keys are looked up: the user's own known_hosts first, then the
// keys this application recorded on first use (both in known_hosts format).
struct HostKeyFiles {
  std::filesystem::path userKnownHosts;
  std::filesystem::path trustedOnFirstUse;
};

// How a session over a socket another route opened checks the host key,
// instead of by its address in the host key files.
struct HostKeyCheck {
  // The only key accepted: its MD5 fingerprint, 32 lowercase hex digits.
  std::optional<std::string> pinnedMd5;
  // Trust on first use under this name (an installation id) in the file of
  // keys this application recorded, so one entry holds whatever address
  // reaches the machine.
  std::optional<std::string> pinName;
};

// ~/.ssh/known_hosts and known_hosts in the application's config directory.
HostKeyFiles defaultHostKeyFiles(const PathProvider& paths);

// Checks the server key of a session after key exchange, before any
// authentication. A key known in neither file is recorded in ours (0600, its
// directory 0700); a key that differs from a recorded one fails with
// SshHostKeyError naming the new SHA256 fingerprint and the file to edit.
// Blocking: runs on the session's own thread.
void verifyHostKey(ssh_session_struct* session, const HostKeyFiles& files);

// The server key's MD5 fingerprint as 32 lowercase hex digits.
std::string hostKeyMd5(ssh_session_struct* session);
// Accepts only the server key whose MD5 fingerprint is `md5` (lowercase hex,
// no colons); anything else fails with SshHostKeyError before any
// credential is sent. Blocking: runs on the session's own thread.
void verifyPinnedHostKey(ssh_session_struct* session, const std::string& md5);
// Trust on first use under `name` in `file` alone: recorded when unknown,
// refused with SshHostKeyError when it differs from the recorded one.
// Blocking: runs on the session's own thread.
void verifyNamedHostKey(ssh_session_struct* session, const std::filesystem::path& file, const std::string& name);

}  // namespace vessa
