#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "core/base/errors.h"

namespace vessa {

struct DeviceKeyPair;

// A key of another type where an Ed25519 key is required; the message is
// "Ed25519 required" and the key's type is the invalid value.
class KeyTypeArgumentError : public ArgumentError {
 public:
  KeyTypeArgumentError(std::string argumentName, std::string keyType);
  const std::string& argumentName() const noexcept { return argumentName_; }
  const std::string& keyType() const noexcept { return keyType_; }

 private:
  std::string argumentName_;
  std::string keyType_;
};

// The 64-byte Ed25519 signature (RFC 8032) of the message bytes under the
// key of `privatePem`. KeyTypeArgumentError for a key that is not
// ssh-ed25519; the errors of readSshPrivateKey for unreadable key text.
std::string signDeviceKeyMessage(std::string_view message, std::string_view privatePem);

// True when `signature` is a valid Ed25519 signature of the message under the
// key of the SSH public blob. Never throws: a malformed blob or a signature
// of another length than 64 bytes is simply false.
bool verifyDeviceKeySignature(std::string_view message, std::string_view publicBlob,
                              std::string_view signature) noexcept;

// True when the line is "ssh-ed25519 <base64 of exactly this blob> ...";
// a line with options in front never matches. Never throws.
bool sshPublicBlobMatchesAuthorizedLine(std::string_view publicBlob, std::string_view line) noexcept;

// Equal length and content, in time independent of where they first differ.
bool sameBytes(std::string_view a, std::string_view b) noexcept;

// A verifier bound to one device's public blob: (signature, message) -> valid.
using DeviceKeyVerifier = std::function<bool(std::string_view signature, std::string_view message)>;
DeviceKeyVerifier deviceKeyVerifier(std::string publicBlob);

// What the direct-endpoint handshake carries: standard base64 of the signer's
// SSH public blob and of the 64-byte signature.
struct ReachableDeviceProof {
  std::string publicKey;
  std::string signature;

  bool operator==(const ReachableDeviceProof&) const = default;
  std::size_t hash() const;
};

// The proof of this device over the message.
ReachableDeviceProof signReachableDeviceProof(std::string_view message, const DeviceKeyPair& deviceKey);

// The host's check of a proof: its key matches the line the account lists for
// the claimed device and its signature holds over the message the host built
// itself. A field that does not decode rejects the proof. Never throws.
bool verifyReachableDeviceProof(const ReachableDeviceProof& proof, std::string_view message,
                                std::string_view authorizedLine) noexcept;

}  // namespace vessa
