#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vessa {

inline constexpr std::string_view kSshEd25519KeyType = "ssh-ed25519";
inline constexpr std::size_t kEd25519SeedSize = 32;
inline constexpr std::size_t kEd25519PublicKeySize = 32;
inline constexpr std::size_t kEd25519SignatureSize = 64;

// The SSH public key blob of an Ed25519 key: string "ssh-ed25519", string of
// the 32 key bytes. ArgumentError unless the key has 32 bytes.
std::string sshEd25519PublicBlob(std::string_view publicKey);

// "ssh-ed25519", a space, the standard base64 of the blob, and a space and
// the comment unless the comment is empty.
std::string sshEd25519PublicLine(std::string_view publicKey, std::string_view comment);

// The 32-byte key of an SSH Ed25519 public key blob. FormatError "Ed25519
// public key required" for another type, "invalid Ed25519 public key" unless
// exactly 32 key bytes end the blob, and the SSH string errors.
std::string parseEd25519SshPublicBlob(std::string_view blob);

// The 64 bytes of an SSH Ed25519 signature blob (string "ssh-ed25519",
// string signature). FormatError "unexpected signature type" or "invalid
// Ed25519 signature".
std::string parseEd25519SshSignatureBlob(std::string_view blob);

// The unencrypted openssh-key-v1 text of one Ed25519 key: byte for byte what
// ssh-keygen writes for the same seed, check integer and comment (base64
// wrapped at 70 characters between the marker lines, final line break).
// ArgumentError unless the seed has 32 bytes.
std::string encodeOpenSshEd25519PrivateKey(std::string_view seed, std::uint32_t checkInt,
                                           std::string_view comment);

// One private key read from key text.
struct SshPrivateKey {
  // The SSH key type, such as "ssh-ed25519", "ssh-rsa" or
  // "ecdsa-sha2-nistp256".
  std::string type;
  // The SSH public key blob; empty for PEM keys that are not Ed25519.
  std::string publicBlob;
  // OpenSSH text only; empty otherwise.
  std::string comment;
  std::uint32_t checkInt = 0;
  // The 32-byte seed of an Ed25519 key, empty for other types. Callers wipe
  // it (sodium_memzero) when done.
  std::string ed25519Seed;
};

// Reads unencrypted key text: OpenSSH ("openssh-key-v1", exactly one key) or
// PEM (PKCS#1, PKCS#8, SEC1). FormatError for text that is neither or that
// does not hold together, UnsupportedError for encrypted text. Messages never
// quote the key text.
SshPrivateKey readSshPrivateKey(std::string_view keyText);

}  // namespace vessa
