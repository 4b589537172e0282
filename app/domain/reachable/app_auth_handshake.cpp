/*
 * Encodes, parses and checks the messages with which a client and a host prove their device keys
 * to each other. Received text goes through parseFrameObject, then requireKeys, then
 * requireMessage and the field readers, and the later steps rely on the earlier ones. The host
 * screens a hello, signs a challenge and decides on the response; the client checks the challenge
 * before it signs its own proof. Both sides rebuild the signed bytes from a binding, and these
 * must come out identical or no proof holds. Apart from the decoder's buffer, no handshake state
 * is kept here, so callers hold the views and nonces between steps.
 */
#include "domain/reachable/app_auth_handshake.h"

#include <sodium.h>

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <set>
#include <vector>

#include "core/text/base64.h"
#include "domain/devices/device_keys.h"

namespace vessa {
namespace {

// The two texts differ so that a signature made for one role cannot serve as the other's. They are
// part of the signed bytes, so both peers must use the same ones.
constexpr std::string_view kHostPurpose = "vessalink-app-auth-host-v1";
constexpr std::string_view kClientPurpose = "vessalink-app-auth-client-v1";
constexpr std::size_t kLengthBytes = 4;
// Ids and epochs are short; the bound keeps a frame from naming megabytes.
constexpr std::size_t kMaxIdBytes = 256;
// The deepest frame is a message holding a proof object.
constexpr int kMaxFrameDepth = 2;

// The caller must have at least four bytes. The cast matters where char is signed: a byte such as
// 0x80 would otherwise extend to set all higher bits. The bytes 00 00 01 02 give 258.
std::uint32_t readLength(std::string_view bytes) {
  std::uint32_t length = 0;
  for (std::size_t i = 0; i < kLengthBytes; ++i) length = (length << 8) | static_cast<unsigned char>(bytes[i]);
  return length;
}

// The length in front keeps field borders unambiguous: "ab", "c" and "a", "bc" sign as different
// bytes. A text of three bytes starts with 00 00 00 03.
void appendSshString(std::string& out, std::string_view text) {
  const auto size = static_cast<std::uint32_t>(text.size());
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((size >> shift) & 0xff);
  out += text;
}

std::string signedMessage(std::string_view purpose, std::initializer_list<std::string_view> fields) {
  std::string message(purpose);
  message += '\0';
  for (auto field : fields) appendSshString(message, field);
  return message;
}

// One JSON object, read strictly: nlohmann keeps the last of two equal keys,
// which would let a frame say two things at once, so a repeated key fails.
Json parseFrameObject(std::string_view text) {
  // A stack with one set per open object, so a key may appear both in the message and in its
  // proof, and only a repeat within the same object fails.
  std::vector<std::set<std::string>> keysPerObject;
  const auto strict = [&keysPerObject](int depth, nlohmann::ordered_json::parse_event_t event, Json& parsed) {
    using Event = nlohmann::ordered_json::parse_event_t;
    // The parser reports the message's own keys at depth 1 and a proof's keys at depth 2, so keys
    // one level further in arrive at 3 and fail.
    if (depth > kMaxFrameDepth) throw FormatError("Handshake frame nests too deep");
    if (event == Event::object_start) keysPerObject.emplace_back();
    if (event == Event::object_end && !keysPerObject.empty()) keysPerObject.pop_back();
    if (event == Event::key && !keysPerObject.empty() &&
        !keysPerObject.back().insert(parsed.get<std::string>()).second) {
      throw FormatError("Handshake frame repeats the key " + parsed.get<std::string>());
    }
    // Returning false would make the parser discard the element without an error.
    return true;
  };
  Json value;
  try {
    value = Json::parse(text.begin(), text.end(), strict);
  } catch (const nlohmann::json::exception& error) {
    throw FormatError(std::string("Handshake frame is not JSON: ") + error.what());
  }
  if (!value.is_object()) throw FormatError("Handshake frame is not a JSON object");
  return value;
}

// Unknown keys fail as well, so a peer refuses a message with a new field until its own lists name
// that field.
void requireKeys(const Json& object, std::initializer_list<std::string_view> required,
                 std::initializer_list<std::string_view> optional = {}) {
  for (auto key : required) {
    if (!object.contains(std::string(key))) throw FormatError("Handshake frame lacks " + std::string(key));
  }
  for (const auto& [key, value] : object.items()) {
    const auto listed = [&key](std::initializer_list<std::string_view> keys) {
      return std::find(keys.begin(), keys.end(), key) != keys.end();
    };
    if (!listed(required) && !listed(optional)) throw FormatError("Handshake frame has the extra key " + key);
  }
}

std::string textOf(const Json& object, std::string_view key) {
  // at() throws the JSON library's own exception for a missing key, so requireKeys has to run
  // first to turn that case into a FormatError.
  const auto& value = object.at(std::string(key));
  if (!value.is_string()) throw FormatError("Handshake " + std::string(key) + " is not text");
  return value.get<std::string>();
}

std::string idOf(const Json& object, std::string_view key) {
  auto text = textOf(object, key);
  // The limit counts bytes, not characters.
  if (text.empty() || text.size() > kMaxIdBytes) throw FormatError("Handshake " + std::string(key) + " is not an id");
  return text;
}

// Only an absent key gives none; an id that is present but empty or too long fails.
std::optional<std::string> optionalIdOf(const Json& object, std::string_view key) {
  if (!object.contains(std::string(key))) return std::nullopt;
  return idOf(object, key);
}

// These are the characters of unpadded base64url, so what randomBase64Url produces passes. Empty
// text does not; a hello, where it is allowed, tests for it separately.
bool isEpochText(std::string_view text) {
  return !text.empty() && text.size() <= kMaxIdBytes && std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
  });
}

