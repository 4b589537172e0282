#pragma once

#include <array>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/text/json.h"
#include "domain/devices/device_semantics.h"

namespace vessa {

// Raw X25519 material: the device's seal key pair meets the envelope code
// through these bytes alone.
using X25519Key = std::array<std::uint8_t, 32>;

struct X25519KeyPair {
  X25519Key privateKey{};
  X25519Key publicKey{};

  bool operator==(const X25519KeyPair&) const = default;
};

// Names the pair by its public key id; the private key never reaches text.
std::ostream& operator<<(std::ostream& out, const X25519KeyPair& pair);

// One entry of the account's recipient manifest.
struct DeviceSealRecipient {
  std::string recipientId;
  std::string publicKeyB64;
  // SHA-256 hex of the raw public key.
  std::string keyId;
  std::int64_t recipientEpoch = 0;

  // The decoded key, only when it is 32 bytes whose key id is `keyId`; a
  // recipient without one is unusable.
  std::optional<X25519Key> publicKey() const;
  // A manifest entry as the backend returns it, or nothing.
  static std::optional<DeviceSealRecipient> tryParse(const Json& value);

  bool operator==(const DeviceSealRecipient&) const = default;
};

// The content key wrapped for one recipient.
struct DeviceEnvelopeRecipient {
  std::string kid;
  // Base64 of the 80-byte sealed box holding the content key.
  std::string w;

  Json toJson() const;
  bool operator==(const DeviceEnvelopeRecipient&) const = default;
};

// One small JSON document sealed for the account's devices. Texts are kept
// as they were read so that a rewrap leaves them byte for byte.
struct DeviceEnvelope {
  static constexpr std::string_view algorithm = "secretbox-xsalsa20poly1305+sealedbox-x25519";

  std::int64_t rev = 1;
  std::int64_t epoch = 0;
  std::string n;
  std::string c;
  // Recipient id to wrapped key, in insertion order.
  std::vector<std::pair<std::string, DeviceEnvelopeRecipient>> r;

  const DeviceEnvelopeRecipient* recipient(std::string_view recipientId) const;
  // Members v, alg, rev, epoch, n, c, r in this order.
  Json toJson() const;
  bool operator==(const DeviceEnvelope&) const = default;
};

// What a stored envelope needs for the current manifest.
enum class DeviceEnvelopeAction { none, addRecipients, reencrypt };

// What a feature needs to seal for the account once this device is covered
// by the manifest.
class DeviceSealContext {
 public:
  // ArgumentError for an empty manifest: the epoch is its first entry's.
  DeviceSealContext(std::string userId, std::string recipientId, X25519KeyPair keyPair,
                    std::vector<DeviceSealRecipient> manifest);

  const std::string& userId() const { return userId_; }
  const std::string& recipientId() const { return recipientId_; }
  const X25519KeyPair& keyPair() const { return keyPair_; }
  // In the backend's order.
  const std::vector<DeviceSealRecipient>& recipients() const { return *recipients_; }
  std::int64_t recipientEpoch() const { return recipientEpoch_; }

 private:
  std::string userId_;
  std::string recipientId_;
  X25519KeyPair keyPair_;
  std::shared_ptr<const std::vector<DeviceSealRecipient>> recipients_;
  std::int64_t recipientEpoch_;
};

// Stateless sealing and opening. Sealing raises ArgumentError before any key
// is drawn when its inputs are invalid; opening never raises and gives
// nothing for anything it cannot open.
struct DeviceEnvelopeSeal {
  DeviceEnvelopeSeal() = delete;

  static constexpr std::size_t maxRecipients = 64;
  static constexpr std::size_t maxRecipientIdLength = 128;

  // SHA-256 of the bytes in 64 lower-case hex digits.
  static std::string publicKeyId(std::string_view bytes);
  static std::string publicKeyId(const X25519Key& publicKey);

  static X25519KeyPair generateKeyPair();
  // FormatError for text that is not base64 of a valid 32-byte private key.
  static X25519KeyPair keyPairFromPrivateKeyB64(std::string_view privateKeyB64);

  // `payload` must be a JSON object.
  static DeviceEnvelope createJsonEnvelope(const Json& payload, std::int64_t epoch,
                                           const std::vector<DeviceSealRecipient>& recipients, std::int64_t rev);
  static DeviceEnvelope createEnvelope(std::string_view installationId, std::int64_t epoch,
                                       const std::vector<DeviceSealRecipient>& recipients, std::int64_t rowRevision,
                                       const DeviceSemantics& semantics, std::string_view userId);

  static std::optional<DeviceEnvelope> parseEnvelope(const Json& value);

  // The payload object, or nothing.
  static std::optional<Json> unsealJsonEnvelope(const DeviceEnvelope& envelope, std::int64_t expectedRev,
                                                const X25519KeyPair& ownKeyPair, std::string_view ownRecipientId);
  static std::optional<DeviceSemantics> unsealEnvelope(const DeviceEnvelope& envelope, std::string_view installationId,
                                                       std::int64_t rowRevision, std::string_view userId, bool canHost,
                                                       const X25519KeyPair& ownKeyPair,
                                                       std::string_view ownRecipientId);

  // Same content for a new recipient list. StateError "Envelope cannot be
  // rewrapped" when this device cannot open the content key or `newRev` does
  // not move forward.
  static DeviceEnvelope addRecipients(const DeviceEnvelope& envelope, const X25519KeyPair& ownKeyPair,
                                      std::int64_t newRev, std::int64_t epoch, std::string_view ownRecipientId,
                                      const std::vector<DeviceSealRecipient>& recipients);
};

DeviceEnvelopeAction decideDeviceEnvelopeAction(const DeviceEnvelope& envelope,
                                                const std::vector<DeviceSealRecipient>& recipients, bool force);

}  // namespace vessa
