#pragma once

// Owners of libssh handles, for the few files that call libssh itself.

#include <libssh/libssh.h>

#include <memory>
#include <type_traits>

#include "core/memory/c_handle.h"

namespace vessa {

// Frees the session's channels too: a channel owner must go first.
using SshSessionPtr = std::unique_ptr<std::remove_pointer_t<ssh_session>, ReleaseWith<ssh_free>>;
// Give the event back while its sessions still live: freeing it hands their
// sockets back to them.
using SshEventPtr = std::unique_ptr<std::remove_pointer_t<ssh_event>, ReleaseWith<ssh_event_free>>;
using SshChannelPtr = std::unique_ptr<std::remove_pointer_t<ssh_channel>, ReleaseWith<ssh_channel_free>>;
using SshKeyPtr = std::unique_ptr<std::remove_pointer_t<ssh_key>, ReleaseWith<ssh_key_free>>;
// A string libssh allocated for the caller (fingerprints, known_hosts lines).
using SshStringPtr = std::unique_ptr<char, ReleaseWith<ssh_string_free_char>>;

struct SshPublicKeyHashRelease {
  void operator()(unsigned char* hash) const noexcept { ssh_clean_pubkey_hash(&hash); }
};
using SshPublicKeyHashPtr = std::unique_ptr<unsigned char, SshPublicKeyHashRelease>;

}  // namespace vessa