// Returns the text and not the decoded bytes, because the signed messages contain the nonce as
// text. 32 bytes take 43 characters without padding.
std::string nonceOf(const Json& object, std::string_view key) {
  auto text = textOf(object, key);
  const auto bytes = base64UrlDecodeUnpadded(text);
  if (!bytes || bytes->size() != kAppAuthNonceBytes) {
    throw FormatError("Handshake " + std::string(key) + " is not 32 bytes of base64url");
  }
  return text;
}

void requireMessage(const Json& object, std::string_view type) {
  const auto& version = object.at("v");
  // The type test comes first, so "1" and 1.0 fail as well as 2.
  if (!version.is_number_integer() || version.get<std::int64_t>() != 1) {
    throw FormatError("Handshake version is not 1");
  }
  if (textOf(object, "type") != type) throw FormatError("Handshake frame is not a " + std::string(type));
}

Json messageHead(std::string_view type) {
  Json message = Json::object();
  message["v"] = 1;
  message["type"] = type;
  return message;
}

// Used to choose a parser before any keys were checked, hence its own test for the key: operator[]
// on a const Json requires that the key exists.
std::string typeOf(const Json& object) {
  if (!object.contains("type") || !object["type"].is_string()) throw FormatError("Handshake frame has no type");
  return object["type"].get<std::string>();
}

AppAuthChallenge challengeOf(const Json& object) {
  requireKeys(object, {"v", "type", "host_installation_id", "listener_epoch", "host_nonce", "host_proof"});
  requireMessage(object, "challenge");
  auto epoch = textOf(object, "listener_epoch");
  // A challenge names the running epoch, so unlike in a hello an empty one fails.
  if (!isEpochText(epoch)) throw FormatError("Handshake listener_epoch is not an epoch");
  return AppAuthChallenge{idOf(object, "host_installation_id"), std::move(epoch), nonceOf(object, "host_nonce"),
                          parseAppAuthProof(object.at("host_proof"))};
}

// Upper-case words joined by "_", as the relay's codes are.
bool isRelayCode(std::string_view text) {
  return !text.empty() && text.size() <= 64 && text.front() != '_' && text.back() != '_' &&
         std::all_of(text.begin(), text.end(), [](char c) { return (c >= 'A' && c <= 'Z') || c == '_'; });
}

