#include "domain/devices/device_key_proof.h"
#include "core/text/ascii_text.h"

#include <sodium.h>

#include <algorithm>
#include <array>
#include <vector>

#include "core/text/base64.h"
#include "core/text/hashing.h"
#include "domain/devices/device_keys.h"
#include "domain/ssh/openssh_key.h"

namespace vessa {
namespace {

void ensureSodium() {
  static const int status = sodium_init();
  if (status < 0) throw PlatformError("sodium_init_failed", "libsodium could not be initialised");
}

const unsigned char* bytesOf(std::string_view view) { return reinterpret_cast<const unsigned char*>(view.data()); }

std::vector<std::string_view> fieldsOf(std::string_view line) { return splitAsciiSpace(line); }

struct SignedWithKey {
  std::string signature;
  std::string publicBlob;
};

SignedWithKey signWithKeyText(std::string_view message, std::string_view privatePem) {
  auto key = readSshPrivateKey(privatePem);
  struct WipeSeed {
    std::string& seed;
    ~WipeSeed() { sodium_memzero(seed.data(), seed.size()); }
  } wipeSeed{key.ed25519Seed};
  if (key.type != kSshEd25519KeyType) throw KeyTypeArgumentError("privatePem", key.type);
  ensureSodium();
  // The reader has checked that the seed derives this public key, so the
  // secret key is the two side by side without deriving it again.
  const auto publicKey = parseEd25519SshPublicBlob(key.publicBlob);
  std::array<unsigned char, crypto_sign_SECRETKEYBYTES> secretKey{};
  std::copy(key.ed25519Seed.begin(), key.ed25519Seed.end(), secretKey.begin());
  std::copy(publicKey.begin(), publicKey.end(), secretKey.begin() + kEd25519SeedSize);
  std::string signature(crypto_sign_BYTES, '\0');
  crypto_sign_detached(reinterpret_cast<unsigned char*>(signature.data()), nullptr, bytesOf(message), message.size(),
                       secretKey.data());
  sodium_memzero(secretKey.data(), secretKey.size());
  return {std::move(signature), std::move(key.publicBlob)};
}

}  // namespace

KeyTypeArgumentError::KeyTypeArgumentError(std::string argumentName, std::string keyType)
    : ArgumentError("Ed25519 required"), argumentName_(std::move(argumentName)), keyType_(std::move(keyType)) {}

std::string signDeviceKeyMessage(std::string_view message, std::string_view privatePem) {
  return signWithKeyText(message, privatePem).signature;
}

bool verifyDeviceKeySignature(std::string_view message, std::string_view publicBlob,
                              std::string_view signature) noexcept {
  if (signature.size() != kEd25519SignatureSize) return false;
  try {
    const auto publicKey = parseEd25519SshPublicBlob(publicBlob);
    ensureSodium();
    return crypto_sign_verify_detached(bytesOf(signature), bytesOf(message), message.size(), bytesOf(publicKey)) == 0;
  } catch (const std::exception&) {
    return false;
  }
}

bool sshPublicBlobMatchesAuthorizedLine(std::string_view publicBlob, std::string_view line) noexcept {
  try {
    const auto fields = fieldsOf(line);
    if (fields.size() < 2 || fields[0] != kSshEd25519KeyType) return false;
    const auto decoded = base64Decode(fields[1]);
    return decoded && sameBytes(*decoded, publicBlob);
  } catch (const std::exception&) {
    return false;
  }
}

bool sameBytes(std::string_view a, std::string_view b) noexcept {
  if (a.size() != b.size()) return false;
  if (a.empty()) return true;
  return sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

DeviceKeyVerifier deviceKeyVerifier(std::string publicBlob) {
  return [publicBlob = std::move(publicBlob)](std::string_view signature, std::string_view message) {
    return verifyDeviceKeySignature(message, publicBlob, signature);
  };
}

std::size_t ReachableDeviceProof::hash() const { return hashValues(publicKey, signature); }

ReachableDeviceProof signReachableDeviceProof(std::string_view message, const DeviceKeyPair& deviceKey) {
  auto signedMessage = signWithKeyText(message, deviceKey.privatePem);
  return ReachableDeviceProof{base64Encode(signedMessage.publicBlob), base64Encode(signedMessage.signature)};
}

bool verifyReachableDeviceProof(const ReachableDeviceProof& proof, std::string_view message,
                                std::string_view authorizedLine) noexcept {
  try {
    const auto publicBlob = base64Decode(proof.publicKey);
    const auto signature = base64Decode(proof.signature);
    if (!publicBlob || !signature) return false;
    return sshPublicBlobMatchesAuthorizedLine(*publicBlob, authorizedLine) &&
           verifyDeviceKeySignature(message, *publicBlob, *signature);
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace vessa
