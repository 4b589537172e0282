/*
 * Builds a self-signed certificate around a node's key and loads both into GnuTLS credentials; in
 * the other direction, reads the node id out of a peer's certificate. Construction reports
 * failures by throwing through check(), with the Owned wrappers freeing what was made so far.
 * Reading a peer reports them as an empty string.
 */
#include "node_certificate.h"

#include <gnutls/abstract.h>
#include <gnutls/crypto.h>
#include <gnutls/gnutls.h>
#include <gnutls/x509.h>

#include <ctime>

#include "udp_endpoint.h"

namespace vessa::transport {
namespace {

// GnuTLS reports errors as negative codes; zero and above pass.
void check(const char* what, int code) {
  if (code < 0) {
    throw NodeKeyError(std::string("cannot make the node certificate (") + what + "): " + gnutls_strerror(code));
  }
}

// Frees a GnuTLS object on scope exit, also when a later check() throws. `value` stays null until
// an init call fills it.
template <class T, void (*Free)(T)>
struct Owned {
  Owned() = default;
  Owned(const Owned&) = delete;
  Owned& operator=(const Owned&) = delete;
  ~Owned() {
    if (value) Free(value);
  }
  T value = nullptr;
};

struct Datum {
  Datum() = default;
  Datum(const Datum&) = delete;
  Datum& operator=(const Datum&) = delete;
  ~Datum() { gnutls_free(datum.data); }
  gnutls_datum_t datum{nullptr, 0};
};

}  // namespace

NodeCredentials::NodeCredentials(const NodeKey& key) {
  // Borrowed from `key`: nothing here frees it.
  gnutls_privkey_t privateKey = key.privateKey();
  Owned<gnutls_x509_crt_t, gnutls_x509_crt_deinit> certificate;
  check("crt_init", gnutls_x509_crt_init(&certificate.value));
  check("version", gnutls_x509_crt_set_version(certificate.value, 3));
  unsigned char serial[16];
  check("serial", gnutls_rnd(GNUTLS_RND_NONCE, serial, sizeof serial));
  // The top bit of the first byte is the sign in DER, so 0x9C becomes 0x1C.
  serial[0] &= 0x7F;  // a positive number
  check("serial", gnutls_x509_crt_set_serial(certificate.value, serial, sizeof serial));
  // Peers compare keys, not dates; the wide range only keeps checkers quiet.
  const std::time_t now = std::time(nullptr);
  check("activation", gnutls_x509_crt_set_activation_time(certificate.value, now - 24 * 3600));
  check("expiration", gnutls_x509_crt_set_expiration_time(certificate.value, now + 20LL * 365 * 24 * 3600));
  check("dn", gnutls_x509_crt_set_dn(certificate.value, "CN=vessalink-node", nullptr));
  Owned<gnutls_pubkey_t, gnutls_pubkey_deinit> publicKey;
  check("pubkey_init", gnutls_pubkey_init(&publicKey.value));
  check("pubkey_import", gnutls_pubkey_import_privkey(publicKey.value, privateKey, 0, 0));
  check("set_pubkey", gnutls_x509_crt_set_pubkey(certificate.value, publicKey.value));
  // The certificate is its own issuer. Signing comes after all the setters because the signature
  // covers the fields they fill.
  check("sign", gnutls_x509_crt_privkey_sign(certificate.value, certificate.value, privateKey, GNUTLS_DIG_SHA512, 0));

  // The credentials take copies of both; the key never leaves memory.
  Owned<gnutls_x509_privkey_t, gnutls_x509_privkey_deinit> exported;
  check("export key", gnutls_privkey_export_x509(privateKey, &exported.value));
  check("credentials", gnutls_certificate_allocate_credentials(&credentials_));
  const int code = gnutls_certificate_set_x509_key(credentials_, &certificate.value, 1, exported.value);
  if (code < 0) {
    // The destructor does not run for an object whose constructor throws, so the credentials are
    // freed by hand before check() throws.
    gnutls_certificate_free_credentials(credentials_);
    credentials_ = nullptr;
    check("set key", code);
  }
}

NodeCredentials::~NodeCredentials() {
  if (credentials_) gnutls_certificate_free_credentials(credentials_);
}

// Callers must treat an empty result as no identity, whatever step failed.
std::string peerNodeId(gnutls_session_t session) {
  unsigned int count = 0;
  const gnutls_datum_t* certificates = gnutls_certificate_get_peers(session, &count);
  if (!certificates || count == 0) return {};
  Owned<gnutls_pubkey_t, gnutls_pubkey_deinit> publicKey;
  if (gnutls_pubkey_init(&publicKey.value) < 0) return {};
  // The first certificate in the list is the peer's own.
  if (gnutls_pubkey_import_x509_raw(publicKey.value, &certificates[0], GNUTLS_X509_FMT_DER, 0) < 0) return {};
  gnutls_ecc_curve_t curve = GNUTLS_ECC_CURVE_INVALID;
  Datum x;
  Datum y;
  // For Ed25519 the raw key comes back in x and y stays empty. The flag stops a leading zero being
  // added, which would upset the size test below.
  if (gnutls_pubkey_export_ecc_raw2(publicKey.value, &curve, &x.datum, &y.datum, GNUTLS_EXPORT_FLAG_NO_LZ) < 0) {
    return {};
  }
  if (curve != GNUTLS_ECC_CURVE_ED25519 || x.datum.size != 32) return {};
  return lowercaseHex(x.datum.data, x.datum.size);
}

}  // namespace vessa::transport