AppAuthVerdict verdictOf(const Json& object) {
  if (typeOf(object) == "accepted") {
    requireKeys(object, {"v", "type"});
    requireMessage(object, "accepted");
    return AppAuthVerdict{};
  }
  if (typeOf(object) == "relay_refused") {
    requireKeys(object, {"v", "type", "code"});
    requireMessage(object, "relay_refused");
    auto code = textOf(object, "code");
    if (!isRelayCode(code)) throw FormatError("Handshake relay refusal has no code");
    return AppAuthVerdict{std::nullopt, std::move(code)};
  }
  // Every remaining type ends up here. An unknown one fails either on its keys or in
  // requireMessage, so this needs no separate branch.
  requireKeys(object, {"v", "type", "reason"});
  requireMessage(object, "refused");
  const auto reason = parseAppAuthRefusal(textOf(object, "reason"));
  if (!reason) throw FormatError("Handshake refusal has an unknown reason");
  return AppAuthVerdict{*reason};
}

// The id, epoch, ingress and nonce of the host come from its own view, the rest from the hello.
// The initialisers go by position and nearly all are text, so two swapped ones would still compile
// but no proof would hold.
AppAuthBinding hostBinding(const AppAuthHello& hello, const AppAuthHostView& host) {
  return AppAuthBinding{host.installationId,         hello.clientInstallationId, host.listenerEpoch,
                        host.ingress,                hello.clientNonce,          host.hostNonce,
                        hello.relayTargetInstallationId, hello.datagramConnectionId};
}

AppAuthBinding clientBinding(const AppAuthChallenge& challenge, const AppAuthClientView& client) {
  // The epoch is the host's only once it matched the dialled one, or when
  // the client dialled none.
  return AppAuthBinding{client.targetInstallationId,     client.installationId, challenge.listenerEpoch,
                        client.ingress,                  client.clientNonce,    challenge.hostNonce,
                        client.relayTargetInstallationId, client.datagramConnectionId};
}

}  // namespace

// These names go into the signed messages, so renaming one breaks proofs between peers that
// disagree on it.
std::string_view appAuthIngressName(AppAuthIngress ingress) {
  switch (ingress) {
    case AppAuthIngress::tcp:
      return "tcp";
    case AppAuthIngress::iroh:
      return "iroh";
    case AppAuthIngress::webRtc:
      return "webrtc";
    case AppAuthIngress::relay:
      return "relay";
  }
  return "tcp";
}

std::string_view appAuthRefusalName(AppAuthRefusal refusal) {
  switch (refusal) {
    case AppAuthRefusal::unauthorized:
      return "unauthorized";
    case AppAuthRefusal::badProof:
      return "bad_proof";
    case AppAuthRefusal::wrongTarget:
      return "wrong_target";
    case AppAuthRefusal::staleEpoch:
      return "stale_epoch";
    case AppAuthRefusal::busy:
      return "busy";
  }
  return "busy";
}

// Reverses appAuthRefusalName by trying each value in turn. A new refusal has to be added to this
// list too, or its name could be sent but not read.
std::optional<AppAuthRefusal> parseAppAuthRefusal(std::string_view name) {
  for (auto refusal : {AppAuthRefusal::unauthorized, AppAuthRefusal::badProof, AppAuthRefusal::wrongTarget,
                       AppAuthRefusal::staleEpoch, AppAuthRefusal::busy}) {
    if (appAuthRefusalName(refusal) == name) return refusal;
  }
  return std::nullopt;
}

ReachableAdmissionError::ReachableAdmissionError(AppAuthRefusal reason, std::string message)
    : AppError(std::move(message)), reason_(reason) {}

// The base class is initialised first and copies the code; only then is it moved into the member.
ReachableRelayRejected::ReachableRelayRejected(std::string code) : AppError(code), code_(std::move(code)) {}

