/*
 * Decides whether to go on with an SSH server by its host key, and throws SshHostKeyError when the
 * answer is no. A caller can compare against an MD5 pin, look up a chosen name in a given file, or
 * check the user's known_hosts followed by the application's own file. In the last two, a key with
 * no entry is accepted and recorded, and later connections are held to it. The session must
 * already be connected, since the key comes from the key exchange.
 */
#include "services/ssh/host_key_trust.h"

#include <fcntl.h>
#include <libssh/libssh.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <utility>

#include "core/base/log.h"
#include "platform/path_provider.h"
#include "services/ssh/ssh_handle.h"
#include "services/ssh/ssh_owned.h"

namespace vessa {
namespace {

struct ServerKeyHash {
  SshPublicKeyHashPtr bytes;
  size_t length = 0;
};

// Either returns a filled hash or throws, so callers need no check for an empty one.
ServerKeyHash serverKeyHash(ssh_session session, ssh_publickey_hash_type type) {
  SshKeyPtr key;
  if (ssh_get_server_publickey(session, outPtr(key)) != SSH_OK) {
    throw SshHostKeyError("The server sent no host key");
  }
  ServerKeyHash hash;
  if (ssh_get_publickey_hash(key.get(), type, outPtr(hash.bytes), &hash.length) != SSH_OK) {
    throw SshHostKeyError("Could not hash the server's host key");
  }
  return hash;
}

std::string sha256Fingerprint(ssh_session session) {
  const auto hash = serverKeyHash(session, SSH_PUBLICKEY_HASH_SHA256);
  const SshStringPtr text(ssh_get_fingerprint_hash(SSH_PUBLICKEY_HASH_SHA256, hash.bytes.get(), hash.length));
  // A fingerprint that cannot be formatted becomes empty text, which leaves a gap in the message
  // but does not hide the refusal it belongs to.
  return text ? std::string(text.get()) : std::string();
}

// Searches under the session's current host and port, and leaves the session pointing at this file
// afterwards.
ssh_known_hosts_e lookUp(ssh_session session, const std::filesystem::path& file) {
  ssh_options_set(session, SSH_OPTIONS_KNOWNHOSTS, file.c_str());
  return ssh_session_is_known_server(session);
}

// Being noreturn, it ends the switch cases that call it without a break. The old entry is left in
// place for the user to remove.
[[noreturn]] void refuse(ssh_session session, const std::filesystem::path& file) {
  throw SshHostKeyError("The host key of this host has changed; the server now offers " +
                        sha256Fingerprint(session) + ". If that is expected, remove the old entry from " +
                        file.string());
}

// Appends the server's key under the host and port the session has at this moment, so a replaced
// host name must still be set when this runs.
void record(ssh_session session, const std::filesystem::path& file) {
  SshStringPtr entry;
  if (ssh_session_export_known_hosts_entry(session, outPtr(entry)) != SSH_OK) {
    throw SshHostKeyError(std::string("Could not record the host key: ") + ssh_get_error(session));
  }
  std::string line = entry.get();
  // Without the newline, the next appended entry would run on into this one.
  if (line.empty() || line.back() != '\n') line += '\n';
  createPrivateDirectories(file.parent_path());
  int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) throw SshHostKeyError("Could not record the host key in " + file.string());
  // The mode given to open applies only when the file is created; this narrows one that already
  // existed.
  fchmod(fd, 0600);
  // A short write counts as a failure too. The result is kept so that the descriptor is closed
  // before throwing.
  bool written = write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
  close(fd);
  if (!written) throw SshHostKeyError("Could not record the host key in " + file.string());
}

}  // namespace

// Two lower-case digits per byte without separators: byte 0x3a becomes "3a", and a 16-byte MD5
// gives 32 characters.
std::string hostKeyMd5(ssh_session session) {
  const auto hash = serverKeyHash(session, SSH_PUBLICKEY_HASH_MD5);
  static constexpr char digits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(hash.length * 2);
  for (size_t i = 0; i < hash.length; ++i) {
    hex += digits[hash.bytes.get()[i] >> 4];
    hex += digits[hash.bytes.get()[i] & 0x0f];
  }
  return hex;
}

