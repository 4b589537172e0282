#pragma once

// The app_auth_tcp_v1 handshake: how a device of the account opens an SSH
// stream through a host's public listener. Both sides prove their device key
// over fresh nonces of both, so neither a recorded proof nor a stranger that
// merely answers on the right port gets a session.
//
// Frames: a 4-byte big-endian length of 1 to 16384, then that many bytes of
// one UTF-8 JSON object with exactly the keys of its type (no other key, none
// missing, none twice). After the host's `accepted` both directions carry
// raw SSH bytes.
//
//   client -> host  hello      v 1, type "hello", client_installation_id,
//                              target_installation_id, listener_epoch (the
//                              epoch the client dialled, "" when it knows
//                              none), client_nonce (32 random bytes, unpadded
//                              base64url); reserved for later routes and
//                              accepted as text when present:
//                              relay_target_installation_id,
//                              datagram_connection_id
//   host -> client  challenge  v, type "challenge", host_installation_id,
//                              listener_epoch (the running one), host_nonce
//                              (32 random bytes, unpadded base64url),
//                              host_proof {public_key, signature} over the
//                              host message
//   client -> host  auth       v, type "auth", client_proof {public_key,
//                              signature} over the client message
//   host -> client  accepted   v, type "accepted"; or
//                   refused    v, type "refused", reason "unauthorized",
//                              "bad_proof", "wrong_target", "stale_epoch" or
//                              "busy"; or, to a hello that named a relay
//                              target, relay_refused  v, type
//                              "relay_refused", code (upper-case words such
//                              as "RELAY_BUSY"); then the host closes
//
// A relay hop: the client dials a relaying device's listener with
// target_installation_id that device and relay_target_installation_id the
// computer it wants; both prove themselves as for a direct connection
// (the relay target is bound into the client message), then the relay
// connects to the target's SSH server at the addresses it knows itself and
// answers "accepted" once it did. The client then logs in end to end, so
// the relay carries only ciphertext.
//
// A proof's public_key is the standard base64 of the signer's SSH public
// blob, its signature the standard base64 of 64 Ed25519 bytes. The host may
// refuse right after the hello, before it signs anything.
//
// Signed messages: the purpose text, one NUL, then SSH strings (u32
// big-endian length and the bytes):
//   "vessalink-app-auth-host-v1"    host id, client id, listener epoch,
//                                   ingress, client nonce, host nonce
//   "vessalink-app-auth-client-v1"  client id, host id, listener epoch,
//                                   ingress, client nonce, host nonce, relay
//                                   target, datagram connection id ("" when
//                                   absent)
// The ingress is "tcp", "iroh", "webrtc" or "relay". Each side builds the
// message it checks from its own view of the connection (the host: its id,
// its running epoch, the ingress it accepted on, its nonce), never from what
// the peer says it saw.
//
// The client refuses before it sends its own proof unless the host is the
// installation it dialled, the host proof holds under the key the account
// lists for it, and the epoch is the one it dialled (when it dialled one).
// The host admits a client that is an authorised installation whose proof
// holds under that installation's key, that targets this host, and whose
// dialled epoch, when not empty, is the running one.

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "core/base/errors.h"
#include "core/text/json.h"
#include "domain/devices/device_key_proof.h"

namespace vessa {

struct DeviceKeyPair;

inline constexpr std::size_t kAppAuthMaxFrameBytes = 16384;
inline constexpr std::size_t kAppAuthNonceBytes = 32;

// The transport a connection reached the host listener over.
enum class AppAuthIngress { tcp, iroh, webRtc, relay };
// "tcp", "iroh", "webrtc", "relay".
std::string_view appAuthIngressName(AppAuthIngress ingress);

enum class AppAuthRefusal { unauthorized, badProof, wrongTarget, staleEpoch, busy };
// "unauthorized", "bad_proof", "wrong_target", "stale_epoch", "busy".
std::string_view appAuthRefusalName(AppAuthRefusal refusal);
std::optional<AppAuthRefusal> parseAppAuthRefusal(std::string_view name);

// A handshake that ended in a refusal, by the host or by the client that
// found the host's answer wrong.
class ReachableAdmissionError : public AppError {
 public:
  ReachableAdmissionError(AppAuthRefusal reason, std::string message);
  std::string_view kind() const noexcept override { return "reachable-admission"; }
  AppAuthRefusal reason() const noexcept { return reason_; }

 protected:
  std::string_view prefix() const noexcept override { return "Reachable admission refused"; }

 private:
  AppAuthRefusal reason_;
};

// A relay hop the relaying device would not or could not make; the code is
// the relay's, such as "RELAY_BUSY", "RELAY_DOWNSTREAM_TIMEOUT" or
// "RELAY_DOWNSTREAM_REFUSED".
class ReachableRelayRejected : public AppError {
 public:
  explicit ReachableRelayRejected(std::string code);
  std::string_view kind() const noexcept override { return "reachable-relay-rejected"; }
  const std::string& code() const noexcept { return code_; }

 protected:
  std::string_view prefix() const noexcept override { return "Relay refused the hop"; }

 private:
  std::string code_;
};

// `byteCount` bytes of the cryptographic random source as unpadded
// base64url; 24 bytes (a listener epoch) give 32 characters.
std::string randomBase64Url(std::size_t byteCount = 24);

// The frame of one message. ArgumentError when its JSON text is longer than
// a frame may be.
std::string encodeAppAuthFrame(const Json& message);

// Cuts frames out of the bytes of a stream as they arrive.
class AppAuthFrameDecoder {
 public:
  void feed(std::string_view bytes);
  // The JSON text of the next whole frame; none until all of it arrived.
  // FormatError as soon as a length of 0 or over 16384 is read.
  std::optional<std::string> next();
  // The bytes the frame being read still needs at least: a reader that must
  // not consume what follows the frame reads no more than this.
  std::size_t wanted() const;