std::string randomBase64Url(std::size_t byteCount) {
  // sodium_init may be called repeatedly and returns 1 when it has already run, so only a negative
  // result is a failure.
  if (sodium_init() < 0) throw PlatformError("sodium_init_failed", "libsodium could not be initialised");
  std::string bytes(byteCount, '\0');
  randombytes_buf(bytes.data(), bytes.size());
  return base64UrlEncode(bytes);
}

std::string encodeAppAuthFrame(const Json& message) {
  const auto text = toJsonText(message);
  // The limit covers the JSON text without the prefix, so a whole frame may take 16388 bytes.
  // Checking before the cast also ensures that the length fits 32 bits.
  if (text.size() > kAppAuthMaxFrameBytes) throw ArgumentError("Handshake message exceeds one frame");
  std::string frame;
  frame.reserve(kLengthBytes + text.size());
  const auto length = static_cast<std::uint32_t>(text.size());
  for (int shift = 24; shift >= 0; shift -= 8) frame += static_cast<char>((length >> shift) & 0xff);
  frame += text;
  return frame;
}

// The bytes may end anywhere in a frame or span several, so callers repeat next() until it gives
// none.
void AppAuthFrameDecoder::feed(std::string_view bytes) { buffered_.append(bytes); }

std::optional<std::string> AppAuthFrameDecoder::next() {
  if (buffered_.size() < kLengthBytes) return std::nullopt;
  const auto length = readLength(buffered_);
  // The length is judged before the body arrives, so a peer cannot make the buffer wait for a huge
  // frame. The bad prefix stays in the buffer, and every later call throws again.
  if (length == 0 || length > kAppAuthMaxFrameBytes) {
    throw FormatError("Handshake frame length " + std::to_string(length) + " is outside 1 to 16384");
  }
  // Nothing has been consumed so far, so the next call starts from the same prefix.
  if (buffered_.size() < kLengthBytes + length) return std::nullopt;
  auto text = buffered_.substr(kLengthBytes, length);
  buffered_.erase(0, kLengthBytes + length);
  return text;
}

// An empty buffer wants 4 bytes. If those announce 300, it wants 300 more, and 0 once the frame is
// complete and next() can take it. Lengths that next() refuses are clamped to 1 to 16384, so the
// answer stays bounded for them too.
std::size_t AppAuthFrameDecoder::wanted() const {
  if (buffered_.size() < kLengthBytes) return kLengthBytes - buffered_.size();
  const auto length = std::min<std::size_t>(readLength(buffered_), kAppAuthMaxFrameBytes);
  const auto whole = kLengthBytes + std::max<std::size_t>(length, 1);
  return buffered_.size() < whole ? whole - buffered_.size() : 0;
}

Json appAuthProofJson(const ReachableDeviceProof& proof) {
  Json value = Json::object();
  value["public_key"] = proof.publicKey;
  value["signature"] = proof.signature;
  return value;
}

ReachableDeviceProof parseAppAuthProof(const Json& value) {
  if (!value.is_object()) throw FormatError("Handshake proof is not an object");
  requireKeys(value, {"public_key", "signature"});
  auto publicKey = textOf(value, "public_key");
  auto signature = textOf(value, "signature");
  // Decoding serves only as a check; the proof keeps the texts as they arrived.
  if (!base64Decode(publicKey) || !base64Decode(signature)) throw FormatError("Handshake proof is not base64");
  return ReachableDeviceProof{std::move(publicKey), std::move(signature)};
}

std::string encodeAppAuthHello(const AppAuthHello& hello) {
  auto message = messageHead("hello");
  message["client_installation_id"] = hello.clientInstallationId;
  message["target_installation_id"] = hello.targetInstallationId;
  message["listener_epoch"] = hello.listenerEpoch;
  message["client_nonce"] = hello.clientNonce;
  // Absent ids are left out altogether, since the parser refuses an empty one. The epoch is a
  // required key and is written even when empty.
  if (hello.relayTargetInstallationId) message["relay_target_installation_id"] = *hello.relayTargetInstallationId;
  if (hello.datagramConnectionId) message["datagram_connection_id"] = *hello.datagramConnectionId;
  return encodeAppAuthFrame(message);
}

