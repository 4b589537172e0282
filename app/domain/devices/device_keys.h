#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>

namespace vessa {

// The comment of the device key in its private key text and public line.
inline constexpr std::string_view kDeviceKeyComment = "vessalink-device";

// This device's Ed25519 SSH identity.
struct DeviceKeyPair {
  // Unencrypted OpenSSH private key text of one ssh-ed25519 key with the
  // comment "vessalink-device".
  std::string privatePem;
  // "ssh-ed25519 <base64 blob> vessalink-device".
  std::string publicKey;

  bool operator==(const DeviceKeyPair&) const = default;
  std::size_t hash() const;
};

// Prints the public line only, so that a failed assertion or a stray log
// never shows the private key.
std::ostream& operator<<(std::ostream& out, const DeviceKeyPair& pair);

// A new pair from a 32-byte seed of the cryptographic random source.
DeviceKeyPair generateEd25519KeyPair();
// The pair of a given seed and check integer, for known answers.
// ArgumentError unless the seed has 32 bytes.
DeviceKeyPair ed25519KeyPairFromSeed(std::string_view seed, std::uint32_t checkInt);

inline constexpr std::size_t kX25519KeySize = 32;

// This device's X25519 key pair for sealed content, built from its private
// scalar; the public key is the scalar times the base point (RFC 7748).
class DeviceSealKeyPair {
 public:
  // ArgumentError unless 32 bytes.
  static DeviceSealKeyPair fromPrivateKey(std::string_view privateKey);
  // A new private key of 32 bytes from the cryptographic random source.
  static DeviceSealKeyPair generate();
  // The pair of a stored private key: FormatError "Invalid base64" for text
  // that is not standard base64, "Invalid X25519 private key length" for
  // another length than 32 bytes.
  static DeviceSealKeyPair fromPrivateKeyBase64(std::string_view text);

  const std::array<std::uint8_t, kX25519KeySize>& privateKey() const { return privateKey_; }
  const std::array<std::uint8_t, kX25519KeySize>& publicKey() const { return publicKey_; }
  // The stored form.
  std::string privateKeyBase64() const;
  const std::string& publicKeyBase64() const { return publicKeyBase64_; }
  // The SHA-256 of the 32 public key bytes in 64 lower-case hex digits.
  const std::string& keyId() const { return keyId_; }

  bool operator==(const DeviceSealKeyPair& other) const { return privateKey_ == other.privateKey_; }

 private:
  DeviceSealKeyPair() = default;
  std::array<std::uint8_t, kX25519KeySize> privateKey_{};
  std::array<std::uint8_t, kX25519KeySize> publicKey_{};
  std::string publicKeyBase64_;
  std::string keyId_;
};

// The key id of any public key: SHA-256 in 64 lower-case hex digits.
std::string sealPublicKeyId(std::string_view publicKey);

// Prints the key id only.
std::ostream& operator<<(std::ostream& out, const DeviceSealKeyPair& pair);

}  // namespace vessa
