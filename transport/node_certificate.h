#pragma once

#include <memory>
#include <string>

struct gnutls_session_int;
typedef struct gnutls_session_int* gnutls_session_t;
struct gnutls_certificate_credentials_st;
typedef struct gnutls_certificate_credentials_st* gnutls_certificate_credentials_t;

// The TLS side of a node's identity: its key in a self-signed certificate,
// made in memory for each endpoint, and the reading of a peer's key.
namespace vessa::transport {

class NodeKey;

class NodeCredentials {
 public:
  // Throws NodeKeyError when GnuTLS refuses a step.
  explicit NodeCredentials(const NodeKey& key);
  ~NodeCredentials();
  NodeCredentials(const NodeCredentials&) = delete;
  NodeCredentials& operator=(const NodeCredentials&) = delete;

  gnutls_certificate_credentials_t get() const { return credentials_; }

 private:
  gnutls_certificate_credentials_t credentials_ = nullptr;
};

// The lowercase hex of the raw 32-byte Ed25519 key in the peer's
// certificate; empty when the peer sent none or another kind of key.
std::string peerNodeId(gnutls_session_t session);

}  // namespace vessa::transport