std::string encodeAppAuthChallenge(const AppAuthChallenge& challenge) {
  auto message = messageHead("challenge");
  message["host_installation_id"] = challenge.hostInstallationId;
  message["listener_epoch"] = challenge.listenerEpoch;
  message["host_nonce"] = challenge.hostNonce;
  message["host_proof"] = appAuthProofJson(challenge.hostProof);
  return encodeAppAuthFrame(message);
}

std::string encodeAppAuthResponse(const AppAuthResponse& response) {
  auto message = messageHead("auth");
  message["client_proof"] = appAuthProofJson(response.clientProof);
  return encodeAppAuthFrame(message);
}

std::string encodeAppAuthVerdict(const AppAuthVerdict& verdict) {
  if (verdict.accepted()) return encodeAppAuthFrame(messageHead("accepted"));
  // The relay code is tested before the refusal, so a verdict holding both goes out as
  // "relay_refused". Past this branch the refusal must be set, because a verdict with neither was
  // accepted, and this makes the dereference below valid.
  if (verdict.relayCode) {
    // Fails on the sending side with the same test the reader applies, so a malformed code is not
    // sent at all.
    if (!isRelayCode(*verdict.relayCode)) throw ArgumentError("Relay refusal code is not upper-case words");
    auto message = messageHead("relay_refused");
    message["code"] = *verdict.relayCode;
    return encodeAppAuthFrame(message);
  }
  auto message = messageHead("refused");
  message["reason"] = appAuthRefusalName(*verdict.refusal);
  return encodeAppAuthFrame(message);
}

AppAuthHello parseAppAuthHello(std::string_view text) {
  const auto object = parseFrameObject(text);
  requireKeys(object, {"v", "type", "client_installation_id", "target_installation_id", "listener_epoch", "client_nonce"},
              {"relay_target_installation_id", "datagram_connection_id"});
  requireMessage(object, "hello");
  auto epoch = textOf(object, "listener_epoch");
  if (!epoch.empty() && !isEpochText(epoch)) throw FormatError("Handshake listener_epoch is not an epoch");
  return AppAuthHello{idOf(object, "client_installation_id"),
                      idOf(object, "target_installation_id"),
                      std::move(epoch),
                      nonceOf(object, "client_nonce"),
                      optionalIdOf(object, "relay_target_installation_id"),
                      optionalIdOf(object, "datagram_connection_id")};
}

AppAuthResponse parseAppAuthResponse(std::string_view text) {
  const auto object = parseFrameObject(text);
  requireKeys(object, {"v", "type", "client_proof"});
  requireMessage(object, "auth");
  return AppAuthResponse{parseAppAuthProof(object.at("client_proof"))};
}

AppAuthVerdict parseAppAuthVerdict(std::string_view text) { return verdictOf(parseFrameObject(text)); }

std::variant<AppAuthChallenge, AppAuthVerdict> parseAppAuthHostReply(std::string_view text) {
  const auto object = parseFrameObject(text);
  // The type decides which key list applies, so it has to be read before requireKeys runs.
  if (typeOf(object) == "challenge") return challengeOf(object);
  return verdictOf(object);
}

// The order of the fields is part of the signed bytes. This message starts with the host's id, the
// client's message with the client's.
std::string appAuthHostMessage(const AppAuthBinding& binding) {
  return signedMessage(kHostPurpose, {binding.hostInstallationId, binding.clientInstallationId, binding.listenerEpoch,
                                      appAuthIngressName(binding.ingress), binding.clientNonce, binding.hostNonce});
}

std::string appAuthClientMessage(const AppAuthBinding& binding) {
  // An absent id is signed as an empty string, so there are always eight fields. As the parser
  // refuses empty ids, "" can only mean absent there. The strings made by value_or live until
  // signedMessage returns; views of them stored in a variable first would dangle.
  return signedMessage(kClientPurpose,
                       {binding.clientInstallationId, binding.hostInstallationId, binding.listenerEpoch,
                        appAuthIngressName(binding.ingress), binding.clientNonce, binding.hostNonce,
                        binding.relayTargetInstallationId.value_or(""), binding.datagramConnectionId.value_or("")});
}

