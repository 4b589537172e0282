/*
 * Wraps the libsodium calls behind std::string and Key32, so that callers handle neither raw
 * pointers nor buffer sizes. Sealing allocates the plaintext length plus a fixed overhead, and
 * opening subtracts it again after a length check. Input that cannot be opened gives an empty
 * optional, while a failed library start throws. Each function that draws, seals, opens or hashes
 * makes sure the library is initialised first.
 */
#include "domain/devices/device_envelope_crypto.h"

#include <sodium.h>

#include <cstring>

#include "core/base/errors.h"

namespace vessa::seal_crypto {
namespace {

const unsigned char* unsignedBytes(std::string_view bytes) {
  return reinterpret_cast<const unsigned char*>(bytes.data());
}
unsigned char* unsignedBytes(std::string& bytes) { return reinterpret_cast<unsigned char*>(bytes.data()); }

// sodium_init is idempotent and thread-safe; the static runs it once.
void requireSodium() {
  // sodium_init returns 1 when it has already run and -1 on failure, so any non-negative result
  // counts as ready.
  static const bool ready = sodium_init() >= 0;
  if (!ready) throw PlatformError("sodium_init_failed", "libsodium could not be initialised");
}

}  // namespace

// These sizes are declared apart from libsodium's own; a mismatch stops the build instead of
// overrunning a buffer.
static_assert(kSecretBoxNonceBytes == crypto_secretbox_NONCEBYTES);
static_assert(kSecretBoxMacBytes == crypto_secretbox_MACBYTES);
static_assert(kSealedBoxOverheadBytes == crypto_box_SEALBYTES);
static_assert(std::tuple_size_v<Key32> == crypto_secretbox_KEYBYTES);
static_assert(std::tuple_size_v<Key32> == crypto_box_PUBLICKEYBYTES);
static_assert(std::tuple_size_v<Key32> == crypto_box_SECRETKEYBYTES);

std::string randomBytes(std::size_t count) {
  requireSodium();
  std::string bytes(count, '\0');
  randombytes_buf(bytes.data(), bytes.size());
  return bytes;
}

Key32 randomKey() {
  requireSodium();
  Key32 key;
  randombytes_buf(key.data(), key.size());
  return key;
}

SecretBox secretBoxSeal(std::string_view plaintext, const Key32& key) {
  // randomBytes initialises the library, so no separate call is needed. A 100-byte plaintext gives
  // a 116-byte box, and each call draws a new nonce.
  SecretBox sealed{randomBytes(kSecretBoxNonceBytes), std::string(plaintext.size() + kSecretBoxMacBytes, '\0')};
  crypto_secretbox_easy(unsignedBytes(sealed.box), unsignedBytes(plaintext), plaintext.size(),
                        unsignedBytes(sealed.nonce), key.data());
  return sealed;
}

std::optional<std::string> secretBoxOpen(std::string_view nonce, std::string_view box, const Key32& key) {
  requireSodium();
  // Must come before the subtraction below: the sizes are unsigned, so a 10-byte box less 16 would
  // wrap to a huge length.
  if (nonce.size() != kSecretBoxNonceBytes || box.size() < kSecretBoxMacBytes) return std::nullopt;
  std::string plaintext(box.size() - kSecretBoxMacBytes, '\0');
  if (crypto_secretbox_open_easy(unsignedBytes(plaintext), unsignedBytes(box), box.size(), unsignedBytes(nonce),
                                 key.data()) != 0) {
    return std::nullopt;
  }
  return plaintext;
}

std::string sealedBoxSeal(std::string_view message, const Key32& recipientPublicKey) {
  requireSodium();
  std::string box(message.size() + kSealedBoxOverheadBytes, '\0');
  // Fails for a public key that yields no usable shared secret, which a length or key id check
  // cannot detect.
  if (crypto_box_seal(unsignedBytes(box), unsignedBytes(message), message.size(), recipientPublicKey.data()) != 0) {
    throw ArgumentError("Invalid recipient manifest");
  }
  return box;
}

std::optional<std::string> sealedBoxOpen(std::string_view box, const Key32& publicKey, const Key32& privateKey) {
  requireSodium();
  if (box.size() < kSealedBoxOverheadBytes) return std::nullopt;
  std::string message(box.size() - kSealedBoxOverheadBytes, '\0');
  // Needs both halves of the pair, since the box's nonce is derived from the recipient's public
  // key as well.
  if (crypto_box_seal_open(unsignedBytes(message), unsignedBytes(box), box.size(), publicKey.data(),
                           privateKey.data()) != 0) {
    return std::nullopt;
  }
  return message;
}

std::optional<Key32> x25519PublicKey(const Key32& privateKey) {
  requireSodium();
  Key32 publicKey;
  if (crypto_scalarmult_base(publicKey.data(), privateKey.data()) != 0) return std::nullopt;
  return publicKey;
}

std::string sha256Hex(std::string_view bytes) {
  requireSodium();
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, unsignedBytes(bytes), bytes.size());
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(2 * sizeof digest);
  for (unsigned char byte : digest) {
    // High half first: byte 0xaf becomes "af", and 32 digest bytes become 64 digits.
    hex.push_back(kHex[byte >> 4]);
    hex.push_back(kHex[byte & 0x0f]);
  }
  return hex;
}

void wipe(std::string& bytes) noexcept {
  // sodium_memzero is used because a plain memset before destruction may be optimised away. The
  // string keeps its length.
  if (!bytes.empty()) sodium_memzero(bytes.data(), bytes.size());
}

void wipe(Key32& key) noexcept { sodium_memzero(key.data(), key.size()); }

std::optional<Key32> toKey32(std::string_view bytes) {
  // Only exactly 32 bytes pass; nothing is padded or cut. The source is left as it was, so callers
  // wipe it themselves when it is secret.
  if (bytes.size() != std::tuple_size_v<Key32>) return std::nullopt;
  Key32 key;
  std::memcpy(key.data(), bytes.data(), key.size());
  return key;
}

}  // namespace vessa::seal_crypto
