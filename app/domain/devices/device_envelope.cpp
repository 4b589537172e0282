/*
 * Seals a JSON object under one random content key and wraps that key separately for each
 * recipient, so adding a device does not mean sealing the content again. Creating runs from
 * recipient checks through secretBoxSeal to one wrapped key per recipient. Opening goes the other
 * way: unwrapContentKey finds this device's entry, the box is opened, and semanticsFromPayload
 * compares the content with the row it came from. parseEnvelope checks shape only and needs no
 * key. decideDeviceEnvelopeAction tells whether a stored envelope can stay, be rewrapped by
 * addRecipients or must be sealed anew.
 */
#include "domain/devices/device_envelope.h"

#include <limits>
#include <ostream>
#include <unordered_map>
#include <unordered_set>

#include "core/text/base64.h"
#include "core/base/errors.h"
#include "core/text/utf16.h"
#include "domain/devices/device_envelope_crypto.h"

namespace vessa {
namespace {

using seal_crypto::Key32;

// 32 key bytes plus 48 bytes of sealed box overhead make 80, the only decoded length parseEnvelope
// accepts for a wrapped key.
constexpr std::size_t kWrappedKeyBytes = std::tuple_size_v<Key32> + seal_crypto::kSealedBoxOverheadBytes;

// Clears a content key on every way out of the function that drew it.
class WipeOnExit {
 public:
  // Holds a reference, so the guard must be declared after the key it clears and in the same or an
  // inner scope.
  explicit WipeOnExit(Key32& key) : key_(key) {}
  ~WipeOnExit() { seal_crypto::wipe(key_); }
  WipeOnExit(const WipeOnExit&) = delete;
  WipeOnExit& operator=(const WipeOnExit&) = delete;