std::optional<AppAuthRefusal> screenAppAuthHello(const AppAuthHello& hello, const AppAuthHostView& host,
                                                 const AuthorizedInstallations& authorized) {
  // A stranger learns nothing else about this host, not even its epoch.
  if (!authorized.contains(hello.clientInstallationId)) return AppAuthRefusal::unauthorized;
  if (hello.targetInstallationId != host.installationId) return AppAuthRefusal::wrongTarget;
  // A client that dialled no epoch passes and learns the running one from the challenge.
  if (!hello.listenerEpoch.empty() && hello.listenerEpoch != host.listenerEpoch) return AppAuthRefusal::staleEpoch;
  return std::nullopt;
}

// Signs for whatever hello it gets, so screening comes first. The host view used here, nonce
// included, must be kept for decideAppAuthAdmission, because the client signs over that nonce and
// with another one its proof fails.
AppAuthChallenge appAuthChallengeFor(const AppAuthHello& hello, const AppAuthHostView& host,
                                     const DeviceKeyPair& hostKey) {
  const auto message = appAuthHostMessage(hostBinding(hello, host));
  return AppAuthChallenge{host.installationId, host.listenerEpoch, host.hostNonce,
                          signReachableDeviceProof(message, hostKey)};
}

std::optional<AppAuthRefusal> decideAppAuthAdmission(const AppAuthHello& hello, const AppAuthResponse& response,
                                                     const AppAuthHostView& host,
                                                     const AuthorizedInstallations& authorized) {
  // The set may have changed while the client was signing.
  if (auto refusal = screenAppAuthHello(hello, host, authorized)) return refusal;
  // at() cannot throw here: the screening above has just found this id in the same map.
  const auto& keyLine = authorized.at(hello.clientInstallationId);
  const auto message = appAuthClientMessage(hostBinding(hello, host));
  if (!verifyReachableDeviceProof(response.clientProof, message, keyLine)) return AppAuthRefusal::badProof;
  return std::nullopt;
}

// The client must keep this view for the later steps. Its nonce is bound into both proofs, so a
// fresh one would make the host's proof fail.
AppAuthHello appAuthHelloFor(const AppAuthClientView& client) {
  return AppAuthHello{client.installationId, client.targetInstallationId, client.dialledEpoch, client.clientNonce,
                      client.relayTargetInstallationId, client.datagramConnectionId};
}

std::optional<AppAuthRefusal> checkAppAuthChallenge(const AppAuthChallenge& challenge,
                                                    const AppAuthClientView& client) {
  // The id and epoch are compared before the signature, so a challenge from another installation
  // is reported as wrongTarget and not as badProof. Without a dialled epoch any epoch passes this
  // comparison, but the host's proof still has to cover the one it named.
  if (challenge.hostInstallationId != client.targetInstallationId) return AppAuthRefusal::wrongTarget;
  if (!client.dialledEpoch.empty() && challenge.listenerEpoch != client.dialledEpoch) {
    return AppAuthRefusal::staleEpoch;
  }
  const auto message = appAuthHostMessage(clientBinding(challenge, client));
  if (!verifyReachableDeviceProof(challenge.hostProof, message, client.targetKeyLine)) {
    return AppAuthRefusal::badProof;
  }
  return std::nullopt;
}

// Makes no checks of its own and signs the epoch and nonce just as the challenge gives them, so it
// may run only after checkAppAuthChallenge returned none for the same challenge and view.
AppAuthResponse appAuthResponseFor(const AppAuthChallenge& challenge, const AppAuthClientView& client,
                                   const DeviceKeyPair& clientKey) {
  return AppAuthResponse{signReachableDeviceProof(appAuthClientMessage(clientBinding(challenge, client)), clientKey)};
}

}  // namespace vessa
