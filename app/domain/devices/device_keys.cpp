#include "domain/devices/device_keys.h"

#include <sodium.h>

#include <algorithm>
#include <ostream>

#include "core/text/base64.h"
#include "core/base/errors.h"
#include "core/text/hashing.h"
#include "domain/ssh/openssh_key.h"

namespace vessa {
namespace {

void ensureSodium() {
  static const int status = sodium_init();
  if (status < 0) throw PlatformError("sodium_init_failed", "libsodium could not be initialised");
}

// The check integer of the private section stays below 2^31-1, as the key
// format's other writers keep it.
constexpr std::uint32_t kCheckIntBound = 0x7FFFFFFF;

}  // namespace

std::size_t DeviceKeyPair::hash() const { return hashValues(privatePem, publicKey); }

std::ostream& operator<<(std::ostream& out, const DeviceKeyPair& pair) {
  return out << "DeviceKeyPair{" << pair.publicKey << "}";
}

DeviceKeyPair ed25519KeyPairFromSeed(std::string_view seed, std::uint32_t checkInt) {
  if (seed.size() != kEd25519SeedSize) throw ArgumentError("Ed25519 seed must be 32 bytes");
  ensureSodium();
  std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> publicKey{};
  std::array<unsigned char, crypto_sign_SECRETKEYBYTES> secretKey{};
  crypto_sign_seed_keypair(publicKey.data(), secretKey.data(), reinterpret_cast<const unsigned char*>(seed.data()));
  sodium_memzero(secretKey.data(), secretKey.size());
  const std::string_view publicView(reinterpret_cast<const char*>(publicKey.data()), publicKey.size());
  return DeviceKeyPair{encodeOpenSshEd25519PrivateKey(seed, checkInt, kDeviceKeyComment),
                       sshEd25519PublicLine(publicView, kDeviceKeyComment)};
}

DeviceKeyPair generateEd25519KeyPair() {
  ensureSodium();
  std::string seed(kEd25519SeedSize, '\0');
  randombytes_buf(seed.data(), seed.size());
  const std::uint32_t checkInt = randombytes_uniform(kCheckIntBound);
  auto pair = ed25519KeyPairFromSeed(seed, checkInt);
  sodium_memzero(seed.data(), seed.size());
  return pair;
}

std::string sealPublicKeyId(std::string_view publicKey) {
  ensureSodium();
  std::array<unsigned char, crypto_hash_sha256_BYTES> digest{};
  crypto_hash_sha256(digest.data(), reinterpret_cast<const unsigned char*>(publicKey.data()), publicKey.size());
  std::string hex(digest.size() * 2 + 1, '\0');
  sodium_bin2hex(hex.data(), hex.size(), digest.data(), digest.size());
  hex.pop_back();
  return hex;
}

DeviceSealKeyPair DeviceSealKeyPair::fromPrivateKey(std::string_view privateKey) {
  if (privateKey.size() != kX25519KeySize) throw ArgumentError("X25519 private key must be 32 bytes");
  ensureSodium();
  DeviceSealKeyPair pair;
  std::copy(privateKey.begin(), privateKey.end(), reinterpret_cast<char*>(pair.privateKey_.data()));
  if (crypto_scalarmult_base(pair.publicKey_.data(), pair.privateKey_.data()) != 0) {
    throw FormatError("Invalid X25519 private key");
  }
  const std::string_view publicView(reinterpret_cast<const char*>(pair.publicKey_.data()), pair.publicKey_.size());
  pair.publicKeyBase64_ = base64Encode(publicView);
  pair.keyId_ = sealPublicKeyId(publicView);
  return pair;
}

DeviceSealKeyPair DeviceSealKeyPair::generate() {
  ensureSodium();
  std::string privateKey(kX25519KeySize, '\0');
  randombytes_buf(privateKey.data(), privateKey.size());
  auto pair = fromPrivateKey(privateKey);
  sodium_memzero(privateKey.data(), privateKey.size());
  return pair;
}

DeviceSealKeyPair DeviceSealKeyPair::fromPrivateKeyBase64(std::string_view text) {
  auto privateKey = base64Decode(text);
  if (!privateKey) throw FormatError("Invalid base64");
  if (privateKey->size() != kX25519KeySize) {
    sodium_memzero(privateKey->data(), privateKey->size());
    throw FormatError("Invalid X25519 private key length");
  }
  try {
    auto pair = fromPrivateKey(*privateKey);
    sodium_memzero(privateKey->data(), privateKey->size());
    return pair;
  } catch (const AppError&) {
    sodium_memzero(privateKey->data(), privateKey->size());
    throw FormatError("Invalid X25519 private key");
  }
}

std::string DeviceSealKeyPair::privateKeyBase64() const {
  return base64Encode(std::string_view(reinterpret_cast<const char*>(privateKey_.data()), privateKey_.size()));
}

std::ostream& operator<<(std::ostream& out, const DeviceSealKeyPair& pair) {
  return out << "DeviceSealKeyPair{" << pair.keyId() << "}";
}

}  // namespace vessa