void verifyPinnedHostKey(ssh_session session, const std::string& md5) {
  // An exact text comparison, so a pin with colons or capital letters does not match. No
  // known_hosts file is read or written on this path.
  if (hostKeyMd5(session) != md5) {
    throw SshHostKeyError("The host key does not match the trusted fingerprint; the server now offers " +
                          sha256Fingerprint(session));
  }
}

// Checks the key under a fixed name instead of the address, so the entry still applies when the
// address or port changes.
void verifyNamedHostKey(ssh_session session, const std::filesystem::path& file, const std::string& name) {
  // The name becomes a known_hosts host field: nothing that could split it.
  if (name.empty() || name.find_first_of(" \t\r\n,@[]#") != std::string::npos) {
    throw SshHostKeyError("The host key pin name is not usable");
  }
  // libssh looks up and exports entries under the session's host and port;
  // both name the address until the check is over.
  char* address = nullptr;
  ssh_options_get(session, SSH_OPTIONS_HOST, &address);
  // Declared before `restore`, so it is destroyed after it and the host text is still valid when
  // it is put back.
  const std::unique_ptr<char, ReleaseWith<ssh_string_free_char>> addressText(address);
  unsigned int addressPort = 22;
  ssh_options_get_port(session, &addressPort);
  // On port 22 the entry is the bare name; on 2222 it would take the form [name]:2222 and depend
  // on the port.
  int plainPort = 22;
  ssh_options_set(session, SSH_OPTIONS_HOST, name.c_str());
  ssh_options_set(session, SSH_OPTIONS_PORT, &plainPort);
  struct Restore {
    ssh_session session;
    const char* host;
    int port;
    // Runs on each way out, including the throws, so the session does not keep the pin name as its
    // host.
    ~Restore() {
      if (host != nullptr) ssh_options_set(session, SSH_OPTIONS_HOST, host);
      ssh_options_set(session, SSH_OPTIONS_PORT, &port);
    }
  } restore{session, addressText.get(), static_cast<int>(addressPort)};
  switch (lookUp(session, file)) {
    case SSH_KNOWN_HOSTS_OK:
      return;
    case SSH_KNOWN_HOSTS_CHANGED:
    case SSH_KNOWN_HOSTS_OTHER:
      refuse(session, file);
    case SSH_KNOWN_HOSTS_ERROR:
      throw SshHostKeyError("Could not read " + file.string() + ": " + ssh_get_error(session));
    // No entry for the name, or no file yet: the key is new and gets recorded below.
    default:
      break;
  }
  record(session, file);
  logFields("ssh", {{"event", "host_key_recorded"}, {"pin", name}, {"fingerprint", sha256Fingerprint(session)}});
}

HostKeyFiles defaultHostKeyFiles(const PathProvider& paths) {
  return HostKeyFiles{paths.homeDirectory() / ".ssh" / "known_hosts", paths.configDirectory() / "known_hosts"};
}

// The user's file is asked first and is not written to. A match in either file ends the check, and
// a conflict in the user's file refuses the server before the second file is read.
void verifyHostKey(ssh_session session, const HostKeyFiles& files) {
  const std::pair<const std::filesystem::path*, bool> lookups[] = {{&files.userKnownHosts, false},
                                                                   {&files.trustedOnFirstUse, true}};
  for (const auto& [file, ours] : lookups) {
    switch (lookUp(session, *file)) {
      case SSH_KNOWN_HOSTS_OK:
        return;
      case SSH_KNOWN_HOSTS_CHANGED:
      case SSH_KNOWN_HOSTS_OTHER:
        refuse(session, *file);
      case SSH_KNOWN_HOSTS_ERROR:
        // If this were passed over, a key that conflicts with an unreadable entry would be treated
        // as new.
        if (ours) throw SshHostKeyError("Could not read " + file->string() + ": " + ssh_get_error(session));
        // An unreadable file of the user's is no verdict; ours still decides.
        logFailure("ssh", "user known_hosts unreadable", ssh_get_error(session));
        break;
      default:
        break;
    }
  }
  // Reached when neither file gave a verdict on the key.
  record(session, files.trustedOnFirstUse);
  logFields("ssh", {{"event", "host_key_recorded"}, {"fingerprint", sha256Fingerprint(session)}});
}

}  // namespace vessa