 private:
  std::string buffered_;
};

struct AppAuthHello {
  std::string clientInstallationId;
  std::string targetInstallationId;
  std::string listenerEpoch;  // "" when the client dialled none
  std::string clientNonce;
  std::optional<std::string> relayTargetInstallationId;
  std::optional<std::string> datagramConnectionId;

  bool operator==(const AppAuthHello&) const = default;
};

struct AppAuthChallenge {
  std::string hostInstallationId;
  std::string listenerEpoch;
  std::string hostNonce;
  ReachableDeviceProof hostProof;

  bool operator==(const AppAuthChallenge&) const = default;
};

// The client's "auth" frame.
struct AppAuthResponse {
  ReachableDeviceProof clientProof;

  bool operator==(const AppAuthResponse&) const = default;
};

// The host's last frame: "accepted" without a refusal, else "refused", or
// "relay_refused" with the relay's code.
struct AppAuthVerdict {
  std::optional<AppAuthRefusal> refusal;
  std::optional<std::string> relayCode;

  bool accepted() const { return !refusal && !relayCode; }
  bool operator==(const AppAuthVerdict&) const = default;
};

// Frames of each message. The parsers take a frame's JSON text and throw
// FormatError for anything but exactly that message: other or missing keys,
// a key twice, a value of another type, a version other than 1, a nonce that
// is not 32 bytes in canonical unpadded base64url.
std::string encodeAppAuthHello(const AppAuthHello& hello);
std::string encodeAppAuthChallenge(const AppAuthChallenge& challenge);
std::string encodeAppAuthResponse(const AppAuthResponse& response);
std::string encodeAppAuthVerdict(const AppAuthVerdict& verdict);
AppAuthHello parseAppAuthHello(std::string_view text);
AppAuthResponse parseAppAuthResponse(std::string_view text);
AppAuthVerdict parseAppAuthVerdict(std::string_view text);
// What the host answers a hello with: its challenge, or a refusal at once.
std::variant<AppAuthChallenge, AppAuthVerdict> parseAppAuthHostReply(std::string_view text);

// The proof as a JSON object {public_key, signature}, and back (FormatError
// for another shape or texts that are not standard base64).
Json appAuthProofJson(const ReachableDeviceProof& proof);
ReachableDeviceProof parseAppAuthProof(const Json& value);

// What both signed messages bind: one connection as one side sees it.
struct AppAuthBinding {
  std::string hostInstallationId;
  std::string clientInstallationId;
  std::string listenerEpoch;
  AppAuthIngress ingress = AppAuthIngress::tcp;
  std::string clientNonce;
  std::string hostNonce;
  std::optional<std::string> relayTargetInstallationId;
  std::optional<std::string> datagramConnectionId;

  bool operator==(const AppAuthBinding&) const = default;
};

std::string appAuthHostMessage(const AppAuthBinding& binding);
std::string appAuthClientMessage(const AppAuthBinding& binding);

// The host's own view of one connection.
struct AppAuthHostView {
  std::string installationId;
  std::string listenerEpoch;  // the running one
  AppAuthIngress ingress = AppAuthIngress::tcp;
  std::string hostNonce;
};

// Installation id -> the key line the account lists for it.
using AuthorizedInstallations = std::map<std::string, std::string>;

// The checks a hello allows before the host signs anything: an installation
// outside `authorized`, a target other than this host, a dialled epoch that
// is not the running one. None when the handshake may go on.
std::optional<AppAuthRefusal> screenAppAuthHello(const AppAuthHello& hello, const AppAuthHostView& host,
                                                 const AuthorizedInstallations& authorized);
// The host's challenge for this hello, signed with its device key.
AppAuthChallenge appAuthChallengeFor(const AppAuthHello& hello, const AppAuthHostView& host,
                                     const DeviceKeyPair& hostKey);
// The host's decision once the auth arrived: the hello's checks again, then
// the client proof over the client message the host rebuilds itself, under
// the key line of the installation the hello named. None admits it.
std::optional<AppAuthRefusal> decideAppAuthAdmission(const AppAuthHello& hello, const AppAuthResponse& response,
                                                     const AppAuthHostView& host,
                                                     const AuthorizedInstallations& authorized);

// The client's own view of the connection it dials.
struct AppAuthClientView {
  std::string installationId;
  std::string targetInstallationId;
  std::string dialledEpoch;   // "" when it knows none
  std::string targetKeyLine;  // the key line the account lists for the target
  AppAuthIngress ingress = AppAuthIngress::tcp;
  std::string clientNonce;
  std::optional<std::string> relayTargetInstallationId;
  std::optional<std::string> datagramConnectionId;
};

AppAuthHello appAuthHelloFor(const AppAuthClientView& client);
// The client's check of the challenge, before it proves anything itself:
// wrong_target for another host id, stale_epoch for another epoch than the
// dialled one, bad_proof for a host proof that does not hold under the
// target's key line. None when the host proved itself.
std::optional<AppAuthRefusal> checkAppAuthChallenge(const AppAuthChallenge& challenge,
                                                    const AppAuthClientView& client);
// The client's auth for a challenge it has checked.
AppAuthResponse appAuthResponseFor(const AppAuthChallenge& challenge, const AppAuthClientView& client,
                                   const DeviceKeyPair& clientKey);

}  // namespace vessa