 private:
  Key32& key_;
};

// Integers only: 2.0 and "2" are refused, as is an unsigned value past int64.
std::optional<std::int64_t> jsonInteger(const Json& value) {
  // The unsigned test comes first because is_number_integer is also true for unsigned values;
  // 9223372036854775808 would otherwise be converted to int64 and change its value.
  if (value.is_number_unsigned()) {
    auto number = value.get<std::uint64_t>();
    if (number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int64_t>(number);
  }
  if (value.is_number_integer()) return value.get<std::int64_t>();
  return std::nullopt;
}

// The pointer refers into `object` and is valid only while that value lives unchanged; null means
// the key is absent.
const Json* member(const Json& object, std::string_view key) {
  auto found = object.find(key);
  return found == object.end() ? nullptr : &*found;
}

const std::string* stringMember(const Json& object, std::string_view key) {
  const Json* value = member(object, key);
  return value && value->is_string() ? value->get_ptr<const std::string*>() : nullptr;
}

std::optional<std::int64_t> integerMember(const Json& object, std::string_view key) {
  const Json* value = member(object, key);
  return value ? jsonInteger(*value) : std::nullopt;
}

// The limit of 128 applies to what utf16Length counts, not to the bytes of the text.
bool isRecipientId(std::string_view id) {
  auto length = utf16Length(id);
  return length >= 1 && length <= DeviceEnvelopeSeal::maxRecipientIdLength;
}

// Matches the form sha256Hex produces. Upper-case digits are refused because key ids are compared
// as plain text, where "AB" and "ab" would differ.
bool isKeyId(std::string_view text) {
  if (text.size() != 64) return false;
  for (char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

// Text that does not decode gives 0, which can never equal the non-zero lengths the callers
// compare with, so they need no separate failure check.
std::size_t decodedLength(std::string_view base64) {
  auto decoded = base64Decode(base64);
  return decoded ? decoded->size() : 0;
}

// Used both before sealing and after opening, so a login that could not be sealed is not accepted
// from a payload either. Missing SSH data is valid; ports 0 and 65536 are not.
bool isValidForSealing(const DeviceSemantics& semantics) {
  if (!semantics.ssh) return true;
  return !semantics.ssh->username.empty() && semantics.ssh->port >= 1 && semantics.ssh->port <= 65535;
}

// The recipients' public keys in list order; ArgumentError before any key is
// drawn for a list that cannot be sealed to.
std::vector<Key32> validateRecipients(const std::vector<DeviceSealRecipient>& recipients) {
  if (recipients.empty() || recipients.size() > DeviceEnvelopeSeal::maxRecipients) {
    throw ArgumentError("Invalid recipient count");
  }
  std::vector<Key32> keys;
  keys.reserve(recipients.size());
  // The views point into `recipients`, which outlives this set.
  std::unordered_set<std::string_view> ids;
  for (const auto& recipient : recipients) {
    auto key = recipient.publicKey();
    // insert reports false for an id seen before. A repeated id would give two entries in the
    // envelope, of which toJson could keep only one, since ids become object keys there.
    if (!key || !ids.insert(recipient.recipientId).second) throw ArgumentError("Invalid recipient manifest");
    keys.push_back(*key);
  }
  return keys;
}

std::string wrapContentKey(const Key32& contentKey, const Key32& publicKey) {
  return base64Encode(seal_crypto::sealedBoxSeal(seal_crypto::asBytes(contentKey), publicKey));
}

// Gives nothing on any mismatch or failure. The caller owns the returned key and puts a WipeOnExit
// on it.
std::optional<Key32> unwrapContentKey(const DeviceEnvelope& envelope, const X25519KeyPair& own,
                                      std::string_view ownRecipientId) {
  const auto* entry = envelope.recipient(ownRecipientId);
  // An entry under the right id but made for an earlier key pair is turned away here, before any
  // decryption is tried.
  if (!entry || entry->kid != DeviceEnvelopeSeal::publicKeyId(own.publicKey)) return std::nullopt;
  auto wrapped = base64Decode(entry->w);
  if (!wrapped) return std::nullopt;
  auto opened = seal_crypto::sealedBoxOpen(*wrapped, own.publicKey, own.privateKey);
  if (!opened) return std::nullopt;
  // toKey32 copies the bytes, so the temporary text must be wiped after the copy and not before
  // it.
  auto key = seal_crypto::toKey32(*opened);
  seal_crypto::wipe(*opened);
  return key;
}

std::optional<DeviceSemantics> semanticsFromPayload(const Json& payload, std::string_view installationId,
                                                    std::int64_t rowRevision, std::string_view userId, bool canHost) {
  // A missing or non-integer version is an empty optional, which also compares unequal to 1.
  if (integerMember(payload, "v") != 1) return std::nullopt;
  const auto* payloadUser = stringMember(payload, "user_id");
  const auto* payloadInstallation = stringMember(payload, "installation_id");
  // Ties the content to its row: an envelope copied to another user or installation opens but is
  // refused here.
  if (!payloadUser || *payloadUser != userId || !payloadInstallation || *payloadInstallation != installationId) {
    return std::nullopt;
  }
  auto payloadRevision = integerMember(payload, "row_revision");
  // The sealed revision may lag behind the row, because addRecipients raises rev without touching
  // the content. Sealed at 3 and rewrapped to 5, it passes for row revision 5; a sealed 6 would
  // not.
  if (!payloadRevision || *payloadRevision < 1 || *payloadRevision > rowRevision) return std::nullopt;
  const auto* name = stringMember(payload, "name");
  if (!name) return std::nullopt;

  DeviceSemantics semantics{*name, std::nullopt};
  const Json* ssh = member(payload, "ssh");
  // A device that cannot host must carry no SSH data, as null or absent; one that can must have a
  // complete SSH object.
  if (!canHost) {
    if (ssh && !ssh->is_null()) return std::nullopt;
    return semantics;
  }
  if (!ssh || !ssh->is_object()) return std::nullopt;
  const auto* username = stringMember(*ssh, "username");
  auto port = integerMember(*ssh, "port");
  if (!username || !port) return std::nullopt;
  semantics.ssh = DeviceSshSemantics{*username, *port};
  if (!isValidForSealing(semantics)) return std::nullopt;
  return semantics;
}

}  // namespace

std::ostream& operator<<(std::ostream& out, const X25519KeyPair& pair) {
  return out << "X25519KeyPair(" << DeviceEnvelopeSeal::publicKeyId(pair.publicKey) << ")";
}

std::optional<X25519Key> DeviceSealRecipient::publicKey() const {
  auto decoded = base64Decode(publicKeyB64);
  if (!decoded) return std::nullopt;
  auto key = seal_crypto::toKey32(*decoded);
  // Recomputing the id catches a manifest entry whose key and key id do not belong together.
  if (!key || DeviceEnvelopeSeal::publicKeyId(*key) != keyId) return std::nullopt;
  return key;
}

std::optional<DeviceSealRecipient> DeviceSealRecipient::tryParse(const Json& value) {
  if (!value.is_object()) return std::nullopt;
  const auto* recipientId = stringMember(value, "recipient_id");
  const auto* publicKeyB64 = stringMember(value, "public_key_b64");
  const auto* keyId = stringMember(value, "key_id");
  auto epoch = integerMember(value, "recipient_epoch");
  // installation_id must be present as text for the entry to count, though its value is not kept.
  if (!recipientId || !stringMember(value, "installation_id") || !publicKeyB64 || !keyId || !epoch) {
    return std::nullopt;
  }
  DeviceSealRecipient recipient{*recipientId, *publicKeyB64, *keyId, *epoch};
  if (!isRecipientId(recipient.recipientId) || !recipient.publicKey() || recipient.recipientEpoch < 0) {
    return std::nullopt;
  }
  return recipient;
}

Json DeviceEnvelopeRecipient::toJson() const {
  Json object = Json::object();
  object["kid"] = kid;
  object["w"] = w;
  return object;
}

// Returns the first match as a pointer into `r`, so it is valid only until the envelope or that
// list changes.
const DeviceEnvelopeRecipient* DeviceEnvelope::recipient(std::string_view recipientId) const {
  for (const auto& [id, entry] : r) {
    if (id == recipientId) return &entry;
  }
  return nullptr;
}

Json DeviceEnvelope::toJson() const {
  Json recipients = Json::object();
  for (const auto& [id, entry] : r) recipients[id] = entry.toJson();
  Json object = Json::object();
  object["v"] = 1;
  object["alg"] = std::string(algorithm);
  object["rev"] = rev;
  object["epoch"] = epoch;
  object["n"] = n;
  object["c"] = c;
  object["r"] = std::move(recipients);
  return object;
}

DeviceSealContext::DeviceSealContext(std::string userId, std::string recipientId, X25519KeyPair keyPair,
                                     std::vector<DeviceSealRecipient> manifest)
    : userId_(std::move(userId)), recipientId_(std::move(recipientId)), keyPair_(keyPair) {
  if (manifest.empty()) throw ArgumentError("A seal context needs a recipient manifest");
  // Must be read before the next line moves the manifest away. Copies of the context then share
  // that one immutable list.
  recipientEpoch_ = manifest.front().recipientEpoch;
  recipients_ = std::make_shared<const std::vector<DeviceSealRecipient>>(std::move(manifest));
}

std::string DeviceEnvelopeSeal::publicKeyId(std::string_view bytes) { return seal_crypto::sha256Hex(bytes); }

std::string DeviceEnvelopeSeal::publicKeyId(const X25519Key& publicKey) {
  return seal_crypto::sha256Hex(seal_crypto::asBytes(publicKey));
}

X25519KeyPair DeviceEnvelopeSeal::generateKeyPair() {
  X25519KeyPair pair;
  // A scalar whose product is the neutral point cannot come from 32 random
  // bytes in practice; drawing again keeps the pair valid regardless.
  while (true) {
    pair.privateKey = seal_crypto::randomKey();
    if (auto publicKey = seal_crypto::x25519PublicKey(pair.privateKey)) {
      pair.publicKey = *publicKey;
      return pair;
    }
  }
}

X25519KeyPair DeviceEnvelopeSeal::keyPairFromPrivateKeyB64(std::string_view privateKeyB64) {
  auto decoded = base64Decode(privateKeyB64);
  if (!decoded) throw FormatError("Invalid base64 text of an X25519 private key");
  auto privateKey = seal_crypto::toKey32(*decoded);
  // Clears the decoded text before the length check can throw; from here on only the Key32 copy
  // holds the private key.
  seal_crypto::wipe(*decoded);
  if (!privateKey) throw FormatError("Invalid X25519 private key length");
  auto publicKey = seal_crypto::x25519PublicKey(*privateKey);
  if (!publicKey) {
    seal_crypto::wipe(*privateKey);
    throw FormatError("Invalid X25519 private key");
  }
  return X25519KeyPair{*privateKey, *publicKey};
}

DeviceEnvelope DeviceEnvelopeSeal::createJsonEnvelope(const Json& payload, std::int64_t epoch,
                                                      const std::vector<DeviceSealRecipient>& recipients,
                                                      std::int64_t rev) {
  // The returned keys have the same order as `recipients`; the wrapping loop below pairs them by
  // index.
  auto publicKeys = validateRecipients(recipients);
  if (rev < 1 || epoch < 0) throw ArgumentError("Invalid envelope revision");
  if (!payload.is_object()) throw ArgumentError("An envelope payload must be a JSON object");

  Key32 contentKey = seal_crypto::randomKey();
  // Set right after the draw, so the key is also cleared when a later step throws, such as
  // wrapping for a public key that libsodium rejects.
  WipeOnExit wipeContentKey(contentKey);
  auto sealed = seal_crypto::secretBoxSeal(toJsonText(payload), contentKey);
  DeviceEnvelope envelope{rev, epoch, base64Encode(sealed.nonce), base64Encode(sealed.box), {}};
  envelope.r.reserve(recipients.size());
  for (std::size_t i = 0; i < recipients.size(); ++i) {
    DeviceEnvelopeRecipient entry{recipients[i].keyId, wrapContentKey(contentKey, publicKeys[i])};
    envelope.r.emplace_back(recipients[i].recipientId, std::move(entry));
  }
  return envelope;
}

DeviceEnvelope DeviceEnvelopeSeal::createEnvelope(std::string_view installationId, std::int64_t epoch,
                                                  const std::vector<DeviceSealRecipient>& recipients,
                                                  std::int64_t rowRevision, const DeviceSemantics& semantics,
                                                  std::string_view userId) {
  // Checked here because createJsonEnvelope knows nothing of the payload's fields.
  if (!isValidForSealing(semantics)) throw ArgumentError("Invalid SSH semantics");
  Json payload = Json::object();
  payload["v"] = 1;
  payload["user_id"] = userId;
  payload["installation_id"] = installationId;
  // The same number goes into the payload and into rev, so unsealEnvelope finds both in agreement
  // until a rewrap raises rev alone.
  payload["row_revision"] = rowRevision;
  payload["name"] = semantics.name;
  if (semantics.ssh) {
    Json ssh = Json::object();
    ssh["username"] = semantics.ssh->username;
    ssh["port"] = semantics.ssh->port;
    payload["ssh"] = std::move(ssh);
  } else {
    // An explicit null is what unsealEnvelope accepts with canHost false; with canHost true the
    // same payload is refused.
    payload["ssh"] = nullptr;
  }
  return createJsonEnvelope(payload, epoch, recipients, rowRevision);
}

// Checks everything that can be checked without a key. Base64 is decoded only to measure it, and
// the texts are stored as read.
std::optional<DeviceEnvelope> DeviceEnvelopeSeal::parseEnvelope(const Json& value) {
  if (!value.is_object()) return std::nullopt;
  if (integerMember(value, "v") != 1) return std::nullopt;
  const auto* algorithmName = stringMember(value, "alg");
  if (!algorithmName || *algorithmName != DeviceEnvelope::algorithm) return std::nullopt;

  auto rev = integerMember(value, "rev");
  auto epoch = integerMember(value, "epoch");
  const auto* nonce = stringMember(value, "n");
  const auto* box = stringMember(value, "c");
  const Json* recipients = member(value, "r");
  if (!rev || !epoch || !nonce || !box || !recipients || !recipients->is_object()) return std::nullopt;
  if (*rev < 1 || *epoch < 0) return std::nullopt;
  if (decodedLength(*nonce) != seal_crypto::kSecretBoxNonceBytes) return std::nullopt;
  // A box of exactly the MAC size passes, as it would hold an empty plaintext; anything shorter
  // cannot be authenticated.
  auto decodedBox = base64Decode(*box);
  if (!decodedBox || decodedBox->size() < seal_crypto::kSecretBoxMacBytes) return std::nullopt;
  if (recipients->empty() || recipients->size() > maxRecipients) return std::nullopt;

  DeviceEnvelope envelope{*rev, *epoch, *nonce, *box, {}};
  envelope.r.reserve(recipients->size());
  for (const auto& item : recipients->items()) {
    // One malformed entry refuses the whole envelope, even when this device's own entry is fine.
    if (!isRecipientId(item.key()) || !item.value().is_object()) return std::nullopt;
    const auto* kid = stringMember(item.value(), "kid");
    const auto* wrapped = stringMember(item.value(), "w");
    if (!kid || !wrapped || !isKeyId(*kid) || decodedLength(*wrapped) != kWrappedKeyBytes) return std::nullopt;
    envelope.r.emplace_back(item.key(), DeviceEnvelopeRecipient{*kid, *wrapped});
  }
  return envelope;
}

std::optional<Json> DeviceEnvelopeSeal::unsealJsonEnvelope(const DeviceEnvelope& envelope, std::int64_t expectedRev,
                                                           const X25519KeyPair& ownKeyPair,
                                                           std::string_view ownRecipientId) {
  // An exact match, in both directions: an envelope at revision 4 is refused when 5 is expected,
  // and also when 3 is.
  if (envelope.rev != expectedRev) return std::nullopt;
  auto contentKey = unwrapContentKey(envelope, ownKeyPair, ownRecipientId);
  if (!contentKey) return std::nullopt;
  WipeOnExit wipeContentKey(*contentKey);
  auto nonce = base64Decode(envelope.n);
  auto box = base64Decode(envelope.c);
  if (!nonce || !box) return std::nullopt;
  auto plaintext = seal_crypto::secretBoxOpen(*nonce, *box, *contentKey);
  if (!plaintext) return std::nullopt;
  try {
    Json payload = parseJson(*plaintext);
    if (!payload.is_object()) return std::nullopt;
    return payload;
  } catch (const FormatError&) {
    // Authenticated bytes that are not JSON text: sealed by a faulty writer.
    return std::nullopt;
  }
}

std::optional<DeviceSemantics> DeviceEnvelopeSeal::unsealEnvelope(const DeviceEnvelope& envelope,
                                                                  std::string_view installationId,
                                                                  std::int64_t rowRevision, std::string_view userId,
                                                                  bool canHost, const X25519KeyPair& ownKeyPair,
                                                                  std::string_view ownRecipientId) {
  // rowRevision serves twice: it must equal the envelope's rev here, and it is the upper bound for
  // the revision inside the payload.
  auto payload = unsealJsonEnvelope(envelope, rowRevision, ownKeyPair, ownRecipientId);
  if (!payload) return std::nullopt;
  return semanticsFromPayload(*payload, installationId, rowRevision, userId, canHost);
}

DeviceEnvelope DeviceEnvelopeSeal::addRecipients(const DeviceEnvelope& envelope, const X25519KeyPair& ownKeyPair,
                                                 std::int64_t newRev, std::int64_t epoch,
                                                 std::string_view ownRecipientId,
                                                 const std::vector<DeviceSealRecipient>& recipients) {
  auto publicKeys = validateRecipients(recipients);
  if (epoch < 0) throw ArgumentError("Invalid envelope revision");
  auto contentKey = unwrapContentKey(envelope, ownKeyPair, ownRecipientId);
  if (!contentKey) throw StateError("Envelope cannot be rewrapped");
  WipeOnExit wipeContentKey(*contentKey);
  // The revision must grow strictly: from 5, the lowest accepted value is 6. The guard above is
  // already in place, so this throw also clears the key.
  if (envelope.rev >= newRev) throw StateError("Envelope cannot be rewrapped");

  // Nonce and box are carried over unchanged, so the content key stays the same. The new list
  // replaces the old one, and a recipient missing from it loses its entry.
  DeviceEnvelope rewrapped{newRev, epoch, envelope.n, envelope.c, {}};
  rewrapped.r.reserve(recipients.size());
  for (std::size_t i = 0; i < recipients.size(); ++i) {
    const auto& recipient = recipients[i];
    const auto* previous = envelope.recipient(recipient.recipientId);
    // The same id with the same key id keeps its wrapped text as it was. A known id with a new key
    // falls to the other branch and gets a fresh wrap.
    if (previous && previous->kid == recipient.keyId) {
      rewrapped.r.emplace_back(recipient.recipientId, *previous);
    } else {
      DeviceEnvelopeRecipient entry{recipient.keyId, wrapContentKey(*contentKey, publicKeys[i])};
      rewrapped.r.emplace_back(recipient.recipientId, std::move(entry));
    }
  }
  return rewrapped;
}

DeviceEnvelopeAction decideDeviceEnvelopeAction(const DeviceEnvelope& envelope,
                                                const std::vector<DeviceSealRecipient>& recipients, bool force) {
  if (force) return DeviceEnvelopeAction::reencrypt;
  std::unordered_map<std::string_view, std::string_view> manifestKeys;
  for (const auto& recipient : recipients) manifestKeys[recipient.recipientId] = recipient.keyId;
  for (const auto& [id, entry] : envelope.r) {
    auto found = manifestKeys.find(id);
    // An entry that left the manifest or changed its key belongs to a holder who could open the
    // current content key. A rewrap would keep that key, so the content has to be sealed under a
    // new one.
    if (found == manifestKeys.end() || found->second != entry.kid) return DeviceEnvelopeAction::reencrypt;
  }
  auto manifestEpoch = recipients.empty() ? envelope.epoch : recipients.front().recipientEpoch;
  // Each envelope entry was matched above, so with distinct ids equal counts mean equal sets.
  // Envelope {a, b} with manifest {a, b, c} leads to addRecipients, as does a changed epoch alone;
  // manifest {a} has already led to reencrypt.
  if (manifestEpoch == envelope.epoch && recipients.size() == envelope.r.size()) return DeviceEnvelopeAction::none;
  return DeviceEnvelopeAction::addRecipients;
}

}  // namespace vessa
